#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include <velmora/snmp/message.h>

#include "platform/runtime/sync.h"
#include "platform/snmp/decoder.h"
#include "platform/snmp/dispatcher.h"
#include "platform/snmp/transmitter.h"

namespace snmp {

/// The notification side of a dispatcher: the messages that wait to be sent, and the requests that
/// wait for an answer.
class Originator {
 public:
  enum class Answer { kAcknowledgement, kUnknown, kDealtWith };

  /// Keeps `wake` set while a message is queued, and for good once it is closed.
  Originator(Transmitter& transmitter, vok::PollEvent& wake)
      : transmitter_(transmitter), wake_(wake) {}

  void SetLookup(TargetLookup& lookup) { lookup_ = &lookup; }

  // For any thread; see Dispatcher.
  void SetQueueLimit(size_t limit);
  bool QueueTrap(MessagePtr trap);
  std::optional<int32_t> QueueRequest(MessagePtr request, Dispatcher::RequestKind kind);
  void Cancel(int32_t request_id);
  /// Refuses all further messages.
  void Close();

  // For the dispatcher's thread alone.

  /// Sends the oldest queued message. False when there is none.
  bool SendNext();
  /// Says what a decoded message is to us. Throws Exception for one that is no answer, or is not
  /// secured as the answer to its request must be.
  Answer Match(Message& reply, const SecuredParts& parts);

 private:
  // Once it is queued, only the dispatcher's thread touches it.
  struct Outgoing {
    MessagePtr message;
    std::optional<Dispatcher::RequestKind> kind;  // Nothing for a trap.
  };
  using OutgoingPtr = std::shared_ptr<Outgoing>;

  void Enqueue(OutgoingPtr outgoing);
  OutgoingPtr Outstanding(int32_t request_id);
  Answer Acknowledge(const Message& request);

  void SendInform(Message& inform, const TargetPtr& user);
  Answer MatchProbe(const Message& probe, const Message& reply);
  Answer MatchV3Inform(Message& inform, Message& reply, const SecuredParts& parts);
  Answer Resynchronize(Message& inform, const Message& report, const Target& user);

  TargetPtr UserOf(const Message& request) const;
  TargetPtr LearnClock(Target target, const Message& request, const Message& reply);

  Transmitter& transmitter_;
  vok::PollEvent& wake_;
  TargetLookup* lookup_ = nullptr;
  std::vector<uint8_t> plaintext_;

  std::mutex mutex_;  // Guards what follows. Nothing is called with it held.
  size_t limit_ = Dispatcher::kDefaultQueueLimit;
  bool closed_ = false;
  std::deque<OutgoingPtr> queue_;
  std::unordered_map<int32_t, OutgoingPtr> outstanding_;
};

}  // namespace snmp
