// The `snmp` and `interface` console commands.
#pragma once

namespace velmora {

/// Both take the MIB lock. The commands look the engine up each time they run.
void SnmpCommandsRegister();
void SnmpCommandsDeregister();

}  // namespace velmora
