/*
 * Keeps notify entries by name and owns them, so a pointer from Find or AllNotifyEntries lasts
 * only until its row is replaced, erased or flushed.
 */
#include "traps/notify_table.h"

namespace velmora {

bool NotifyTable::AllNotifyEntries(NotifyDataList& list) const {
  for (const auto& [name, entry] : entries_) list.push_back(entry.get());
  return !list.empty();
}

bool NotifyTable::Add(const std::string& name, NotifyData* entry) {
  if (!entry) return false;
  std::unique_ptr<NotifyData>& slot = entries_[name];
  // Resetting to the pointer already held would delete the entry and keep a dangling pointer.
  if (slot.get() != entry) slot.reset(entry);
  return true;
}

bool NotifyTable::Erase(const std::string& name) { return entries_.erase(name) != 0; }

const NotifyData* NotifyTable::Find(const std::string& name) const {
  const auto found = entries_.find(name);
  return found == entries_.end() ? nullptr : found->second.get();
}

void NotifyTable::Flush() {
  // Rows that are not dynamic survive.
  std::erase_if(entries_, [](const auto& entry) { return entry.second->dynamic; });
}

}  // namespace velmora
