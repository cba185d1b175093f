// One row of the interface table, and the road that each of its frames takes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <pcap/pcap.h>

#include <velmora/netif.h>

#include "netif/capture_thread.h"
#include "netif/client_list.h"
#include "platform/runtime/sync.h"

namespace velmora {

class CPacketClassifier;
class ProtocolDirectory;

inline uint64_t CaptureMilliseconds(const pcap_pkthdr& header) {
  return static_cast<uint64_t>(header.ts.tv_sec) * 1000 +
         static_cast<uint64_t>(header.ts.tv_usec) / 1000;
}

struct InterfaceDescription {
  unsigned index;
  std::string device;
  std::string description;
  int type;
  std::string physical_address;
  int mtu = 0;
  unsigned speed = 0;
  int admin_status = NETIF_STATUS_TESTING;
  int oper_status = NETIF_STATUS_TESTING;
  bool pseudo = false;
};

/// Lives within the boot cycle's classifier and directory. The MIB lock guards it.
class NetifIfEntry {
 public:
  NetifIfEntry(InterfaceDescription description, int position);
  ~NetifIfEntry();

  KW_NETIF_INFO_T& Info() { return info_; }
  ClientList& Clients() { return clients_; }

  /// Classifies a frame and hands it to the clients.
  void NetifOnReceive(const pcap_pkthdr& header, const unsigned char* frame);

  /// Does nothing while a capture runs, and tries again after one that failed.
  void StartCapture(PCAP_FILTER_ENUM_T mode);
  /// Delivers no more frames when there is a capture, and gives that up. Destroy it without the MIB
  /// lock, which its thread may be waiting for.
  std::unique_ptr<CaptureThread> StopCapture();

 private:
  void Stop();

  InterfaceDescription description_;  // What `info_` points into.
  kwrt::IMutex mutex_;
  KW_NETIF_INFO_T info_;
  CPacketClassifier& classifier_;
  const ProtocolDirectory& directory_;
  ClientList clients_;
  bool stopped_ = false;
  std::unique_ptr<CaptureThread> capture_;
};

}  // namespace velmora
