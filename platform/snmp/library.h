// The life of the SNMP stack.
#pragma once

#include "platform/snmp/clock.h"

namespace snmp {

/// Puts the stack into its first state.
void Init();

/// Starts the clock and the counters again from 0, and restores the default maximum message size.
void Reset();

/// Forgets the allowed hosts. Watches and dispatchers are their owners' to remove.
void Shutdown();

}  // namespace snmp
