#pragma once

#include <vector>

#include "console/command_table.h"
#include "mib/mib_module.h"

namespace velmora {

/// The `community` and `module` commands. `modules` must outlive their registration.
std::vector<Command> CommunityCommands(const CMibModuleList& modules);

}  // namespace velmora
