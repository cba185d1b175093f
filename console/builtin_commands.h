#pragma once

#include <vector>

#include "console/command_table.h"

namespace velmora {

class CConsole;

/// echo, assign, oid, help and password.
std::vector<Command> BuiltinCommands(CConsole& console);

}  // namespace velmora
