/*
 * Keeps each leaf protocol as one configured entry above the wildcard parent and as specific
 * entries above the encapsulations. Register must come first: it files a CLeafList under both
 * forms of its parent. AddLeaf and RemoveLeaf then take an index in either form, and FindGroup
 * leads both to the same group of lists. RemoveLeaf leaves the configured entry alone, so a later
 * AddLeaf can rebuild the specific ones from it.
 */
#include "netif/directory/leaf_manager.h"

#include <algorithm>

#include "netif/directory/directory.h"
#include "netif/directory/users.h"

namespace velmora {
namespace {

constexpr uint32_t RPC_NFS = 100003;
constexpr uint16_t kNfsPort = 2049;
constexpr int kRpcProgramLayers = 5;

/// `index` with the identifier of `parent` in place of its own parent's.
COctetString KeyAbove(const PDIR_ENTRY_T& parent, const ProtocolIndex& index) {
  // Octet 0 and whatever follows the copied identifier stay as in `index`, so both parents'
  // identifiers must be equally long for the key to name the same leaf.
  COctetString key = Key(index.Octets());
  const kwrt::Bytes identifier = ProtocolIndex(parent).Identifier();
  std::copy(identifier.begin(), identifier.end(), &key[1]);
  return key;
}

PDIR_ENTRY_T& MakeLeaf(std::optional<CPDirEntry>& storage, PDIR_ENTRY_T& parent,
                       const ProtocolIndex& index, std::string_view name,
                       PDIR_ENTRY_T* configured) {
  // The optional sits in a map node and never moves, so a leaf that is added again appears at the
  // address where the removed one was.
  CPDirEntry& leaf =
      storage.emplace(parent, index.LastLayer(), index.Parameters(), name, configured);
  leaf.leaf = 1;
  leaf.Register();
  return leaf;
}

}  // namespace

const CLeafList& CLeafManager::Register(CPDirEntry& specific, CPDirEntry& wildcard) {
  // Both maps point into `lists_`, a std::list, because its elements stay put as it grows. Two
  // encapsulations that share a wildcard entry get two keys in the first map and one group of two
  // in the second.
  CLeafList& list = lists_.emplace_back(specific, wildcard);
  by_specific_parent_[Key(ProtocolIndex(specific).Identifier())] = &list;
  by_wildcard_parent_[Key(ProtocolIndex(wildcard).Identifier())].push_back(&list);
  specific.Register();
  wildcard.Register();
  return list;
}

CLeafList* CLeafManager::FindSpecific(kwrt::Bytes parent) const {
  const auto found = by_specific_parent_.find(Key(parent));
  return found != by_specific_parent_.end() ? found->second : nullptr;
}

const CLeafManager::Group* CLeafManager::FindGroup(kwrt::Bytes parent) const {
  // A parent that no list knows as specific is taken to be in wildcard form already. A group is
  // created by its first push_back, so one that is found is never empty.
  if (const CLeafList* const list = FindSpecific(parent)) {
    parent = ProtocolIndex(list->Wildcard()).Identifier();
  }
  const auto found = by_wildcard_parent_.find(Key(parent));
  return found != by_wildcard_parent_.end() ? &found->second : nullptr;
}

PDIR_ENTRY_T* CLeafManager::FindConfigured(const COctetString& key) {
  const auto found = configured_.find(key);
  return found != configured_.end() ? &*found->second : nullptr;
}

PDIR_ENTRY_T* CLeafManager::AddLeaf(const ProtocolIndex& index, std::string_view name) {
  const Group* const group = FindGroup(index.Parent());
  if (group == nullptr) return nullptr;
  const CLeafList* const named = FindSpecific(index.Parent());
  const CLeafList& first = *group->front();
  const COctetString key = KeyAbove(first.Wildcard(), index);

  PDIR_ENTRY_T* configured = nullptr;
  if (ProtocolDirectory::GetInstance().Holds(key)) {
    PDIR_ENTRY_T* const existing = (named != nullptr ? *named : first).FindLeaf(index.LastLayer());
    configured = FindConfigured(key);
    // Otherwise RemoveLeaf has left the configured leaf without its specific ones.
    if (existing != nullptr || configured == nullptr) return existing;
  } else {
    // operator[] leaves an empty optional that MakeLeaf fills at once. FindConfigured and
    // ConfiguredLeaves dereference without asking, so no empty one may stay behind.
    configured = &MakeLeaf(configured_[key], first.Wildcard(), index, name, nullptr);
  }

  PDIR_ENTRY_T* result = configured;
  for (CLeafList* const list : *group) {
    PDIR_ENTRY_T* const leaf = AddSpecific(*list, *configured);
    if (list == named) result = leaf;
  }
  return result;
}

PDIR_ENTRY_T* CLeafManager::AddSpecific(CLeafList& list, PDIR_ENTRY_T& configured) {
  if (list.FindLeaf(configured.protocol) != nullptr) return nullptr;
  const ProtocolIndex index(configured);
  // The name is the configured leaf's, so one restored after RemoveLeaf keeps its first name,
  // whatever AddLeaf was given.
  PDIR_ENTRY_T& leaf = MakeLeaf(specific_[KeyAbove(list.Parent(), index)], list.Parent(), index,
                                configured.shortName, &configured);
  list.AddLeaf(leaf);
  // Clients reach NFS on its well-known port without asking the portmapper.
  if (leaf.layers == kRpcProgramLayers && leaf.protocol == RPC_NFS) {
    port_mapper_.AddMapping(kNfsPort, leaf);
  }
  return &leaf;
}

bool CLeafManager::RemoveLeaf(const ProtocolIndex& index) {
  const Group* const group = FindGroup(index.Parent());
  if (group == nullptr) return false;

  ProtocolDirectory& directory = ProtocolDirectory::GetInstance();
  std::vector<PDIR_ENTRY_T*> lost_from_sight;
  for (CLeafList* const list : *group) {
    PDIR_ENTRY_T* const leaf = list->RemoveLeaf(index.LastLayer());
    if (leaf == nullptr) continue;
    // Asked before Drop, while the directory still lists the leaf.
    if (directory.FindProto(leaf->localIndex) != nullptr) lost_from_sight.push_back(leaf);
    directory.Drop(*leaf);
    if (leaf->portMapped != 0) port_mapper_.RemoveMapping(*leaf);
    for (const RemovalWatcher& watcher : watchers_) watcher(*leaf);
  }
  // Last, since a user may add or remove leaves itself.
  for (PDIR_ENTRY_T* const leaf : lost_from_sight) {
    // An earlier user may have added the leaf again in the same storage; it is then alive, and
    // news of its removal would be false.
    if (leaf->status == PDIR_STATUS_DESTROYED) {
      CPDirUsers::GetInstance().OnChange(PDIR_USER_REMOVED, leaf);
    }
  }
  return true;
}

std::vector<const PDIR_ENTRY_T*> CLeafManager::ConfiguredLeaves() const {
  std::vector<const PDIR_ENTRY_T*> leaves;
  for (const auto& [key, leaf] : configured_) {
    if (leaf->status != PDIR_STATUS_DESTROYED) leaves.push_back(&*leaf);
  }
  return leaves;
}

}  // namespace velmora
