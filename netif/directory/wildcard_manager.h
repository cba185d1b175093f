#pragma once

#include <map>

#include "netif/directory/entry.h"

namespace velmora {

/// Owns the wildcard entries, which the encapsulations of a protocol share. It outlives the
/// classifiers that use them.
class CWildCardManager {
 public:
  /// The entry for a template, made for the first classifier that asks.
  CPDirEntry& Insert(const WildcardTemplate& shape) {
    return entries_.try_emplace(&shape, shape).first->second;
  }

 private:
  std::map<const WildcardTemplate*, CPDirEntry> entries_;
};

}  // namespace velmora
