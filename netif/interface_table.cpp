/*
 * Holds the rows of a cycle and connects clients to them. Open resets the ids and flags but not
 * the rows, so Close must have emptied the table, and StopCaptures comes before Close.
 */
#include "netif/interface_table.h"

#include <utility>

#include "platform/runtime/immortal.h"

namespace velmora {

InterfaceTable& Interfaces() { return kwrt::Immortal<InterfaceTable>(); }

void InterfaceTable::Open(bool disabled) {
  last_client_id_ = 0;
  disabled_ = disabled;
  may_capture_ = true;
}

NetifIfEntry& InterfaceTable::Add(InterfaceDescription description) {
  // The position is the row count before the insertion, so it starts at 0. A deque does not move
  // its elements when it grows at the end.
  return rows_.emplace_back(std::move(description), static_cast<int>(rows_.size()));
}

std::vector<std::unique_ptr<CaptureThread>> InterfaceTable::StopCaptures() {
  may_capture_ = false;
  std::vector<std::unique_ptr<CaptureThread>> captures;
  for (NetifIfEntry& row : rows_) {
    if (auto capture = row.StopCapture()) captures.push_back(std::move(capture));
  }
  return captures;
}

void InterfaceTable::Close() {
  // The default points into a row, so it is cleared before the rows are freed.
  default_ = nullptr;
  rows_.clear();
}

NetifIfEntry* InterfaceTable::Find(unsigned if_index) {
  for (NetifIfEntry& row : rows_) {
    if (row.Info().ifIndex == if_index) return &row;
  }
  return nullptr;
}

unsigned InterfaceTable::Register(unsigned if_index, NETIF_CLIENT_T client,
                                  PCAP_FILTER_ENUM_T receive_mode) {
  NetifIfEntry* const row = Find(if_index);
  if (row == nullptr || row->Info().monitored == 0) return 0;
  // Zero means failure to the caller, so when the counter wraps it goes from the largest value to
  // 1.
  if (++last_client_id_ == 0) ++last_client_id_;
  client.id = last_client_id_;
  if (disabled_) {
    row->Clients().AddPending(client);
  } else {
    row->Clients().Add(client);
    if (may_capture_) row->StartCapture(receive_mode);
  }
  return client.id;
}

bool InterfaceTable::Deregister(unsigned id) {
  for (NetifIfEntry& row : rows_) {
    if (row.Clients().Remove(id)) return true;
  }
  return false;
}

}  // namespace velmora
