#include "traps/trap_usm.h"

#include <mutex>

#include <velmora/log.h>
#include <velmora/master_agent.h>
#include <velmora/user_store.h>

#include "foundation/ini_file.h"

namespace velmora {
namespace {

constexpr unsigned kDefaultDiscoveryTimeout = 200;

}  // namespace

TrapUSM::TrapUSM()
    : users_(KWGetUserStore()),
      discovery_timeout_(
          master->GetIniFile().ValueOr("TrapDiscoverTimeout", kDefaultDiscoveryTimeout)) {}

snmp::TargetPtr TrapUSM::RetrieveTarget(const snmp::Message& request) const {
  const auto found = requests_.find(request.RequestId());
  if (found == requests_.end()) return nullptr;
  return users_.FindUser(found->second.engine_id, found->second.name);
}

void TrapUSM::UpdateTarget(const snmp::Target& reported, const snmp::Message& request) {
  const std::lock_guard lock(Mutex());
  if (!discovery_ || discovery_->request_id != request.RequestId()) {
    // Unless it is the late answer to a probe, which has no user.
    if (!reported.UserName().empty()) users_.UpdateTarget(reported);
    return;
  }
  discovery_->target->SetEngineId(reported.EngineId());
  discovery_->target->SetEngineBoots(reported.EngineBoots());
  discovery_->target->SetEngineTime(reported.EngineTime());
  discovered_.Set();
}

void TrapUSM::AddLookup(int32_t request_id, const snmp::Message& inform) {
  const vok::IpEndpoint& receiver = inform.Destination();
  const snmp::TargetPtr user = users_.FindUserAt(inform.UserName(), receiver);
  if (!user) {
    KWLog(KW_LOG_DEBUG, "[TRAPS] Could not find remote user %s at %s:%i", inform.UserName().c_str(),
          receiver.address.ToChar().c_str(), receiver.port);
    return;
  }
  const std::lock_guard lock(Mutex());
  requests_.insert_or_assign(request_id, RemoteUser{user->EngineId(), user->UserName()});
}

void TrapUSM::RemoveLookup(int32_t request_id) {
  const std::lock_guard lock(Mutex());
  requests_.erase(request_id);
}

void TrapUSM::AddDiscoverTarget(snmp::Target& target, int32_t request_id) {
  const std::lock_guard lock(Mutex());
  discovery_ = {request_id, &target};
}

void TrapUSM::WaitForDiscover() {
  discovered_.Wait(discovery_timeout_);
  const std::lock_guard lock(Mutex());
  discovered_.Reset();
  discovery_.reset();
}

}  // namespace velmora
