/*
 * Sends traps, informs and discovery probes, and matches what comes back to the requests among
 * them. Any thread may queue a message; a request is also entered in outstanding_ under a random
 * id. The dispatcher's thread takes messages off the queue in SendNext and passes decoded replies
 * to Match, which finds the request by that id. From there a reply may acknowledge the request,
 * teach an engine's id or clock, or make an inform go out a second time.
 */
#include "platform/snmp/originator.h"

#include "platform/snmp/counting.h"
#include "platform/snmp/request_id.h"
#include "platform/snmp/stack_interface.h"
#include "platform/snmp/usm.h"

namespace snmp {
namespace {

using RequestKind = Dispatcher::RequestKind;

// RFC 3411, SnmpEngineID.
constexpr size_t kMinEngineIdSize = 5;
constexpr size_t kMaxEngineIdSize = 32;

// A request goes out with its request id as its message id, and with this bit the second time.
constexpr int32_t kResent = kRequestIdMask + 1;

// RFC 3414, 4.
void StripForDiscovery(Message& probe) {
  probe.SetVersion(Version::kV3);
  probe.SetUser(nullptr);
  probe.V3() = {};
}

bool IsAnswer(PduType type) { return type == PduType::kResponse || type == PduType::kReport; }

// Boots weigh first, and time only between equal boots: boots 3, time 10 is later than boots 2,
// time 900.
bool IsLater(const V3Header& header, const Target& user) {
  return std::pair(header.engineBoots, header.engineTime) >
         std::pair(user.EngineBoots(), user.EngineTime());
}

}  // namespace

void Originator::SetQueueLimit(size_t limit) {
  std::lock_guard lock(mutex_);
  limit_ = limit;
}

// The caller holds mutex_, so that wake_ and the state of the queue change together.
void Originator::Enqueue(OutgoingPtr outgoing) {
  if (queue_.empty()) wake_.Set();
  queue_.push_back(std::move(outgoing));
}

bool Originator::QueueTrap(MessagePtr trap) {
  transmitter_.Stamp(*trap, false);
  auto outgoing = std::make_shared<Outgoing>(Outgoing{std::move(trap)});
  std::lock_guard lock(mutex_);
  if (closed_ || queue_.size() >= limit_) return false;
  Enqueue(std::move(outgoing));
  return true;
}

std::optional<int32_t> Originator::QueueRequest(MessagePtr request, RequestKind kind) {
  Message& message = *request;
  // Stripping comes first, as it would wipe V3 fields set by the stamp.
  if (kind == RequestKind::kDiscovery) StripForDiscovery(message);
  transmitter_.Stamp(message, true);
  auto outgoing = std::make_shared<Outgoing>(Outgoing{std::move(request), kind});

  std::lock_guard lock(mutex_);
  if (closed_ || queue_.size() >= limit_) return std::nullopt;
  // Informs that nobody answers must not keep the operator from adding the user that they lack.
  if (kind == RequestKind::kInform && outstanding_.size() >= limit_) return std::nullopt;
  int32_t id = 0;
  // An id that is still awaited is refused by try_emplace, and another is drawn. The entry is
  // visible to Outstanding only after the lock is released, when the message bears its ids.
  do {
    id = RandomRequestId();
  } while (!outstanding_.try_emplace(id, outgoing).second);
  message.SetRequestId(id);
  message.V3().msgId = id;
  Enqueue(std::move(outgoing));
  return id;
}

// Ends only the wait for an answer: a message still in the queue is sent all the same. An unknown
// id is ignored.
void Originator::Cancel(int32_t request_id) {
  std::lock_guard lock(mutex_);
  outstanding_.erase(request_id);
}

void Originator::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  wake_.Set();
}

Originator::OutgoingPtr Originator::Outstanding(int32_t request_id) {
  std::lock_guard lock(mutex_);
  const auto found = outstanding_.find(request_id);
  // The shared pointer keeps the request alive for the dispatcher's thread if another thread
  // cancels it meanwhile.
  return found == outstanding_.end() ? nullptr : found->second;
}

bool Originator::SendNext() {
  OutgoingPtr next;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return false;
    next = std::move(queue_.front());
    queue_.pop_front();
    // After Close the event stays set, even with an empty queue.
    if (queue_.empty() && !closed_) wake_.Reset();
  }
  Message& message = *next->message;
  if (next->kind == RequestKind::kInform && message.GetVersion() == Version::kV3) {
    // The user is looked up now and not when the inform was queued, so one added in the meantime
    // is found.
    SendInform(message, UserOf(message));
  } else {
    transmitter_.Send(message);
  }
  return true;
}

void Originator::SendInform(Message& inform, const TargetPtr& user) {
  if (!user || !user->Attributes().enabled) {
    // The request stays in outstanding_, so its id remains taken until it is cancelled.
    StackInterface::Instance().GetWatches().OnExcept(inform, Exception(Exception::kUnknownUser));
    return;
  }
  inform.SetUser(user);
  inform.V3().engineTime = user->EstimatedEngineTime();
  transmitter_.Send(inform);
}

