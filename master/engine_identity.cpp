/*
 * Maintains the agent id, the boot counter and the engine time that make up the SNMPv3 identity,
 * and stores the first two in the settings. BuildEngineId derives its result from the agent id, so
 * ReadAgentId has to run before it. The copies in memory outlast one boot and step in when the
 * settings lack a value.
 */
#include "master/engine_identity.h"

#include <algorithm>
#include <string_view>

#include <velmora/log.h>

namespace velmora {
namespace {

constexpr char kAgentIdKey[] = "AgentIdUniqueId";
constexpr char kBootsKey[] = "EngineBoots";

// RFC 3411, SnmpEngineID: enterprise 48213 with the top bit set, then the format "octets".
constexpr std::string_view kEngineIdPrefix("\x80\x00\xBC\x55\x05", 5);
constexpr size_t kEngineIdOctets = 16;

// RFC 3414, 2.2.2: the counter latches here.
constexpr unsigned kMaxBoots = 2147483647;

}  // namespace

// RFC 3414, 2.2: a counter that fell would let messages of an earlier boot be replayed.
EngineIdentity::EngineIdentity(CIniFile& settings) : settings_(settings) {
  settings_.KeepRising(kBootsKey);
}

void EngineIdentity::ReadAgentId() {
  std::string id;
  if (settings_.GetHexValue(kAgentIdKey, id) && !id.empty()) {
    if (id != agent_id_) agent_id_ = id;
    return;
  }
  // An id already in memory is written back rather than replaced, so a new one is made only when
  // there is none at all.
  if (agent_id_.empty()) {
    KWLog(KW_LOG_DEBUG, "Cannot read %s, generating new ID", kAgentIdKey);
    agent_id_ = uuid_.GetUUID();
    KWLog(KW_LOG_DEBUG, "Generated new %s, size %i", kAgentIdKey,
          static_cast<int>(agent_id_.size()));
  }
  settings_.SetHexValue(kAgentIdKey, agent_id_);
  if (!settings_.Save()) KWLog(KW_LOG_WARNING, "[MASTER] Cannot save %s", kAgentIdKey);
}

bool EngineIdentity::CountBoot() {
  unsigned stored = 0;
  if (!settings_.GetValue(kBootsKey, stored)) stored = CIniFile(".boots").ValueOr("Boots", 0u);
  // The higher of the stored and remembered counts wins: 7 stored and 9 remembered give 10.
  // Capping before the addition prevents overflow, so 2147483647 stays as it is.
  const unsigned boots = std::min(std::max<unsigned>(stored, boots_), kMaxBoots - 1) + 1;
  boots_ = boots;
  booted_at_ = Clock::now();

  settings_.SetValue(kBootsKey, boots);
  if (settings_.SaveValue(kBootsKey)) return true;
  KWLog(KW_LOG_WARNING, "[MASTER] Cannot save %s", kBootsKey);
  return false;
}

void EngineIdentity::BuildEngineId() {
  const size_t length = agent_id_.size();
  if (length < kEngineIdOctets) {
    KWLog(KW_LOG_INFO, "agentId has unexpected length %i", static_cast<int>(length));
  }
  engine_id_ = kEngineIdPrefix;
  // A short id is repeated, a longer one is cut, and an empty one gives zeros, so 16 octets always
  // follow the prefix.
  for (size_t i = 0; i < kEngineIdOctets; ++i) {
    engine_id_ += length == 0 ? '\0' : agent_id_[i % length];
  }
}

uint32_t EngineIdentity::Time() const {
  const Clock::time_point since = booted_at_;
  return static_cast<uint32_t>((Clock::now() - since) / std::chrono::seconds(1));
}

}  // namespace velmora
