// The `snmp` commands, which read and write the MIB through internal requests.
#pragma once

#include <vector>

#include "console/command_table.h"

namespace velmora {

std::vector<Command> RequestCommands();

}  // namespace velmora
