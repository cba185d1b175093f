/*
 * Builds the notifications that announce a start or a termination and hands them to the engine.
 * Both senders fill in a TrapData and pass it to Broadcast, which adds the trap OID, the
 * enterprise and the uptime. A boot trap gets no varbinds here. The terminating one first collects
 * the agent's id, address, host name and physical address under the MIB lock, which is released
 * again before the broadcast starts.
 */
#include "master/boot_traps.h"

#include <algorithm>
#include <string_view>

#include <velmora/master_agent.h>
#include <velmora/netif.h>
#include <velmora/traps.h>

#include "snmp/engine.h"
#include "traps/enterprise.h"

namespace velmora {
namespace {

constexpr char kColdStart[] = ".1.3.6.1.6.3.1.1.5.1";
constexpr char kWarmStart[] = ".1.3.6.1.6.3.1.1.5.2";
constexpr char kAgentTerminating[] = ".1.3.6.1.4.1.48213.0.38";
// Equals the last arc of kAgentTerminating. SendTerminateTrap puts both in one notification, so
// they have to change together.
constexpr uint32_t kAgentTerminatingNumber = 38;

constexpr char kAgentId[] = ".1.3.6.1.4.1.48213.1.1.2.1.0";
constexpr char kAgentAddress[] = ".1.3.6.1.4.1.48213.1.1.2.2.0";
constexpr char kAgentHostName[] = ".1.3.6.1.4.1.48213.1.1.2.3.0";
constexpr char kIfPhysAddress[] = ".1.3.6.1.2.1.2.2.1.6";

snmp::VarBind Octets(const char* name, std::string_view octets) {
  return {snmp::ObjectId(name), {snmp::AsnType::kOctetString, snmp::OctetString(octets)}};
}

const KW_NETIF_INFO_T* FindInterface(const KW_MASTERINFO_T& agent) {
  struct Search {
    const KW_MASTERINFO_T& agent;
    const KW_NETIF_INFO_T* found;
  } search{agent, nullptr};
  KWNetifForEachIf(
      [](KW_NETIF_INFO_T* info, void* arg) {
        auto& [wanted, found] = *static_cast<Search*>(arg);
        // Passing both ends of each range compares the lengths too, so an address of another
        // length is a mismatch and is not read past its end.
        if (std::equal(std::begin(wanted.ipAddress), std::end(wanted.ipAddress), info->ipAddr.data,
                       info->ipAddr.data + info->ipAddr.len)) {
          found = info;
        }
        return found == nullptr ? 1 : 0;
      },
      &search);
  return search.found;
}

// A missing interface still yields a varbind, with empty octets and index 0, so the list keeps its
// four entries. An interface with ifIndex 3 gives the name .1.3.6.1.2.1.2.2.1.6.3.
snmp::VarBind PhysicalAddress(const KW_NETIF_INFO_T* interface) {
  std::string_view octets;
  if (interface != nullptr && interface->physAddr != nullptr) {
    octets = {reinterpret_cast<const char*>(interface->physAddr),
              static_cast<size_t>(interface->physAddrLen)};
  }
  snmp::VarBind varbind = Octets(kIfPhysAddress, octets);
  varbind.name.Append(interface != nullptr ? interface->ifIndex : 0);
  return varbind;
}

/// What lets a manager recognise the agent.
snmp::VarBindList BuildHeartBeatVbl() {
  // Held across the refresh and the reads below, because the shared record is changed under this
  // same lock.
  MibLock lock;
  KWNetifRefreshIpInfo();
  const KW_MASTERINFO_T& info = *master->AgentInfo(true);
  // An interface without an address is not the one of an agent whose name did not resolve.
  const bool resolved = master->GetAddress() != vok::IPADDRANY;
  return {Octets(kAgentId, master->GetAgentId()),
          {snmp::ObjectId(kAgentAddress), snmp::AsnValue(master->GetAddress())},
          Octets(kAgentHostName, info.hostName != nullptr ? info.hostName : ""),
          PhysicalAddress(resolved ? FindInterface(info) : nullptr)};
}

void Broadcast(CSnmpSys& engine, const char* name, TrapData& notification) {
  notification.trapOid.Set(name);
  notification.enterprise = VendorEnterprise();
  notification.timestamp = master->GetUpTime();
  engine.BroadcastTrap(notification);
}

}  // namespace

void SendBootTrap(CSnmpSys& engine, bool warm) {
  TrapData notification(warm ? TrapData::kWarmStart : TrapData::kColdStart);
  Broadcast(engine, warm ? kWarmStart : kColdStart, notification);
}

void SendTerminateTrap(CSnmpSys& engine) {
  TrapData notification(TrapData::kEnterpriseSpecific, kAgentTerminatingNumber);
  notification.varbinds = BuildHeartBeatVbl();
  Broadcast(engine, kAgentTerminating, notification);
}

}  // namespace velmora
