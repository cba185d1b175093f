// The clock behind sysUpTime. It does not follow the wall clock.
#pragma once

#include <chrono>
#include <cstdint>

namespace snmp {

/// The moment of the last Reset.
std::chrono::steady_clock::time_point StartTime();

/// Hundredths of a second since then, modulo 2^32.
uint32_t UpTime();

void RestartClock();

}  // namespace snmp
