#include "traps/trap_manager.h"

#include <optional>
#include <system_error>
#include <utility>

#include <velmora/log.h>
#include <velmora/master_agent.h>

#include "foundation/ini_file.h"

namespace velmora {
namespace {

using RequestKind = snmp::Dispatcher::RequestKind;

uint32_t ReadQueueLimit() {
  unsigned limit = snmp::Dispatcher::kDefaultQueueLimit;
  if (master->GetIniFile().GetValue("NotificationQueueLimit", limit)) {
    KWLog(KW_LOG_INFO, "Notification queue limit is set at %i", static_cast<int>(limit));
  }
  return limit;
}

std::unique_ptr<snmp::Dispatcher> OpenDispatcher() {
  const unsigned size = snmp::Message::MaxMessageSize();
  auto dispatcher = snmp::Dispatcher::Create(snmp::Dispatcher::Type::kNotification, size, size);
  if (master->IsSnmpDisabled()) {
    KWLog(KW_LOG_INFO, "SNMP Disabled: TRAPS and INFORMS will not be sent");
  } else if (!dispatcher->Open({vok::IPADDRANY, 0})) {
    KWLog(KW_LOG_WARNING, "Could not bind to trap port - TRAPS and INFORMS will not be sent");
  }
  return dispatcher;
}

snmp::MessagePtr DiscoveryProbe(const vok::IpEndpoint& destination) {
  auto probe = std::make_unique<snmp::Message>();
  probe->SetDestination(destination);
  probe->SetVersion(snmp::Version::kV3);
  probe->SetType(snmp::PduType::kInform);
  probe->AddVarBind({snmp::ObjectId{0, 0}, snmp::AsnValue(snmp::AsnType::kNull)});
  return probe;
}

}  // namespace

TrapManager::TrapManager(const snmp::TargetLookup& agent_lookup, ITrapRouter& router)
    : agent_lookup_(agent_lookup),
      router_(router),
      queue_limit_(ReadQueueLimit()),
      dispatcher_(OpenDispatcher()),
      tcp_(queue_limit_, router) {
  dispatcher_->SetTargetLookup(lookup_);
  dispatcher_->SetReplyHandler(*this);
  dispatcher_->SetQueueLimit(queue_limit_);
}

void TrapManager::Init() {
  running_ = true;
  if (!tcp_.Start() || !thread_.Start() || !dispatcher_->Start()) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            "notification threads");
  }
}

void TrapManager::Stop() {
  {
    const std::lock_guard lock(mutex_);
    running_ = false;
  }
  wake_up_.notify_one();
  thread_.Stop();
  tcp_.Stop();
  dispatcher_->Stop();
}

void TrapManager::Submit(snmp::MessagePtr message, const TrapTarget& target,
                         const std::string& tag) {
  log_.Write(*message);
  if (message->Type() != snmp::PduType::kInform) {
    SubmitTrap(std::move(message), target, tag);
    return;
  }
  // The receiver is the authoritative engine of an inform, but the context is still ours.
  if (message->GetVersion() == snmp::Version::kV3) {
    message->V3().contextEngineId = master->GetEngineId();
  }
  const std::lock_guard lock(mutex_);
  PostRequest({std::move(message), tag, target.retries, vok::Ticks(target.timeout)});
}

void TrapManager::SubmitTrap(snmp::MessagePtr trap, const TrapTarget& target,
                             const std::string& tag) {
  // The agent is the authoritative engine of its traps (RFC 3414, 1.5.1).
  if (trap->GetVersion() == snmp::Version::kV3) {
    trap->V3().msgId = trap->RequestId();
    trap->SetEngineId(master->GetEngineId());
    if (!agent_lookup_.Secure(*trap)) {
      KWLog(KW_LOG_DEBUG, "[TRAPS] Could not find local user %s - trap will not be sent to %s",
            trap->UserName().c_str(), target.address.ToChar().c_str());
      return;
    }
  }
  if (target.UsesTcp()) {
    tcp_.Submit(std::move(trap), target, tag);
  } else if (!dispatcher_->Send(std::move(trap))) {
    KWLog(KW_LOG_DEBUG, "Unable to submit TRAP - queue length exceeded");
  }
}

