#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "foundation/agent_uuid.h"
#include "foundation/ini_file.h"

namespace velmora {

/// Who the agent is to its managers: the agent id, and the SNMPv3 engine id, boots and time. All
/// keys are localised to the engine id and replay protection rests on the counter, so an init.cfg
/// that cannot be read at a restart takes neither away.
class EngineIdentity {
 public:
  explicit EngineIdentity(CIniFile& settings);

  /// Takes the id from the settings, or else puts one there.
  void ReadAgentId();
  /// Starts the engine time anew under a higher counter. False when that could not be saved.
  bool CountBoot();
  void BuildEngineId();

  const std::string& AgentId() const { return agent_id_; }
  const std::string& EngineId() const { return engine_id_; }
  uint32_t Boots() const { return boots_; }
  uint32_t Time() const;

 private:
  using Clock = std::chrono::steady_clock;

  CIniFile& settings_;
  AgentUUID uuid_;
  std::string agent_id_;
  std::string engine_id_;
  std::atomic<uint32_t> boots_ = 0;
  std::atomic<Clock::time_point> booted_at_ = Clock::now();
};

}  // namespace velmora
