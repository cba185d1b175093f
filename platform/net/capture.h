// Live capture of one interface's frames.
#pragma once

#include <functional>
#include <string>

#include <pcap/pcap.h>

#include "platform/runtime/owned.h"
#include "platform/runtime/sync.h"

namespace net {

enum class Reception {
  kPromiscuous,
  kLocal,     ///< From and to this host, broadcast and multicast included.
  kDirected,  ///< To the interface's own address.
};

struct CaptureSource {
  std::string device;
  std::string physical_address;  ///< Octets.
  Reception reception;
};

class Capture {
 public:
  /// Its arguments are valid during the call. What it throws leaves Run.
  using Receiver = std::function<void(const pcap_pkthdr& header, const unsigned char* frame)>;

  /// Needs CAP_NET_RAW.
  bool Open(const CaptureSource& source);

  /// Hands over frames until `stop` is set, and sleeps while there are none. False when the capture
  /// broke off, as it does when the interface is removed.
  bool Run(const Receiver& receiver, const vok::PollEvent& stop);

  /// Why Open or Run failed.
  const std::string& Error() const { return error_; }

 private:
  bool Restrict(const CaptureSource& source);
  bool Fail();

  kwrt::Owned<pcap_t, pcap_close> handle_;
  std::string error_;
};

}  // namespace net
