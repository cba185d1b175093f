#pragma once

#include <vector>

#include "console/command_table.h"

namespace velmora {

/// The `user` console commands, for as long as there is a user store.
std::vector<Command> UserCommands();

}  // namespace velmora