Originator::Answer Originator::Match(Message& reply, const SecuredParts& parts) {
  const bool v3 = reply.GetVersion() == Version::kV3;
  const bool encrypted = reply.Type() == PduType::kNone;
  if (!encrypted && !IsAnswer(reply.Type())) throw Exception(Exception::kUnknownPduHandler);

  // The mask removes kResent, so answers to either sending find the same entry.
  const int32_t id = v3 ? reply.V3().msgId & kRequestIdMask : reply.RequestId();
  const OutgoingPtr outgoing = Outstanding(id);
  // The whole message id must agree with the latest sending. For id 5, a resent inform expects 5 +
  // 2^30 = 1073741829, and a late answer with message id 5 is unknown.
  if (!outgoing || (v3 && reply.V3().msgId != outgoing->message->V3().msgId)) {
    if (encrypted) reply.SetRequestId(id);
    return Answer::kUnknown;
  }
  Message& request = *outgoing->message;
  if (reply.GetVersion() != request.GetVersion()) throw Exception(Exception::kBadSecurityModel);
  if (outgoing->kind == RequestKind::kDiscovery) return MatchProbe(request, reply);
  if (v3) return MatchV3Inform(request, reply, parts);
  CountIncoming(reply);
  return reply.Type() == PduType::kResponse ? Acknowledge(request) : Answer::kUnknown;
}

Originator::Answer Originator::Acknowledge(const Message& request) {
  Cancel(request.RequestId());
  return Answer::kAcknowledgement;
}

Originator::Answer Originator::MatchProbe(const Message& probe, const Message& reply) {
  const size_t id_size = reply.EngineId().size();
  if (reply.Type() != PduType::kReport || id_size < kMinEngineIdSize ||
      id_size > kMaxEngineIdSize) {
    throw Exception(Exception::kUnknownEngineId);
  }
  // Reached only with a fitting engine id, so a bad answer leaves the probe waiting for a better
  // one.
  Cancel(probe.RequestId());
  Target engine(probe.Destination().address, probe.Destination().port);
  engine.SetEngineId(reply.EngineId());
  LearnClock(std::move(engine), probe, reply);
  return Answer::kDealtWith;
}

Originator::Answer Originator::MatchV3Inform(Message& inform, Message& reply,
                                             const SecuredParts& parts) {
  const SecLevel level = reply.V3().securityLevel;
  // Anyone could have sent it, so it changes nothing.
  if (reply.Type() == PduType::kReport && level == SecLevel::kNoAuthNoPriv) return Answer::kUnknown;

  const TargetPtr user = UserOf(inform);
  // This must precede all use of the content. The PDU type and request id of an encrypted reply
  // can be read only after the decryption below.
  Authenticate(reply, parts, user);
  if (level == SecLevel::kAuthPriv) {
    DecryptPdu(reply, parts, *user, plaintext_);
    StackInterface::Instance().GetWatches().OnDecode(reply);
  }
  // Tested before the time window, because such a Report may bear a clock that the window would
  // refuse.
  if (IsTimeWindowReport(reply)) return Resynchronize(inform, reply, *user);
  if (reply.Type() != PduType::kResponse || reply.RequestId() != inform.RequestId()) {
    return Answer::kUnknown;
  }

  // An answer may not be less secured than its inform, nor more.
  if (level != inform.V3().securityLevel) throw Exception(Exception::kUnsupportedSecLevel);
  if (level != SecLevel::kNoAuthNoPriv) {
    if (!InRemoteTimeWindow(reply.V3(), *user)) throw Exception(Exception::kNotInTimeWindow);
    // Here the clock only moves forward; an older reply within the window is accepted but teaches
    // nothing.
    if (IsLater(reply.V3(), *user)) LearnClock(*user, inform, reply);
  }
  CountIncoming(reply);
  return Acknowledge(inform);
}

// The Report is authenticated and bears a message id that we have only just made up, so it is no
// replay. Its clock is therefore taken even when it is behind ours, as it is for a receiver that
// has lost its boots counter.
Originator::Answer Originator::Resynchronize(Message& inform, const Message& report,
                                             const Target& user) {
  const TargetPtr synchronized = LearnClock(user, inform, report);
  // The bit is set from the first resend on, so a second such Report updates the clock but cannot
  // start a loop.
  if (inform.V3().msgId & kResent) return Answer::kUnknown;
  // Only the message id changes. The request id, the key in outstanding_, stays.
  inform.V3().msgId |= kResent;
  SendInform(inform, synchronized);
  return Answer::kDealtWith;
}

TargetPtr Originator::UserOf(const Message& request) const {
  if (!lookup_) return nullptr;
  std::lock_guard lock(lookup_->Mutex());
  return lookup_->RetrieveTarget(request);
}

// Works on its own copy, since other holders of the shared target must not see it change. The
// result carries the new clock even without a lookup.
TargetPtr Originator::LearnClock(Target target, const Message& request, const Message& reply) {
  target.SetEngineBoots(reply.V3().engineBoots);
  target.SetEngineTime(reply.V3().engineTime);
  if (lookup_) {
    std::lock_guard lock(lookup_->Mutex());
    lookup_->UpdateTarget(target, request);
  }
  return std::make_shared<const Target>(std::move(target));
}

}  // namespace snmp
