#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <velmora/address.h>

#include "platform/runtime/file.h"

struct ifreq;

namespace net {

/// Asks the kernel about interfaces by name. Each answer is empty when it has none.
class DeviceQuery {
 public:
  DeviceQuery();

  /// False when no socket could be opened to ask through.
  explicit operator bool() const { return static_cast<bool>(socket_); }

  std::optional<uint32_t> Mtu(std::string_view name) const;
  std::optional<uint16_t> Flags(std::string_view name) const;
  std::optional<uint64_t> BitsPerSecond(std::string_view name) const;

  std::optional<vok::IpAddr> Address(std::string_view name) const;
  std::optional<vok::IpAddr> Netmask(std::string_view name) const;
  std::optional<vok::IpAddr> Broadcast(std::string_view name) const;

 private:
  bool Ask(unsigned long question, std::string_view name, ifreq& request) const;
  std::optional<vok::IpAddr> AskAddress(unsigned long question, std::string_view name) const;

  kwrt::UniqueFd socket_;
};

}  // namespace net
