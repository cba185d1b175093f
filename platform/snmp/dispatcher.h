#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include <velmora/address.h>
#include <velmora/snmp/message.h>

#include "platform/runtime/byte_reader.h"
#include "platform/snmp/target_lookup.h"

namespace snmp {

class Dispatcher;

/// The handlers are called on the dispatcher's thread, with no lock of the stack or lookup held.
class RequestHandler {
 public:
  /// A Get, GetNext, GetBulk or Set from an allowed host other than 0.0.0.0; in SNMPv3, verified
  /// for a local user. The handler answers with PostReply, or just lets the request go.
  virtual void AddRequest(Dispatcher& dispatcher, MessagePtr request) = 0;

 protected:
  ~RequestHandler() = default;
};

class ReplyHandler {
 public:
  /// The Response to an outstanding inform, secured as the inform was. It ends the request.
  virtual void OnReply(Dispatcher& dispatcher, const Message& reply) = 0;
  /// An answer that acknowledges nothing, whatever its request id says: a Response to a request
  /// that has ended or never was, or a Report that the dispatcher could do nothing about.
  virtual void OnUnknownReply(Dispatcher& dispatcher, const Message& reply) = 0;

 protected:
  ~ReplyHandler() = default;
};

/// Moves messages between UDP endpoints and the handlers, on a thread of its own that sleeps while
/// there is nothing to do. Set the handlers and the lookup before Start; they must outlive Stop.
/// Any thread may call the rest. A message that is handed in is gone, also when it is refused.
class Dispatcher {
 public:
  enum class Type { kNotification = 0, kAgent = 1 };
  enum class RequestKind { kInform = 0, kDiscovery = 1 };

  static constexpr size_t kDefaultQueueLimit = 1000;

  /// Larger messages are neither accepted nor sent. Throws std::system_error when the process is
  /// out of descriptors.
  static std::unique_ptr<Dispatcher> Create(Type type, unsigned max_in, unsigned max_out);

  /// Stops first.
  virtual ~Dispatcher() = default;

  virtual void SetRequestHandler(RequestHandler& handler) = 0;
  virtual void SetReplyHandler(ReplyHandler& handler) = 0;
  virtual void SetTargetLookup(TargetLookup& lookup) = 0;
  /// Bounds the messages that wait to be sent and, apart from them, the outstanding informs.
  virtual void SetQueueLimit(size_t limit) = 0;

  /// True when bound. Port 0 is any free port.
  virtual bool Open(const vok::IpEndpoint& endpoint) = 0;
  /// False when it was not open. The port is free on return; no handler or watch is waited for.
  virtual bool Close(const vok::IpEndpoint& endpoint) = 0;

  /// False when the system has no thread to give.
  virtual bool Start() = 0;
  /// Sends what is queued and ends the thread for good; so do not hold a lock that a handler, a
  /// watch or the lookup takes. The endpoints stay open, for replies that are still to come.
  virtual void Stop() = 0;

  /// Sends the Response that a request has been turned into, its addresses swapped, on the calling
  /// thread and without waiting. It is first made fit for the wire: mapped to SNMPv1 by RFC 3584,
  /// genErr for a value that BER cannot carry, tooBig when it is beyond either side's maximum size.
  /// So leave V3().maxSize as the requester gave it: the dispatcher puts in its own afterwards,
  /// and clears the reportable flag. False when nothing was sent.
  ///
  /// With `more_follow` it may wait for the next replies and leave with them, but no longer than
  /// about 20 ms.
  virtual bool PostReply(MessagePtr reply, bool more_follow) = 0;

  /// Queues a trap; one of SNMPv3 needs its user (TargetLookup::Secure). False when the queue is
  /// full or the dispatcher has stopped. Only the watches hear of a later failure.
  virtual bool Send(MessagePtr trap) = 0;

  /// Queues an inform or a discovery probe under a fresh request id, which is never 0, and returns
  /// that id; nothing when refused as by Send. The request is outstanding until it is answered or
  /// cancelled: time-outs and retries are the caller's.
  ///
  /// An SNMPv3 inform needs its security level, and gets its user from the lookup. When it draws a
  /// time-window Report it is sent once more with the right time. A probe needs its destination
  /// and its PDU; its answer goes to the lookup's UpdateTarget and not to the reply handler.
  virtual std::optional<int32_t> SendRequest(MessagePtr request, RequestKind kind) = 0;
  /// Forgets an outstanding request, without waiting for anything.
  virtual void Cancel(int32_t request_id) = 0;

  /// Handles one datagram as the dispatcher's thread does. For one that has not been started.
  virtual void Receive(kwrt::Bytes datagram, const vok::IpEndpoint& source,
                       const vok::IpEndpoint& destination) = 0;
};

}  // namespace snmp
