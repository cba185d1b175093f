#pragma once

#include <cstdint>

namespace velmora::testing {

/// A port that is free for UDP and TCP, and stays this process's: no other test is given it, and
/// it lies outside the range that the kernel hands out.
uint16_t FreshPort();

}  // namespace velmora::testing
