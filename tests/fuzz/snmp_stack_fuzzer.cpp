// Hands arbitrary bytes to both sides of the dispatcher: as they are, and then encrypted and signed
// by whichever user they name, since no fuzzer would get past a digest. No endpoint is open.

#include <algorithm>
#include <cstdlib>

#include "platform/snmp/user_keys.h"
#include "tests/platform/snmp/fixtures.h"

namespace snmp::testing {
namespace {

// Drives an agent-side dispatcher with the input, first raw and then secured, and checks the
// requests that its handler collected. A notification-side dispatcher then gets the input as a
// reply to requests it has just sent. Secure does the signing for both and edits the datagram in
// place, so each side works on a copy.
void Require(bool condition) {
  if (!condition) std::abort();
}

// The part must be a view into this very datagram, as its offset is the distance between the two
// pointers.
std::span<uint8_t> Writable(std::vector<uint8_t>& datagram, kwrt::Bytes part) {
  return std::span(datagram).subspan(part.data() - datagram.data(), part.size());
}

void Secure(std::vector<uint8_t>& datagram, const Users& users) try {
  Message message;
  const SecuredParts parts = DecodeMessage(datagram, message);
  const TargetPtr user = users.RetrieveTarget(message);
  if (!user || !UserKeys::Supports(*user, SecLevel::kAuthNoPriv)) return;
  // Encryption works on whole blocks and needs room for the salt; otherwise the message is only
  // signed.
  if (UserKeys::Supports(*user, SecLevel::kAuthPriv) && parts.salt.size() == kSaltSize &&
      !parts.ciphertext.empty() && parts.ciphertext.size() % kDesBlockSize == 0) {
    // The input's octets in the ciphertext field serve as plaintext, so decryption yields what the
    // fuzzer chose. This comes before Sign, whose digest must cover the final ciphertext and salt.
    std::ranges::copy(UserKeys::Encrypt(*user, Writable(datagram, parts.ciphertext)),
                      Writable(datagram, parts.salt).begin());
  }
  if (parts.digest.size() == kDigestSize) {
    UserKeys::Sign(*user, datagram, Writable(datagram, parts.digest).first<kDigestSize>());
  }
} catch (const Exception&) {
  // Too broken to be secured.
}

void CheckAdmitted(const Message& request) {
  using enum PduType;
  const PduType type = request.Type();
  Require(type == kGet || type == kGetNext || type == kGetBulk || type == kSet);
  if (request.GetVersion() == Version::kV3) {
    Require(request.User() && !request.UserName().empty() && request.EngineId() == kEngineId);
  } else {
    // Without a user to check, the request must survive encoding and decoding with the same
    // variable bindings.
    Require(Decoded(request.Encode()).VarBinds() == request.VarBinds());
  }
  std::string line;
  request.Print(true, line);
  Require(std::ranges::all_of(line, [](char c) { return c >= ' ' && c <= '~'; }));
}

void FuzzAgentSide(std::vector<uint8_t> datagram, Users& users) {
  // Declared before the dispatcher, so that it is destroyed after it.
  Answerer handler;
  const auto dispatcher = Dispatcher::Create(Dispatcher::Type::kAgent, 2000, 1000);
  dispatcher->SetRequestHandler(handler);
  dispatcher->SetTargetLookup(users);
  dispatcher->Receive(datagram, kManager, kAgent);
  Secure(datagram, users);
  dispatcher->Receive(datagram, kManager, kAgent);
  for (const Message& request : handler.requests.Take()) CheckAdmitted(request);
}

// The seeds' message id and request id stand for those of an outstanding request.
void FuzzNotificationSide(kwrt::Bytes input, Users& users) {
  const auto dispatcher = Dispatcher::Create(Dispatcher::Type::kNotification, 2000, 1000);
  dispatcher->SetTargetLookup(users);
  const Message v3 = MakeV3(PduType::kInform, users.Get("sha-des"), SecLevel::kAuthPriv);
  const Message v2 = MakeMessage(Version::kV2c, PduType::kInform);
  using enum Dispatcher::RequestKind;
  for (const auto& [request, kind] : {std::pair(&v2, kInform), {&v3, kInform}, {&v3, kDiscovery}}) {
    const int32_t id = dispatcher->SendRequest(std::make_unique<Message>(*request), kind).value();
    // A new copy for each request, since the ids and Secure change it.
    std::vector<uint8_t> datagram(input.begin(), input.end());
    const std::string placeholder = Hex("12345678");
    for (size_t at = 0; at < input.size(); ++at) {
      if (kwrt::AsText(input.subspan(at)).starts_with(placeholder)) {
        // Eight hex digits give four octets, as many as the placeholder has, so no length in the
        // message changes: id 0x1a2b is written as 00 00 1a 2b. The search reads the untouched
        // input, so an id already written is never matched.
        std::ranges::copy(Hex(kwrt::Format("%08x", id)), datagram.begin() + at);
      }
    }
    // Has to follow the ids, which the digest covers.
    Secure(datagram, users);
    dispatcher->Receive(datagram, kManager, kAgent);
  }
}

}  // namespace
}  // namespace snmp::testing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static snmp::testing::Users users;
  snmp::testing::FuzzAgentSide({data, data + size}, users);
  snmp::testing::FuzzNotificationSide({data, size}, users);
  return 0;
}
