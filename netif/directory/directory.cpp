#include "netif/directory/directory.h"

#include <cstdio>

#include "netif/directory/entry.h"
#include "netif/directory/users.h"
#include "platform/runtime/file.h"

namespace velmora {
namespace {

bool IsVisible(const PDIR_ENTRY_T& entry) {
  return entry.layers == 1 || ProtocolIndex(entry).IsWildcard();
}

void Vacate(std::vector<PDIR_ENTRY_T*>& slots, int position, const PDIR_ENTRY_T& entry) {
  const auto slot = static_cast<size_t>(position);
  if (slot < slots.size() && slots[slot] == &entry) slots[slot] = nullptr;
}

}  // namespace

void ProtocolDirectory::Init() {
  by_index_.clear();
  groups_.clear();
  for (const auto& [key, entry] : all_) {
    Number(*entry);
    entry->status = PDIR_STATUS_ACTIVE;
    if (!IsNetworkLayer(entry->ptype)) continue;
    entry->nlIndex = static_cast<unsigned>(groups_.size());
    entry->alIndex = -1;
    groups_.push_back({entry});
    for (const auto& [other_key, other] : all_) {
      if (LiesAbove(*other, *entry)) Join(*other, entry->nlIndex);
    }
  }
  initialised_ = true;
}

void ProtocolDirectory::Number(PDIR_ENTRY_T& entry) {
  by_index_.push_back(&entry);
  entry.localIndex = HighestIndex();
}

void ProtocolDirectory::Join(PDIR_ENTRY_T& entry, unsigned nl_index) {
  auto& applications = groups_[nl_index].applications;
  entry.nlIndex = nl_index;
  entry.alIndex = static_cast<int>(applications.size());
  applications.push_back(&entry);
}

bool ProtocolDirectory::Register(PDIR_ENTRY_T& entry) {
  const COctetString key = Key(ProtocolIndex(entry).Octets());
  if (!all_.emplace(key, &entry).second) return false;
  if (IsVisible(entry)) view_.emplace(key, &entry);
  if (!initialised_) {
    entry.preInit = 1;
    return true;
  }
  Number(entry);
  if (entry.nlIndex < groups_.size()) Join(entry, entry.nlIndex);
  return true;
}

bool ProtocolDirectory::Deregister(PDIR_ENTRY_T& entry) {
  const bool was_visible = Drop(entry);
  CPDirUsers::GetInstance().OnChange(PDIR_USER_REMOVED, &entry);
  return was_visible;
}

bool ProtocolDirectory::Drop(PDIR_ENTRY_T& entry) {
  entry.status = PDIR_STATUS_DESTROYED;
  // The row may be another's: a leaf can have the identifier of a classified protocol.
  const COctetString key = Key(ProtocolIndex(entry).Octets());
  const auto row = all_.find(key);
  if (row == all_.end() || row->second != &entry) return false;
  all_.erase(row);

  Vacate(by_index_, entry.localIndex - 1, entry);
  if (entry.nlIndex < groups_.size()) {
    Group& group = groups_[entry.nlIndex];
    if (group.network == &entry) group.network = nullptr;
    Vacate(group.applications, entry.alIndex, entry);
  }
  return view_.erase(key) != 0;
}

bool ProtocolDirectory::ShowEncaps(bool show) {
  show_encaps_ = show;
  return true;
}

PDIR_ENTRY_T* ProtocolDirectory::At(Table::const_iterator row) const {
  return row != Shown().end() ? row->second : nullptr;
}

PDIR_ENTRY_T* ProtocolDirectory::First() { return At(Shown().begin()); }

PDIR_ENTRY_T* ProtocolDirectory::Find(const COctetString& key) { return At(Shown().find(key)); }

PDIR_ENTRY_T* ProtocolDirectory::LowerBound(const COctetString& key) {
  return At(Shown().lower_bound(key));
}

PDIR_ENTRY_T* ProtocolDirectory::UpperBound(const COctetString& key) {
  return At(Shown().upper_bound(key));
}

PDIR_ENTRY_T* ProtocolDirectory::IfShown(PDIR_ENTRY_T* entry) const {
  if (entry == nullptr || entry->status == PDIR_STATUS_DESTROYED) return nullptr;
  return show_encaps_ || IsVisible(*entry) ? entry : nullptr;
}

PDIR_ENTRY_T* ProtocolDirectory::FindProto(int local_index) const {
  if (local_index < 1 || local_index > HighestIndex()) return nullptr;
  return IfShown(by_index_[static_cast<size_t>(local_index - 1)]);
}

PDIR_ENTRY_T* ProtocolDirectory::FindNetProto(unsigned nl_index) const {
  return nl_index < groups_.size() ? IfShown(groups_[nl_index].network) : nullptr;
}

PDIR_ENTRY_T* ProtocolDirectory::FindFirstNetProto(int local_index) const {
  for (const Group& group : groups_) {
    PDIR_ENTRY_T* const entry = IfShown(group.network);
    if (entry != nullptr && entry->localIndex >= local_index) return entry;
  }
  return nullptr;
}

PDIR_ENTRY_T* ProtocolDirectory::FindAppProto(unsigned nl_index, int al_index) const {
  if (FindNetProto(nl_index) == nullptr) return nullptr;
  const auto& applications = groups_[nl_index].applications;
  const auto slot = static_cast<size_t>(al_index);
  return slot < applications.size() ? IfShown(applications[slot]) : nullptr;
}

PDIR_ENTRY_T* ProtocolDirectory::FindNextAppProto(unsigned nl_index, int local_index) const {
  if (local_index < 1) return nullptr;
  for (; local_index <= HighestIndex(); ++local_index) {
    PDIR_ENTRY_T* const entry = FindProto(local_index);
    if (entry != nullptr && entry->nlIndex == nl_index && entry->alIndex >= 0) return entry;
  }
  return nullptr;
}

void ProtocolDirectory::PrintPDirList(const char* path) {
  const kwrt::UniqueFile file(path != nullptr ? std::fopen(path, "w+e") : nullptr);
  FILE* const stream = path != nullptr ? file.get() : stdout;
  if (stream == nullptr) return;
  std::fputs("\n\n\tProtocol Directory - by oid:\n\n", stream);
  for (const auto& [key, entry] : all_) {
    for (int i = 0; i <= key[0]; ++i) std::fprintf(stream, "%d.", key[i]);
    std::fprintf(stream, " (%s)\n", entry->descr);
  }
}

}  // namespace velmora
