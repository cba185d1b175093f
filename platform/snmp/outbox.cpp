/*
 * Gathers datagrams in held_ and sends them in order, either when one comes that may not wait or
 * when Tend finds them overdue.
 */
#include "platform/snmp/outbox.h"

#include <algorithm>

namespace snmp {

bool Outbox::Post(const Datagram& datagram, bool more_follow) {
  const std::lock_guard lock(mutex_);
  // If copies_ had 4 places, three datagrams would be held and the fourth would take all along.
  if (more_follow && tended_ && held_.size() + 1 < copies_.size()) {
    Hold(datagram);
    return true;
  }
  held_.push_back(datagram);
  return Flush();
}

void Outbox::Tend(bool busy) {
  // A first promise finds nothing to send.
  if (!tended_.exchange(busy) || (busy && Clock::now() < overdue_at_.load())) return;
  const std::lock_guard lock(mutex_);
  Flush();
}

void Outbox::Hold(const Datagram& datagram) {
  if (held_.empty()) overdue_at_ = Clock::now() + kPatience;
  std::vector<uint8_t>& copy = copies_[held_.size()];
  // The datagram outlives this call, so it needs bytes of its own.
  copy.assign(datagram.bytes.begin(), datagram.bytes.end());
  held_.push_back({copy, datagram.source, datagram.destination});
}

// The result is the last datagram's.
bool Outbox::Flush() {
  size_t sent = 0;
  // If nothing was sent, the first datagram is skipped, so the loop ends.
  for (size_t next = 0; next < held_.size(); next += std::max<size_t>(sent, 1)) {
    sent = endpoints_.Send(std::span(held_).subspan(next));
  }
  held_.clear();
  overdue_at_ = kNever;
  return sent > 0;
}

}  // namespace snmp
