// The life of the SNMP stack, and its clock.
#pragma once

#include <chrono>
#include <cstdint>

namespace snmp {

/// Puts the stack into its first state: Reset, and the default maximum message size.
void Init();

/// Starts the clock and the counters again from 0.
void Reset();

/// Forgets the allowed hosts. Watches and dispatchers are their owners' to remove.
void Shutdown();

/// Hundredths of a second since the last Reset, modulo 2^32. It does not follow the wall clock.
uint32_t UpTime();

/// The moment of the last Reset.
std::chrono::steady_clock::time_point StartTime();

}  // namespace snmp
