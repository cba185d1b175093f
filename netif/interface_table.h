// The interfaces of a boot cycle.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <vector>

#include "netif/interface.h"

namespace velmora {

/// The MIB lock guards it. Rows come only as a cycle opens and go only as it closes, so modules may
/// read them without.
class InterfaceTable {
 public:
  static constexpr size_t kMaxRows = 512;

  /// Readies an empty table for a cycle. With `disabled`, its clients stay pending.
  void Open(bool disabled);
  /// A row never moves.
  NetifIfEntry& Add(InterfaceDescription description);
  /// Stops the captures and lets no more start. See NetifIfEntry::StopCapture.
  std::vector<std::unique_ptr<CaptureThread>> StopCaptures();
  void Close();

  std::deque<NetifIfEntry>& Rows() { return rows_; }
  NetifIfEntry* Find(unsigned if_index);

  KW_NETIF_INFO_T* Default() const { return default_; }
  void SetDefault(KW_NETIF_INFO_T* info) { default_ = info; }

  /// Gives the client its id and returns that, or 0 when the interface takes no clients.
  unsigned Register(unsigned if_index, NETIF_CLIENT_T client, PCAP_FILTER_ENUM_T receive_mode);
  bool Deregister(unsigned id);

 private:
  std::deque<NetifIfEntry> rows_;
  std::atomic<KW_NETIF_INFO_T*> default_ = nullptr;
  unsigned last_client_id_ = 0;
  bool disabled_ = false;
  bool may_capture_ = false;
};

InterfaceTable& Interfaces();

}  // namespace velmora
