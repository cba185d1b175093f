#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <velmora/traps.h>

#include "platform/runtime/sync.h"
#include "platform/snmp/dispatcher.h"
#include "traps/tcp_trap_manager.h"
#include "traps/trap_log.h"
#include "traps/trap_usm.h"

namespace velmora {

/// Sends the router's messages: traps at once, and informs until they are answered or given up.
class TrapManager final : private snmp::ReplyHandler, private vok::Task {
 public:
  TrapManager(const snmp::TargetLookup& agent_lookup, ITrapRouter& router);
  ~TrapManager() { Stop(); }

  /// Starts the threads. Throws std::system_error when the system has none to give.
  void Init();
  /// Ends them; the trap table's lock must be free. What is outstanding is not failed over.
  void Stop();

  /// Only queues the message, which names its destination and its community or user.
  void Submit(snmp::MessagePtr message, const TrapTarget& target, const std::string& tag);
  void Remove(const vok::IpEndpoint& endpoint) { tcp_.Remove(endpoint); }
  /// RFC 3414, section 4. Notifications go on meanwhile.
  bool Discover(snmp::Target& target);

 private:
  using Clock = std::chrono::steady_clock;

  struct InformContext {
    snmp::MessagePtr message;
    std::string tag;
    uint32_t retries;  ///< Sends still to come.
    vok::Ticks timeout;
    int32_t request_id = 0;  ///< Of the latest send; an answer to an earlier one does not count.
  };
  using Deadlines = std::multimap<Clock::time_point, InformContext>;

  void SubmitTrap(snmp::MessagePtr trap, const TrapTarget& target, const std::string& tag);
  void GiveUp(const InformContext& inform);

  // These need `mutex_`.
  void PostRequest(InformContext inform);
  /// Forgets one send of an inform everywhere.
  InformContext Cleanup(Deadlines::iterator entry);
  void LogUnknownReply(const snmp::Message& reply) const;

  void OnReply(snmp::Dispatcher& dispatcher, const snmp::Message& reply) override;
  void OnUnknownReply(snmp::Dispatcher& dispatcher, const snmp::Message& reply) override;
  /// The inform thread.
  void Start() override;

  const snmp::TargetLookup& agent_lookup_;
  ITrapRouter& router_;
  const uint32_t queue_limit_;
  TrapUSM lookup_;
  const std::unique_ptr<snmp::Dispatcher> dispatcher_;
  TrapLog log_;
  TCPTrapManager tcp_;
  std::mutex discovery_mutex_;  // One discovery at a time.

  std::mutex mutex_;
  std::condition_variable wake_up_;
  bool running_ = false;
  Deadlines deadlines_;
  std::map<int32_t, Deadlines::iterator> requests_;

  vok::Thread thread_{*this};
};

}  // namespace velmora
