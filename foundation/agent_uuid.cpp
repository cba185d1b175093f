#include "foundation/agent_uuid.h"

#include <algorithm>
#include <array>
#include <ctime>

#include <velmora/log.h>
#include <velmora/netif.h>

#include "platform/runtime/secrets.h"

namespace velmora {
namespace {

constexpr int kNodeLength = 6;
constexpr size_t kClockSequenceAt = 6;
constexpr size_t kTimeAt = 8;

// RFC 4122, 4.1: the variant, the version, and the 100 ns intervals from 1582-10-15 to 1970.
constexpr uint8_t kVariant = 0x80;
constexpr uint64_t kTimeBasedVersion = uint64_t{1} << 60;
constexpr uint64_t kUnixEpoch = 122'192'928'000'000'000;

}  // namespace

const std::string& AgentUUID::GetUUID() {
  static const std::string no_uuid = "NOT IMPLEMENTED";
  if (!uuid_.empty() || GenerateUUID()) return uuid_;
  KWLog(KW_LOG_WARNING, "Cannot generate agentIdUniqueId");
  return no_uuid;
}

bool AgentUUID::GenerateUUID() {
  uint64_t time = 0;
  if (!GetClock(time)) return false;
  time = time % kTimeBasedVersion | kTimeBasedVersion;

  std::array<uint8_t, 16> octets{};
  EntropyFill(octets.data(), kTimeAt);
  if (const unsigned char* node = GetMACAddress()) std::copy_n(node, kNodeLength, octets.begin());
  octets[kClockSequenceAt] = (octets[kClockSequenceAt] & 0x3F) | kVariant;
  for (size_t i = octets.size(); i-- > kTimeAt; time >>= 8) octets[i] = static_cast<uint8_t>(time);
  uuid_.assign(octets.begin(), octets.end());
  return true;
}

const unsigned char* AgentUUID::GetMACAddress() {
  const KW_NETIF_INFO_T* const interface = KWNetifGetDefaultIf();
  return interface != nullptr && interface->physAddrLen >= kNodeLength ? interface->physAddr
                                                                       : nullptr;
}

bool AgentUUID::GetClock(uint64_t& time) {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  time = kUnixEpoch + static_cast<uint64_t>(now.tv_sec) * 10'000'000 + now.tv_nsec / 1000 * 10;
  return true;
}

}  // namespace velmora
