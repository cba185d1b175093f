// The `interface` commands, which choose the addresses that the agent listens on.
#pragma once

#include <vector>

#include "console/command_table.h"

namespace velmora {

std::vector<Command> InterfaceCommands();

}  // namespace velmora
