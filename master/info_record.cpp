/*
 * Fills the record that describes the agent to modules and keeps its host name and address
 * current. The address is held twice, as octets in the record and as an atomic for Address, and
 * SetAddress updates both. Refresh repeats the lookup only for an address that was not given
 * explicitly.
 */
#include "master/info_record.h"

#include <netdb.h>
#include <unistd.h>

#include <cstring>

#include "platform/runtime/socket_address.h"
#include "platform/runtime/text.h"

namespace velmora {
namespace {

constexpr std::chrono::seconds kRefreshInterval{11};

std::optional<std::string> NameOf(const vok::IpAddr& address) {
  const sockaddr_in socket_address = vok::ToSockAddr({address});
  char name[NI_MAXHOST];
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&socket_address), sizeof socket_address, name,
                  sizeof name, nullptr, 0, NI_NAMEREQD) != 0) {
    return std::nullopt;
  }
  return name;
}

}  // namespace

std::optional<std::string> LocalHostName() {
  char name[256] = {};
  // The last byte is held back and stays zero, because a truncated name may come without a
  // terminator.
  if (gethostname(name, sizeof name - 1) != 0) return std::nullopt;
  return name;
}

InfoRecord::InfoRecord() {
  record_.description = "Velmora SNMP master agent " VELMORA_VERSION;
  record_.version = VELMORA_VERSION;
  record_.build = VELMORA_BUILD;
  record_.masterBuild = VELMORA_BUILD;
  record_.buildDate = VELMORA_BUILD_DATE;
}

void InfoRecord::SetRootDir(std::string_view path) {
  record_.rootDirLen =
      static_cast<int>(kwrt::CopyText(path, record_.rootDir, sizeof record_.rootDir));
}

void InfoRecord::SetAddress(const std::string& host, bool is_explicit) {
  const std::optional<vok::IpAddr> resolved = vok::Resolve(host);
  const vok::IpAddr address = resolved.value_or(vok::IPADDRANY);
  if (address_.exchange(address.GetAddr()) != address.GetAddr()) {
    const uint32_t octets = address.Addr4();
    std::memcpy(record_.ipAddress, &octets, sizeof record_.ipAddress);
  }

  const bool numeric = resolved && kwrt::IsDigit(host[0]);
  // The set keeps one copy of each name at a fixed place, so comparing pointers below is enough to
  // detect a change.
  const char* name =
      host_names_.insert(numeric ? NameOf(address).value_or(host) : host).first->c_str();
  if (record_.hostName != name) record_.hostName = name;

  const unsigned flags = is_explicit ? KW_MASTERINFO_EXPLICIT_ADDRESS : 0;
  if (record_.flags != flags) record_.flags = flags;
}

void InfoRecord::Refresh() {
  // Set before the lookup, so a slow or failed one is not repeated until the interval has passed.
  stale_at_ = Clock::now() + kRefreshInterval;
  if ((record_.flags & KW_MASTERINFO_EXPLICIT_ADDRESS) == 0) {
    SetAddress(LocalHostName().value_or(""), false);
  }
}

}  // namespace velmora
