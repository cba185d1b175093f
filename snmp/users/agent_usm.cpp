#include "snmp/users/agent_usm.h"

#include <velmora/master_agent.h>

namespace velmora {

snmp::TargetPtr AgentUSM::RetrieveTarget(const snmp::Message& message) const {
  const std::string& engine_id = master->GetEngineId();
  const std::string& name = message.UserName();
  // The discovery user's boots and time stay 0. A manager learns the real ones from the
  // authenticated time-window Report (RFC 3414, 4).
  if (name.empty()) return store_.FindUser(engine_id, name);
  if (message.EngineId() != engine_id) return nullptr;

  snmp::TargetPtr user = store_.FindUser(engine_id, name);
  const uint32_t boots = master->GetEngineBoots();
  const uint32_t time = master->GetEngineTime();
  if (user && (user->EngineBoots() != boots || user->EngineTime() != time)) {
    user = store_.Change(engine_id, name, [&](snmp::Target& changed) {
      changed.SetEngineBoots(boots);
      changed.SetEngineTime(time);
    });
  }
  return user && user->Attributes().enabled ? user : nullptr;
}

void AgentUSM::UpdateTarget(const snmp::Target& target, const snmp::Message& /*message*/) {
  store_.ApplyKeyChange(target.EngineId(), target.UserName());
}

}  // namespace velmora