void TrapManager::PostRequest(InformContext inform) {
  const std::lock_guard lookup_lock(lookup_.Mutex());
  const std::optional<int32_t> request_id = dispatcher_->SendRequest(
      std::make_unique<snmp::Message>(*inform.message), RequestKind::kInform);
  if (!request_id) {
    KWLog(KW_LOG_DEBUG, "Unable to submit INFORM - queue length exceeded");
    return;
  }
  if (inform.message->GetVersion() == snmp::Version::kV3) {
    lookup_.AddLookup(*request_id, *inform.message);
  }

  inform.request_id = *request_id;
  const Clock::time_point deadline = Clock::now() + inform.timeout;
  const auto entry = deadlines_.emplace(deadline, std::move(inform));
  requests_.emplace(*request_id, entry);
  if (entry == deadlines_.begin()) wake_up_.notify_one();
}

TrapManager::InformContext TrapManager::Cleanup(Deadlines::iterator entry) {
  InformContext inform = std::move(entry->second);
  dispatcher_->Cancel(inform.request_id);
  deadlines_.erase(entry);
  requests_.erase(inform.request_id);
  lookup_.RemoveLookup(inform.request_id);
  return inform;
}

void TrapManager::Start() {
  std::unique_lock lock(mutex_);
  while (running_) {
    if (deadlines_.empty()) {
      wake_up_.wait(lock);
      continue;
    }
    // A copy, because a reply may erase the entry during the wait.
    const Clock::time_point deadline = deadlines_.begin()->first;
    if (Clock::now() < deadline) {
      wake_up_.wait_until(lock, deadline);
      continue;
    }

    InformContext inform = Cleanup(deadlines_.begin());
    if (inform.retries > 0) {
      --inform.retries;
      PostRequest(std::move(inform));
    } else {
      lock.unlock();
      GiveUp(inform);
      lock.lock();
    }
  }
}

void TrapManager::GiveUp(const InformContext& inform) {
  router_.Failover(*inform.message, inform.tag);
  KWLog(KW_LOG_INFO, "Did not receive reply from INFORM PDU %i to %s, giving up", inform.request_id,
        inform.message->Destination().address.ToChar().c_str());
}

void TrapManager::OnReply(snmp::Dispatcher&, const snmp::Message& reply) {
  const std::lock_guard lock(mutex_);
  if (const auto request = requests_.find(reply.RequestId()); request != requests_.end()) {
    Cleanup(request->second);
  } else {
    LogUnknownReply(reply);
  }
}

void TrapManager::OnUnknownReply(snmp::Dispatcher&, const snmp::Message& reply) {
  const std::lock_guard lock(mutex_);
  LogUnknownReply(reply);
}

void TrapManager::LogUnknownReply(const snmp::Message& reply) const {
  if (!running_) return;
  KWLog(KW_LOG_INFO,
        "Received unknown INFORM reply %i from %s (type=%i, traplist size=%i, reqidlist size=%i)",
        reply.RequestId(), reply.Source().address.ToChar().c_str(), static_cast<int>(reply.Type()),
        static_cast<int>(deadlines_.size()), static_cast<int>(requests_.size()));
}

bool TrapManager::Discover(snmp::Target& target) {
  const std::lock_guard discovery_lock(discovery_mutex_);
  KWLog(KW_LOG_DEBUG, "Doing remote discovery of target %s",
        target.Endpoint().address.ToChar().c_str());

  std::unique_lock lookup_lock(lookup_.Mutex());
  const std::optional<int32_t> request_id =
      dispatcher_->SendRequest(DiscoveryProbe(target.Endpoint()), RequestKind::kDiscovery);
  if (!request_id) return false;
  lookup_.AddDiscoverTarget(target, *request_id);
  lookup_lock.unlock();

  lookup_.WaitForDiscover();
  dispatcher_->Cancel(*request_id);
  return !target.EngineId().empty();
}

}  // namespace velmora
