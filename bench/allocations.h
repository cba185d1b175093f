#pragma once

#include <cstdint>

namespace velmora::bench {

/// How often this thread has called malloc, calloc or realloc, through whatever library.
uint64_t Allocations();

}  // namespace velmora::bench
