#pragma once

#include <cstdio>
#include <memory>
#include <span>
#include <string_view>

#include <velmora/mib.h>

#include "mib/location.h"
#include "mib/mib_module.h"

namespace velmora {

/// The objects that modules have registered in one boot cycle. Every operation but Locate needs the
/// MIB lock.
class CMib {
 public:
  CMib();
  ~CMib();

  /// Removes every MIB module that the library registered.
  void DeregisterModulesOf(const CSubAgent& owner);

  /// Gives the community its access in the named module, or in "all", wherever it has less. True
  /// when that changed anything.
  bool AddInferiorCommunity(const CCommunityString& community, std::string_view module_name);

  /// Describes the callback that is running, or writes "idle" and returns false. Safe on any
  /// thread.
  bool Locate(char* buffer, int size) const;
};

/// The registry of this boot cycle, or null. Guarded by the MIB lock.
extern CMib* mib;

}  // namespace velmora
