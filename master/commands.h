#pragma once

#include <vector>

#include "console/command_table.h"

namespace velmora {

/// The commands that control the agent itself. They last through every boot cycle.
std::vector<Command> MasterCommands();

}  // namespace velmora
