// Kernel statistics: named values of an interface.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace net {

/// The one statistic there is, "ifspeed", counts bits per second.
std::optional<uint64_t> ReadKernelStatistic(std::string_view interface, std::string_view name);

}  // namespace net
