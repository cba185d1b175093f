#include "traps/trap_router.h"

#include <optional>
#include <span>
#include <utility>

#include <velmora/log.h>
#include <velmora/master_agent.h>
#include <velmora/mib.h>
#include <velmora/vacm.h>

#include "foundation/ini_file.h"
#include "platform/runtime/text.h"
#include "platform/snmp/encoder.h"
#include "traps/enterprise.h"
#include "traps/trap_manager.h"

namespace velmora {
namespace {

using snmp::PduType;
using snmp::Version;

constexpr char LAST_BAD_IP[] = ".1.3.6.1.4.1.48213.1.1.4.1.0";
constexpr char kExtendedAuthTrap[] = ".1.3.6.1.4.1.48213.0.55";
constexpr uint32_t kExtendedAuthSpecific = 55;
constexpr char kAuthenticationFailure[] = ".1.3.6.1.6.3.1.1.5.5";
constexpr char kSnmpTraps[] = ".1.3.6.1.6.3.1.1.5";

/// The version of a target's messages, when they are not SNMPv1 traps.
Version NotificationVersion(const TrapTarget& target) {
  return target.EffectiveVersion() == Version::kV3 ? Version::kV3 : Version::kV2c;
}

snmp::ObjectId EnterpriseTrapOid(snmp::ObjectId enterprise, uint32_t specific) {
  enterprise.Append(0);
  enterprise.Append(specific);
  return enterprise;
}

/// RFC 3584, section 3.1.
snmp::ObjectId TrapOidOf(const snmp::V1TrapHeader& trap) {
  const auto generic = static_cast<uint32_t>(trap.generic);
  if (generic >= TrapData::kEnterpriseSpecific) {
    return EnterpriseTrapOid(trap.enterprise, trap.specific);
  }
  snmp::ObjectId oid(kSnmpTraps);
  oid.Append(generic + 1);
  return oid;
}

/// The identifier of the notification that a message carries.
snmp::ObjectId NotificationOid(const snmp::Message& message) {
  if (message.Type() == PduType::kV1Trap) return TrapOidOf(message.V1Trap());
  const snmp::VarBindList& varbinds = message.VarBinds();
  constexpr size_t kTrapOid = 1;  // After sysUpTime.0 (RFC 3416, 4.2.6).
  if (varbinds.size() <= kTrapOid || varbinds[kTrapOid].value.Type() != snmp::AsnType::kObjectId) {
    return {};
  }
  return varbinds[kTrapOid].value.Oid();
}

/// What the message would take on the wire, however large.
size_t WireSize(const snmp::Message& message) {
  size_t varbind_bytes = 0;
  for (const snmp::VarBind& varbind : message.VarBinds()) {
    varbind_bytes += snmp::EncodedSize(varbind);
  }
  return snmp::ResponseSize(message, varbind_bytes);
}

bool IsNotification(PduType type) {
  return type == PduType::kV1Trap || type == PduType::kV2Trap || type == PduType::kInform;
}

/// The varbinds that the sender gave, without the sysUpTime.0 and snmpTrapOID.0 before them.
std::span<const snmp::VarBind> SendersVarBinds(const snmp::Message& message) {
  constexpr size_t kLeading = 2;
  const std::span<const snmp::VarBind> all = message.VarBinds();
  return message.Type() == PduType::kV1Trap || all.size() < kLeading ? all : all.subspan(kLeading);
}

/// The same notification in the target's version, and rid of the first target's security.
snmp::MessagePtr CopyFor(const TrapTarget& target, const snmp::Message& failed) {
  auto copy = std::make_unique<snmp::Message>(failed);
  copy->SetCommunity({});
  copy->SetUser(nullptr);
  copy->V3() = {};
  if (failed.Type() != PduType::kV1Trap) {
    copy->SetVersion(NotificationVersion(target));
  } else if (target.EffectiveVersion() != Version::kV1) {
    copy->InitNotification(NotificationVersion(target), PduType::kV2Trap,
                           TrapOidOf(failed.V1Trap()), failed.V1Trap().timestamp,
                           failed.VarBinds());
  }
  return copy;
}

/// Whether the target may see every varbind. Only SNMPv3 has a notify view.
bool TestVACM(const TrapTarget& target, std::span<const snmp::VarBind> varbinds) {
  if (target.EffectiveVersion() != Version::kV3) return true;
  KW_QUERY_CONTEXT_T context{};
  context.securityName = target.params->securityName.data();
  context.securityModel = static_cast<int>(target.params->securityModel);
  context.securityLevel = static_cast<int>(target.params->securityLevel);
  for (const snmp::VarBind& varbind : varbinds) {
    if (vacm::AccessAllowed(context, vacm::kNotify, varbind.name) != vacm::kAccessAllowed) {
      KWLog(KW_LOG_DEBUG,
            "[TRAPS] Varbind %s failed VACM access test - trap will not be sent to %s",
            varbind.name.Text().c_str(), target.address.ToChar().c_str());
      return false;
    }
  }
  return true;
}

/// Only one trailing digit is read, so a chain ends at its tenth tag.
std::optional<std::string> NextFailoverTag(const std::string& tag) {
  std::string base = tag;
  int number = 1;
  if (const size_t marker = tag.find(FAIL_STR); marker != std::string::npos) {
    if (!kwrt::IsDigit(tag.back()) || tag[tag.size() - 2] != '.') return std::nullopt;
    number = tag.back() - '0' + 1;
    base.resize(marker == 0 ? 0 : marker - 1);
  }
  return kwrt::Format("%s.%s.%i", base.c_str(), FAIL_STR, number);
}

TrapData AgentNotification(const char* trap_oid, uint32_t generic, uint32_t specific) {
  TrapData notification(generic, specific);
  notification.trapOid.Set(trap_oid);
  notification.enterprise = VendorEnterprise();
  notification.timestamp = master->GetUpTime();
  return notification;
}

}  // namespace

CTrapRouter::CTrapRouter(ITrapTable& table, snmp::TargetLookup* agent_lookup)
    : Watch(Scope::kExceptionsOnly),
      extended_auth_traps_(master->GetIniFile().ValueOr("ExtendedAuthTraps", false)),
      table_(table),
      manager_(std::make_unique<TrapManager>(*agent_lookup, *this)) {
  manager_->Init();
}

// The manager's threads call Failover, so they end while this object is still whole.
CTrapRouter::~CTrapRouter() { manager_->Stop(); }

bool CTrapRouter::Send(TrapData& notification, const std::string& name) {
  notification.agentAddr = agent_addr_;
  const TrapTableLock lock(table_);

  TrapTargetList targets;
  const NotifyData* entry = notify_table_.Find(name);
  if (entry && !table_.GetTargets(entry->tag, targets)) {
    KWLog(KW_LOG_DEBUG, "[TRAPS] Could not find any trap target with a tag of %s",
          entry->tag.c_str());
  } else if (entry) {
    const PduType type = entry->type == NotifyData::kInform ? PduType::kInform : PduType::kV2Trap;
    for (const TrapTarget* target : targets) {
      if (TestVACM(*target, notification.varbinds)) {
        SubmitTrap(*target, notification, type, entry->tag);
      }
    }
  }

  TrapTargetList destinations;
  table_.GetRmonTargets(name, destinations);
  for (const TrapTarget* destination : destinations) {
    SubmitTrap(*destination, notification, PduType::kV2Trap, {});
  }
  return !targets.empty() || !destinations.empty();
}

bool CTrapRouter::Broadcast(TrapData& notification) {
  notification.agentAddr = agent_addr_;
  const TrapTableLock lock(table_);

  TrapTargetList targets;
  if (!table_.GetAllTargets(targets)) {
    KWLog(KW_LOG_DEBUG, "[TRAPS] Could not find any trap targets");
    return false;
  }
  for (const TrapTarget* target : targets) SubmitTrap(*target, notification, PduType::kV2Trap, {});
  return true;
}

void CTrapRouter::Failover(const snmp::Message& message, const std::string& tag) {
  const std::optional<std::string> next_tag = NextFailoverTag(tag);
  if (!next_tag) {
    KWLog(KW_LOG_DEBUG, "[TRAPS] Could not determine next failover target for %s", tag.c_str());
    return;
  }

  const TrapTableLock lock(table_);
  TrapTargetList targets;
  if (!table_.GetTargets(*next_tag, targets)) return;
  KWLog(KW_LOG_DEBUG, "[TRAPS] Could not send to %s:%i (tag %s), failing over to tag %s",
        message.Destination().address.ToChar().c_str(), message.Destination().port, tag.c_str(),
        next_tag->c_str());
  for (const TrapTarget* target : targets) {
    if (TestVACM(*target, SendersVarBinds(message))) {
      Submit(CopyFor(*target, message), *target, *next_tag);
    }
  }
}

void CTrapRouter::SubmitTrap(const TrapTarget& target, const TrapData& notification, PduType type,
                             const std::string& tag) {
  auto message = std::make_unique<snmp::Message>();
  if (target.EffectiveVersion() == Version::kV1) {
    message->InitV1Trap({notification.enterprise, vok::IpAddr(notification.agentAddr),
                         static_cast<int32_t>(notification.generic),
                         static_cast<int32_t>(notification.specific), notification.timestamp},
                        notification.varbinds);
  } else {
    message->InitNotification(
        NotificationVersion(target), type,
        notification.trapOid.Empty()
            ? EnterpriseTrapOid(notification.enterprise, notification.specific)
            : notification.trapOid,
        notification.timestamp, notification.varbinds);
  }
  Submit(std::move(message), target, tag);
}

void CTrapRouter::Submit(snmp::MessagePtr message, const TrapTarget& target,
                         const std::string& tag) {
  message->SetDestination(target.Endpoint());
  if (message->GetVersion() != Version::kV3) {
    message->SetCommunity(target.params ? target.params->securityName : target.community);
  } else if (target.params) {
    message->V3().securityLevel = target.params->securityLevel;
    message->SetUserName(target.params->securityName);
  } else {
    KWLog(KW_LOG_DEBUG, "[TRAPS] Trap destination %u has no SNMPv3 user - trap will not be sent",
          target.index);
    return;
  }
  manager_->Submit(std::move(message), target, tag);
}

bool CTrapRouter::Discover(snmp::Target* target) { return target && manager_->Discover(*target); }

void CTrapRouter::Remove(const vok::IpEndpoint& endpoint) { manager_->Remove(endpoint); }

void CTrapRouter::OnExcept(const snmp::Message& message, const snmp::Exception& exception) {
  // The dispatcher and the TCP transport drop what does not fit, and tell only the watches.
  if (exception.Code() == snmp::Exception::kBufferOverflow && IsNotification(message.Type())) {
    KWLog(KW_LOG_WARNING,
          "[TRAPS] Notification %s is %u bytes, larger than SnmpPduSize %u - it will not be sent "
          "to %s:%i",
          NotificationOid(message).Text().c_str(), static_cast<unsigned>(WireSize(message)),
          snmp::Message::MaxMessageSize(), message.Destination().address.ToChar().c_str(),
          message.Destination().port);
    return;
  }
  if (exception.Code() != snmp::Exception::kBadCommunityName &&
      exception.Code() != snmp::Exception::kBadCommunityUse) {
    return;
  }

  const TrapTableLock lock(table_);
  last_bad_ip_ = message.Source().address;
  if (extended_auth_traps_) {
    TrapData notification =
        AgentNotification(kExtendedAuthTrap, TrapData::kEnterpriseSpecific, kExtendedAuthSpecific);
    notification.varbinds.push_back({snmp::ObjectId(LAST_BAD_IP), snmp::AsnValue(last_bad_ip_)});
    Broadcast(notification);
  } else if (auth_traps_) {
    TrapData notification =
        AgentNotification(kAuthenticationFailure, TrapData::kAuthenticationFailure, 0);
    Broadcast(notification);
  }
}

}  // namespace velmora

const vok::IpAddr* KWGetLastBadIP() { return &velmora::CTrapRouter::LastBadIp(); }
