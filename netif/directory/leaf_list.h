#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include <velmora/protocol_dir.h>

namespace velmora {

/// The leaf protocols above one encapsulation of a classified protocol, by number. The leaf manager
/// fills it and owns them.
class CLeafList {
 public:
  CLeafList(PDIR_ENTRY_T& parent, PDIR_ENTRY_T& wildcard) : parent_(parent), wildcard_(wildcard) {}
  CLeafList(const CLeafList&) = delete;
  CLeafList& operator=(const CLeafList&) = delete;

  PDIR_ENTRY_T& Parent() const { return parent_; }
  PDIR_ENTRY_T& Wildcard() const { return wildcard_; }

  PDIR_ENTRY_T* FindLeaf(uint32_t protocol) const {
    const auto row = LowerBound(protocol);
    return row != leaves_.end() && row->first == protocol ? row->second : nullptr;
  }

  /// No leaf may have its number yet.
  void AddLeaf(PDIR_ENTRY_T& leaf) {
    leaves_.emplace(LowerBound(leaf.protocol), leaf.protocol, &leaf);
  }

  /// The leaf that was removed, or null.
  PDIR_ENTRY_T* RemoveLeaf(uint32_t protocol) {
    PDIR_ENTRY_T* const leaf = FindLeaf(protocol);
    if (leaf != nullptr) leaves_.erase(LowerBound(protocol));
    return leaf;
  }

 private:
  using Row = std::pair<uint32_t, PDIR_ENTRY_T*>;

  std::vector<Row>::const_iterator LowerBound(uint32_t protocol) const {
    return std::partition_point(leaves_.begin(), leaves_.end(),
                                [protocol](const Row& row) { return row.first < protocol; });
  }

  PDIR_ENTRY_T& parent_;
  PDIR_ENTRY_T& wildcard_;
  std::vector<Row> leaves_;  // Sorted; every frame searches it.
};

}  // namespace velmora
