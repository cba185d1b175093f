// The registry of the commands that were registered with wide texts.
#pragma once

namespace velmora {

class CSubAgent;

/// Frees a closing module's command names for another registration. Needs the MIB lock.
void ForgetWideCommandsOf(const CSubAgent* module);

}  // namespace velmora
