#include "platform/net/kstat.h"

#include "platform/net/device_query.h"

namespace net {

std::optional<uint64_t> ReadKernelStatistic(std::string_view interface, std::string_view name) {
  if (name != "ifspeed") return std::nullopt;
  return DeviceQuery().BitsPerSecond(interface);
}

}  // namespace net
