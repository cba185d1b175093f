// The `trapdest` commands. They work on the tables of whichever engine exists when they run.
#pragma once

namespace velmora {

void TrapCommandsRegister();
void TrapCommandsDeregister();

}  // namespace velmora
