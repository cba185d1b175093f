#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <velmora/traps.h>

#include "platform/snmp/target_lookup.h"
#include "platform/snmp/watch.h"
#include "traps/notify_table.h"

namespace velmora {

class TrapManager;

/// Chooses the receivers of each notification and builds their messages. As a watch of the stack
/// it also reports requests with a bad community.
///
/// Lock order: the trap table, the trap manager, then the user lookup or the TCP transport.
class CTrapRouter final : public ITrapRouter, public snmp::Watch {
 public:
  /// Starts the sending threads. `agent_lookup` secures SNMPv3 traps; it and the table must outlive
  /// the router. Throws std::system_error when the system has no descriptor or thread to give.
  CTrapRouter(ITrapTable& table, snmp::TargetLookup* agent_lookup);
  /// Sends the UDP traps that are still queued, and gives those for TCP a moment.
  ~CTrapRouter() override;

  bool AuthTraps() const override { return auth_traps_; }
  void SetAuthTraps(bool enabled) override { auth_traps_ = enabled; }
  void SetAgentAddr(uint32_t address) override { agent_addr_ = address; }
  bool Broadcast(TrapData& notification) override;
  bool Send(TrapData& notification, const std::string& name) override;
  bool Discover(snmp::Target* target) override;
  void Failover(const snmp::Message& message, const std::string& tag) override;
  void Remove(const vok::IpEndpoint& endpoint) override;
  INotifyTable* NotifyTable() override { return &notify_table_; }

  void OnExcept(const snmp::Message& message, const snmp::Exception& exception) override;

  static const vok::IpAddr& LastBadIp() { return last_bad_ip_; }

 private:
  void SubmitTrap(const TrapTarget& target, const TrapData& notification, snmp::PduType type,
                  const std::string& tag);
  void Submit(snmp::MessagePtr message, const TrapTarget& target, const std::string& tag);

  static inline vok::IpAddr last_bad_ip_;

  std::atomic<bool> auth_traps_ = false;
  const bool extended_auth_traps_;
  std::atomic<uint32_t> agent_addr_ = 0;
  velmora::NotifyTable notify_table_;
  ITrapTable& table_;
  std::unique_ptr<TrapManager> manager_;
};

}  // namespace velmora
