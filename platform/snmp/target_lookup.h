#pragma once

#include <velmora/snmp/message.h>
#include <velmora/snmp/target.h>

#include "platform/runtime/sync.h"

namespace snmp {

/// Where a dispatcher finds its SNMPv3 users. No lock of the dispatcher is held in either call.
///
/// On the agent's side the mutex is not taken, and the two calls run side by side:
///  - RetrieveTarget, on the dispatcher's thread, is asked about each request that names the
///    agent's engine id. It goes by UserName() and EngineId(), and gives the user with the engine's
///    boots and time of this moment. For the empty name, whatever the engine id, it gives the
///    discovery user: that is where the stack learns the agent's engine id, and the boots and
///    time for Reports that are not authenticated.
///  - UpdateTarget, on the thread that posts a reply, says that the reply has been secured and is
///    about to leave: the moment to change the user's keys.
///
/// On the notification side both run on the dispatcher's thread with the mutex held, and `message`
/// is the request that was sent, so they can go by its RequestId():
///  - RetrieveTarget is asked before an inform is sent and again when its answer arrives. It is
///    not asked about a discovery probe.
///  - UpdateTarget hands over a copy of the user with the boots and time that the remote engine
///    has shown; for a probe, a target that has nothing but those and the engine id.
class TargetLookup {
 public:
  virtual ~TargetLookup() = default;

  /// Null when there is no acceptable user.
  virtual TargetPtr RetrieveTarget(const Message& message) const = 0;
  virtual void UpdateTarget(const Target& target, const Message& message) = 0;

  /// Recursive. A sender holds it from before Dispatcher::SendRequest until it has filed the
  /// request id, so that the lookup is never asked about a request that it does not know yet.
  vok::Mutex& Mutex() const { return mutex_; }

  /// Gives a trap the local user that its UserName() and EngineId() name. Without such a user the
  /// result is false, and the trap will not encode.
  bool Secure(Message& message) const {
    message.SetUser(RetrieveTarget(message));
    return message.User() != nullptr;
  }

 private:
  mutable vok::Mutex mutex_;
};

}  // namespace snmp
