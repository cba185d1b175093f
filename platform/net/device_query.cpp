#include "platform/net/device_query.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstring>

#include "platform/runtime/socket_address.h"
#include "platform/runtime/text.h"

namespace net {

DeviceQuery::DeviceQuery() : socket_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}

bool DeviceQuery::Ask(unsigned long question, std::string_view name, ifreq& request) const {
  kwrt::CopyText(name, request.ifr_name, sizeof request.ifr_name);
  return ioctl(socket_.Get(), question, &request) == 0;
}

std::optional<uint32_t> DeviceQuery::Mtu(std::string_view name) const {
  ifreq request{};
  if (!Ask(SIOCGIFMTU, name, request)) return std::nullopt;
  return static_cast<uint32_t>(request.ifr_mtu);
}

std::optional<uint16_t> DeviceQuery::Flags(std::string_view name) const {
  ifreq request{};
  if (!Ask(SIOCGIFFLAGS, name, request)) return std::nullopt;
  return static_cast<uint16_t>(request.ifr_flags);
}

std::optional<uint64_t> DeviceQuery::BitsPerSecond(std::string_view name) const {
  ethtool_cmd settings{.cmd = ETHTOOL_GSET};
  ifreq request{};
  request.ifr_data = reinterpret_cast<char*>(&settings);
  if (!Ask(SIOCETHTOOL, name, request)) return std::nullopt;
  const uint32_t megabits = uint32_t{settings.speed_hi} << 16 | settings.speed;
  if (megabits == 0 || megabits == static_cast<uint32_t>(SPEED_UNKNOWN)) return std::nullopt;
  return uint64_t{megabits} * 1'000'000;
}

std::optional<vok::IpAddr> DeviceQuery::AskAddress(unsigned long question,
                                                   std::string_view name) const {
  ifreq request{};
  if (!Ask(question, name, request) || request.ifr_addr.sa_family != AF_INET) return std::nullopt;
  sockaddr_in address;
  std::memcpy(&address, &request.ifr_addr, sizeof address);
  return vok::FromSockAddr(address).address;
}

std::optional<vok::IpAddr> DeviceQuery::Address(std::string_view name) const {
  return AskAddress(SIOCGIFADDR, name);
}

std::optional<vok::IpAddr> DeviceQuery::Netmask(std::string_view name) const {
  return AskAddress(SIOCGIFNETMASK, name);
}

std::optional<vok::IpAddr> DeviceQuery::Broadcast(std::string_view name) const {
  return AskAddress(SIOCGIFBRDADDR, name);
}

}  // namespace net
