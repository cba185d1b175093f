#include "netif/classify/rpc.h"

#include "netif/classify/protocols.h"

namespace velmora {
namespace {

constexpr size_t kWord = 4;

// Every message begins with its transaction id and its type.
constexpr size_t kTypeOffset = kWord;
constexpr size_t kBodyOffset = 2 * kWord;
constexpr uint32_t kCall = 0;
constexpr uint32_t kReply = 1;

// The body of a call: RPC version, program, program version, procedure, credentials, verifier.
constexpr size_t kProgramOffset = kWord;
constexpr size_t kProcedureOffset = 3 * kWord;
constexpr size_t kCredentialsOffset = 4 * kWord;
constexpr uint32_t kPortmapper = 100000;
constexpr uint32_t kGetPort = 3;

// The body of a reply: reply state, verifier, accept state.
constexpr uint32_t kAccepted = 0;
constexpr uint32_t kSuccess = 0;

/// What follows an opaque_auth: a flavour, a length, and that many octets padded to whole words.
kwrt::ByteReader AfterAuthentication(kwrt::ByteReader field) {
  const kwrt::ByteReader body = field.From(2 * kWord);
  const size_t length = field.U32(kWord);
  return body.From(length).From((kWord - length % kWord) % kWord);
}

}  // namespace

CRpcClassifier::CRpcClassifier(ClassifierContext& context, PDIR_ENTRY_T& transport,
                               const WildcardTemplate& shape)
    : CClassifier(context, transport, RPC_PORT, shape), port_mapper_(context.leaves.PortMapper()) {
  context.leaves.OnRemoval([this](const PDIR_ENTRY_T& leaf) {
    pending_calls_.ForEach([&](PDIR_ENTRY_T*& program) {
      if (program == &leaf) program = nullptr;
    });
  });
}

void CRpcClassifier::Classify(KW_PACKET_T& packet, size_t offset) {
  const kwrt::ByteReader message = Enter(packet, offset);
  if (!message.Has(kBodyOffset)) return;
  const uint32_t type = message.U32(kTypeOffset);
  if (type == kCall) OnCall(message.U32(0), message.From(kBodyOffset));
  if (type == kReply) OnReply(message.U32(0), message.From(kBodyOffset));
}

void CRpcClassifier::OnCall(uint32_t transaction, kwrt::ByteReader call) {
  if (call.U32(kProgramOffset) != kPortmapper || call.U32(kProcedureOffset) != kGetPort) return;
  const kwrt::ByteReader arguments =
      AfterAuthentication(AfterAuthentication(call.From(kCredentialsOffset)));
  if (!arguments.Has(kWord)) return;
  if (PDIR_ENTRY_T* const program = leaves_.FindLeaf(arguments.U32(0))) {
    pending_calls_.FindOrAdd(transaction, nullptr) = program;
  }
}

void CRpcClassifier::OnReply(uint32_t transaction, kwrt::ByteReader reply) {
  const kwrt::ByteReader outcome = AfterAuthentication(reply.From(kWord));
  if (!outcome.Has(2 * kWord) || reply.U32(0) != kAccepted || outcome.U32(0) != kSuccess) return;
  PDIR_ENTRY_T* const* const program = pending_calls_.Find(transaction);
  if (program == nullptr) return;
  // Port 0 says that the program is not registered.
  const auto port = static_cast<uint16_t>(outcome.U32(kWord));
  if (*program != nullptr && port != 0) port_mapper_.LearnMapping(port, **program);
  pending_calls_.Erase(transaction);
}

}  // namespace velmora
