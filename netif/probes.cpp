#include "netif/probes.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>

#include <velmora/netif.h>

#include "platform/net/device_query.h"
#include "platform/net/dlpi.h"
#include "platform/net/kstat.h"
#include "platform/runtime/text.h"

namespace velmora {
namespace {

constexpr uint64_t kMegabit = 1'000'000;
constexpr uint32_t kAssumedSpeed = 10 * kMegabit;

uint32_t Saturate(uint64_t value) {
  return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
}

std::string SystemError() { return std::generic_category().message(errno); }

/// The answer to a request when it is the one expected; otherwise `message` says what happened.
std::optional<net::DlpiAnswer> Exchange(net::DlpiStream& stream, const net::DlpiRequest& request,
                                        net::DlpiPrimitive expected, std::string& message) {
  if (!stream.Put(request)) {
    message = kwrt::Format(request.primitive == net::DL_ATTACH_REQ ? "putmsg(DL_ATTACH_REQ): %s"
                                                                   : "putmsg(DL_PHYS_ADDR_REQ): %s",
                           SystemError().c_str());
    return std::nullopt;
  }
  std::optional<net::DlpiAnswer> answer = stream.Get();
  if (!answer) {
    message = kwrt::Format("getmsg(): %s", SystemError().c_str());
  } else if (answer->primitive == expected) {
    return answer;
  } else if (answer->primitive == net::DL_ERROR_ACK) {
    message = kwrt::Format("Error: primitive 0x%02x (DLPI err code 0x%02x ; UNIX errno %ld)\n",
                           answer->failed_primitive, answer->error, answer->system_error);
  } else {
    message = kwrt::Format("Unknown response primitive 0x%02x\n", answer->primitive);
  }
  return std::nullopt;
}

/// eth0 for eth0:1.
std::string WithoutLogicalUnit(const std::string& name) {
  const size_t colon = name.find_last_not_of("0123456789");
  return colon != std::string::npos && name[colon] == ':' ? name.substr(0, colon) : name;
}

}  // namespace

int GetKstatVariable(const char* interface, const char* variable, uint32_t* out) {
  const std::optional<uint64_t> value = net::ReadKernelStatistic(interface, variable);
  if (!value) return -1;
  *out = Saturate(*value);
  return 0;
}

int GetEthernetAddr(const char* interface, unsigned char* address, std::string& message) {
  const auto [path, unit] = net::SplitDlpiName(interface);
  net::DlpiStream stream;
  if (!stream.Open(path)) {
    message = kwrt::Format("open device %s: %s", path.c_str(), SystemError().c_str());
    return -1;
  }
  if (!Exchange(stream, {net::DL_ATTACH_REQ, unit}, net::DL_OK_ACK, message)) return -1;
  auto answer = Exchange(stream, {net::DL_PHYS_ADDR_REQ}, net::DL_PHYS_ADDR_ACK, message);
  if (!answer) return -1;
  answer->address.resize(kEthernetAddressLength);
  std::copy(answer->address.begin(), answer->address.end(), address);
  return 0;
}

bool CountsMegabits(const utsname& system) {
  if (std::string_view(system.sysname) != "SunOS") return false;
  const std::string_view release = system.release;
  if (release.size() < 2 || release[1] != '.') return true;
  return kwrt::LeadingInt(release).value_or(0) < 5 ||
         kwrt::LeadingInt(release.substr(2)).value_or(0) < 8;
}

uint32_t InterfaceSpeed(const std::string& interface) {
  uint32_t speed = 0;
  if (GetKstatVariable(interface.c_str(), "ifspeed", &speed) != 0) return kAssumedSpeed;
  utsname system{};
  return uname(&system) >= 0 && CountsMegabits(system) ? Saturate(speed * kMegabit) : speed;
}

}  // namespace velmora

int NetifGetDevInfo(interface_t* device) {
  if (device == nullptr) return 0;
  device->mtu = 0;
  const net::DeviceQuery query;
  if (!query) return 0;

  const std::string name(device->name, strnlen(device->name, sizeof device->name));
  const std::optional<uint32_t> mtu = query.Mtu(name);
  device->mtu = mtu.value_or(0);
  device->speed = velmora::InterfaceSpeed(name);
  device->flags = query.Flags(name).value_or(0);
  std::string unshown;
  const std::string hardware = velmora::WithoutLogicalUnit(name);
  if (velmora::GetEthernetAddr(hardware.c_str(), device->physAddr, unshown) != 0) {
    std::memset(device->physAddr, 0, sizeof device->physAddr);
  }
  return mtu.has_value();
}
