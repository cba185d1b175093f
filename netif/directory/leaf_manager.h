// Leaf protocols. A leaf is configured once, above the wildcard form of its parent, and gets a
// specific entry above every encapsulation of that parent.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "netif/directory/entry.h"
#include "netif/directory/leaf_list.h"
#include "netif/directory/port_mapper.h"

namespace velmora {

class CLeafManager {
 public:
  using RemovalWatcher = std::function<void(const PDIR_ENTRY_T& specific_leaf)>;

  /// Lists both forms of a classified protocol in the directory, and returns the list that its
  /// leaves will be put in.
  const CLeafList& Register(CPDirEntry& specific, CPDirEntry& wildcard);

  /// For whatever keeps pointers to leaves. It must outlive the last RemoveLeaf.
  void OnRemoval(RemovalWatcher watcher) { watchers_.push_back(std::move(watcher)); }

  /// `index` has at least two layers, in either form. Returns the leaf in that form, or null; for a
  /// leaf that was there already, always a specific one.
  PDIR_ENTRY_T* AddLeaf(const ProtocolIndex& index, std::string_view name);

  /// Removes the specific leaves. False when nothing is classified above the parent.
  bool RemoveLeaf(const ProtocolIndex& index);

  /// The configured leaves that have not been deleted, in the directory's order.
  std::vector<const PDIR_ENTRY_T*> ConfiguredLeaves() const;

  CPortMapper& PortMapper() { return port_mapper_; }

 private:
  /// The encapsulations of one protocol, in the order in which they were registered.
  using Group = std::vector<CLeafList*>;

  // A removed leaf keeps its storage until the cycle ends, so that a module's pointer to it finds
  // a destroyed row and never freed memory. A leaf that comes again takes the same storage.
  using Store = std::map<COctetString, std::optional<CPDirEntry>>;

  CLeafList* FindSpecific(kwrt::Bytes parent) const;
  const Group* FindGroup(kwrt::Bytes parent) const;
  PDIR_ENTRY_T* FindConfigured(const COctetString& key);
  PDIR_ENTRY_T* AddSpecific(CLeafList& list, PDIR_ENTRY_T& configured);

  std::list<CLeafList> lists_;
  std::map<COctetString, CLeafList*> by_specific_parent_;
  std::map<COctetString, Group> by_wildcard_parent_;
  Store configured_;
  Store specific_;
  CPortMapper port_mapper_;
  std::vector<RemovalWatcher> watchers_;
};

}  // namespace velmora
