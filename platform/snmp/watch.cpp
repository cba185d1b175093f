#include "platform/snmp/watch.h"

#include <algorithm>

namespace snmp {

void Watches::Add(Watch& watch) {
  std::lock_guard lock(mutex_);
  for (const auto& entry : entries_) {
    if (entry->watch == &watch && !entry->removed) return;
  }
  entries_.push_back(std::make_shared<Entry>(Entry{&watch}));
  if (watch.SeesTraffic()) ++traffic_watches_;
}

void Watches::Remove(Watch& watch) {
  std::unique_lock lock(mutex_);
  const auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const auto& entry) { return entry->watch == &watch; });
  if (found == entries_.end()) return;

  // The entry stays listed until its calls have ended, so that a second remover waits as well.
  const std::shared_ptr<Entry> entry = *found;
  if (!entry->removed && watch.SeesTraffic()) --traffic_watches_;
  entry->removed = true;
  call_ended_.wait(lock, [&] { return entry->calls == 0; });
  std::erase(entries_, entry);
}

template <typename Call>
void Watches::ForEach(Call call) {
  std::unique_lock lock(mutex_);
  const auto entries = entries_;  // The list may change while a watch runs.
  for (const auto& entry : entries) {
    if (entry->removed) continue;
    ++entry->calls;
    lock.unlock();
    try {
      call(*entry->watch);
    } catch (...) {
      // An observer's failure is not the message's.
    }
    lock.lock();
    if (--entry->calls == 0 && entry->removed) call_ended_.notify_all();
  }
}

void Watches::Tell(void (Watch::*event)(const Message&), const Message& message) {
  if (traffic_watches_.load(std::memory_order_relaxed) == 0) return;
  ForEach([&](Watch& watch) {
    if (watch.SeesTraffic()) (watch.*event)(message);
  });
}

void Watches::OnExcept(const Message& message, const Exception& exception) {
  ForEach([&](Watch& watch) { watch.OnExcept(message, exception); });
}

}  // namespace snmp
