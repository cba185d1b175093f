#include "platform/snmp/dispatcher.h"

#include <algorithm>
#include <atomic>

#include <velmora/snmp/stats.h>

#include "platform/runtime/sync.h"
#include "platform/snmp/decoder.h"
#include "platform/snmp/endpoints.h"
#include "platform/snmp/originator.h"
#include "platform/snmp/responder.h"
#include "platform/snmp/stack_interface.h"
#include "platform/snmp/transmitter.h"

namespace snmp {
namespace {

class UdpDispatcher final : public Dispatcher {
 public:
  UdpDispatcher(Type type, unsigned max_in, unsigned max_out)
      : type_(type),
        max_in_(max_in),
        batch_(max_in + 1),  // The extra byte shows a datagram to be too long.
        transmitter_(outbox_, max_in, max_out) {}
  ~UdpDispatcher() override { Stop(); }

  void SetRequestHandler(RequestHandler& handler) override { request_handler_ = &handler; }
  void SetReplyHandler(ReplyHandler& handler) override { reply_handler_ = &handler; }
  void SetTargetLookup(TargetLookup& lookup) override {
    responder_.SetLookup(lookup);
    originator_.SetLookup(lookup);
  }
  void SetQueueLimit(size_t limit) override { originator_.SetQueueLimit(limit); }

  bool Open(const vok::IpEndpoint& endpoint) override { return endpoints_.Open(endpoint); }
  bool Close(const vok::IpEndpoint& endpoint) override { return endpoints_.Close(endpoint); }

  bool Start() override { return thread_.Start(); }
  void Stop() override;

  bool PostReply(MessagePtr reply, bool more_follow) override {
    return responder_.Reply(*reply, more_follow);
  }
  bool Send(MessagePtr trap) override { return originator_.QueueTrap(std::move(trap)); }
  std::optional<int32_t> SendRequest(MessagePtr request, RequestKind kind) override {
    return originator_.QueueRequest(std::move(request), kind);
  }
  void Cancel(int32_t request_id) override { originator_.Cancel(request_id); }

  void Receive(kwrt::Bytes datagram, const vok::IpEndpoint& source,
               const vok::IpEndpoint& destination) override;

 private:
  class Loop final : public vok::Task {
   public:
    explicit Loop(UdpDispatcher& dispatcher) : dispatcher_(dispatcher) {}
    void Start() override { dispatcher_.Run(); }

   private:
    UdpDispatcher& dispatcher_;
  };

  void Run();
  bool SendNext();
  bool Admits(kwrt::Bytes datagram, vok::IpAddr sender) const;
  SecuredParts Decode(Message& message);
  void TakeRequest(MessagePtr request);
  void TakeReply(Message& reply);

  const Type type_;
  const unsigned max_in_;
  StackInterface& stack_ = StackInterface::Instance();
  RequestHandler* request_handler_ = nullptr;
  ReplyHandler* reply_handler_ = nullptr;

  vok::PollEvent wake_;
  DatagramBatch batch_;
  Endpoints endpoints_{wake_};
  Outbox outbox_{endpoints_};
  Transmitter transmitter_;
  Responder responder_{transmitter_};
  Originator originator_{transmitter_, wake_};

  std::atomic<bool> stopping_ = false;
  Loop loop_{*this};
  vok::Thread thread_{loop_};
};

void UdpDispatcher::Stop() {
  stopping_ = true;
  originator_.Close();
  thread_.Stop();
  outbox_.Tend(false);
  while (SendNext()) {
  }
}

// Receiving and sending take turns, so that a burst of informs does not drown its own responses.
// A handler or a lookup that throws costs the one message, not the thread.
void UdpDispatcher::Run() {
  while (!stopping_) {
    const auto datagrams = endpoints_.Receive(
        batch_, outbox_.IsTended() ? std::optional(Outbox::kPatience) : std::nullopt);
    outbox_.Tend(type_ == Type::kAgent && !datagrams.empty());
    for (const Datagram& datagram : datagrams) {
      try {
        Receive(datagram.bytes, datagram.source, datagram.destination);
      } catch (...) {
        continue;
      }
    }
    SendNext();
  }
}

bool UdpDispatcher::SendNext() {
  try {
    return originator_.SendNext();
  } catch (...) {
    return true;
  }
}

bool UdpDispatcher::Admits(kwrt::Bytes datagram, vok::IpAddr sender) const {
  // That address marks the agent's internal requests, which need no community.
  if (sender == vok::IPADDRANY) return false;
  if (type_ != Type::kAgent || stack_.Admits(sender)) return true;
  // Whatever the list says, the operator on this host can still ask for the console.
  return sender == vok::IPADDRLOOPBACK && !IsSnmpMessage(datagram);
}

void UdpDispatcher::Receive(kwrt::Bytes datagram, const vok::IpEndpoint& source,
                            const vok::IpEndpoint& destination) {
  if (!Admits(datagram, source.address)) return;
  SnmpStats::Instance().Add(SnmpStats::kInPkts);
  auto message = std::make_unique<Message>();
  message->SetSource(source);
  message->SetDestination(destination);
  message->SetDatagram(datagram);
  stack_.GetWatches().OnReceive(*message);
  if (type_ == Type::kAgent) {
    TakeRequest(std::move(message));
  } else {
    TakeReply(*message);
  }
}

SecuredParts UdpDispatcher::Decode(Message& message) {
  if (message.Datagram().size() > max_in_) throw Exception(Exception::kInvalidFormat);
  const SecuredParts parts = DecodeMessage(message.Datagram(), message);
  const bool encrypted = message.Type() == PduType::kNone;
  if (!encrypted) stack_.GetWatches().OnDecode(message);
  return parts;
}

void UdpDispatcher::TakeRequest(MessagePtr request) {
  try {
    responder_.Admit(*request, Decode(*request));
  } catch (const Exception& refusal) {
    stack_.ReportException(*request, refusal);
    responder_.Report(*request, refusal);
    return;
  }
  request->SetDatagram({});
  if (request_handler_) request_handler_->AddRequest(*this, std::move(request));
}

void UdpDispatcher::TakeReply(Message& reply) {
  Originator::Answer answer{};
  try {
    answer = originator_.Match(reply, Decode(reply));
  } catch (const Exception& refusal) {
    stack_.ReportException(reply, refusal);
    return;
  }
  reply.SetDatagram({});
  if (!reply_handler_) return;
  if (answer == Originator::Answer::kAcknowledgement) reply_handler_->OnReply(*this, reply);
  if (answer == Originator::Answer::kUnknown) reply_handler_->OnUnknownReply(*this, reply);
}

unsigned WithinBounds(unsigned size) {
  return std::clamp(size, Message::kMinMessageSize, Message::kMaxDatagramSize);
}

}  // namespace

std::unique_ptr<Dispatcher> Dispatcher::Create(Type type, unsigned max_in, unsigned max_out) {
  return std::make_unique<UdpDispatcher>(type, WithinBounds(max_in), WithinBounds(max_out));
}

}  // namespace snmp
