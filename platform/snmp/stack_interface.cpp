/*
 * Keeps the watches and the host filters that all dispatchers share, and passes refused and sent
 * messages on to the counters and watches. filtering_ mirrors whether hosts_ has entries, and
 * changes only under hosts_mutex_.
 */
#include "platform/snmp/stack_interface.h"

#include <algorithm>

#include "platform/runtime/immortal.h"
#include "platform/snmp/counting.h"

namespace snmp {

StackInterface& StackInterface::Instance() { return kwrt::Immortal<StackInterface>(); }

void StackInterface::ReportException(const Message& message, const Exception& exception) {
  // Some exceptions have no counter, but the watches hear of them too.
  if (const auto counter = CounterOf(exception)) SnmpStats::Instance().Add(*counter);
  watches_.OnExcept(message, exception);
}

void StackInterface::ReportSend(const Message& message) {
  CountOutgoing(message);
  watches_.OnSend(message);
}

void StackInterface::AddHost(const Filter& filter) {
  std::lock_guard lock(hosts_mutex_);
  hosts_.push_back(filter);
  filtering_ = true;
}

void StackInterface::RemoveHost(const Filter& filter) {
  std::lock_guard lock(hosts_mutex_);
  const auto found = std::find(hosts_.begin(), hosts_.end(), filter);
  if (found != hosts_.end()) hosts_.erase(found);
  filtering_ = !hosts_.empty();
}

void StackInterface::RemoveAllHosts() {
  std::lock_guard lock(hosts_mutex_);
  hosts_.clear();
  filtering_ = false;
}

bool StackInterface::Admits(vok::IpAddr sender) const {
  // Spares the lock while there are no filters.
  if (!filtering_) return true;
  std::lock_guard lock(hosts_mutex_);
  // The last filter may have gone between the flag's test and the lock.
  return hosts_.empty() || std::any_of(hosts_.begin(), hosts_.end(), [&](const Filter& filter) {
           // The XOR leaves the bits that differ. With mask 0xFFFFFF00, a difference in the lowest
           // 8 bits does not matter.
           const uint32_t mask = filter.mask.IsValid() ? filter.mask.GetAddr() : ~uint32_t{0};
           return ((sender.GetAddr() ^ filter.address.GetAddr()) & mask) == 0;
         });
}

}  // namespace snmp
