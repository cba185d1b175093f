#include "platform/qel/qel.h"

#include <array>
#include <utility>

#include <openssl/evp.h>

#include "platform/runtime/byte_reader.h"
#include "platform/runtime/crypto.h"

namespace qel {
namespace {

constexpr std::string_view kExporterLabel = "EXPORTER-velmora-console-2";
constexpr size_t kBindingLength = 32;

// A record is its type, the length of its payload in two bytes, and the payload.
constexpr size_t kLengthOffset = 1;
constexpr size_t kHeaderLength = 3;
constexpr size_t kMaxPayload = 0xFFFF;

}  // namespace

/// scrypt (RFC 7914) is the memory-hard function that RFC 9382 asks for. The work lies in the
/// parallelism, which costs time alone: the agent should not grow by more than a megabyte for
/// anyone who asks.
std::optional<std::string> StretchPassword(const std::string& password, TlsStream& stream) {
  constexpr uint64_t kCost = 1024;
  constexpr uint64_t kBlockSize = 8;
  constexpr uint64_t kParallelism = 16;
  const std::optional<std::string> binding = stream.Export(kExporterLabel, kBindingLength);
  std::array<uint8_t, Spake2::kSecretLength> secret{};
  if (!binding ||
      EVP_PBE_scrypt_ex(password.data(), password.size(), kwrt::AsBytes(*binding).data(),
                        binding->size(), kCost, kBlockSize, kParallelism, /*maxmem=*/0,
                        secret.data(), secret.size(), kwrt::CryptoContext(), nullptr) != 1) {
    return std::nullopt;
  }
  return std::string(kwrt::AsText(secret));
}

std::unique_ptr<Spake2> StartExchange(Role role, const std::string& secret, TlsStream& stream,
                                      kwrt::Bytes scalar) {
  const std::optional<std::string> binding = stream.Export(kExporterLabel, kBindingLength);
  if (!binding) return nullptr;
  const std::string agent = "agent" + *binding;
  const std::string client = "client" + *binding;
  auto exchange =
      std::make_unique<Spake2>(role == Role::kAgent ? Spake2::Party::kA : Spake2::Party::kB,
                               kwrt::AsBytes(secret), Spake2::Context{agent, client}, scalar);
  if (exchange->Share().empty()) exchange.reset();
  return exchange;
}

Channel::Channel(Role role, int socket)
    : role_(role),
      socket_(socket),
      step_(role == Role::kClient ? Step::kOffering : Step::kAwaitShare) {}

Channel::~Channel() = default;

void Channel::QelSetPassword(std::string password) {
  password_ = std::move(password);
  secret_.reset();
}

bool Channel::QelBeginHandshake() {
  return stream_.Begin(socket_, role_ == Role::kAgent, kProtocol);
}

Handshake Channel::QelEndHandshake() {
  // A peer may send its records in one write: one that is here already is no reason to wait.
  Handshake result = Handshake::kUnfinished;
  do {
    result = HandshakeStep();
  } while (result == Handshake::kUnfinished && HoldsRecord());
  return result;
}

Handshake Channel::HandshakeStep() {
  Record record;
  const Received received = QelRecv(record);
  // Before any record: an end of another version may mean something else by it.
  if (stream_.Established() && !stream_.Agreed()) return Handshake::kOutdated;
  if (received == Received::kRecord) {
    return role_ == Role::kAgent ? FromClient(record) : FromAgent(record);
  }
  if (ended_) return *ended_;
  if (role_ == Role::kClient && stream_.Established() && step_ == Step::kOffering) return Offer();
  return Handshake::kUnfinished;
}

/// The client opens each try with its share, or with nothing when it has no password to try.
Handshake Channel::Offer() {
  step_ = Step::kAwaitShare;
  exchange_.reset();
  if (password_ && !StartTry()) return Handshake::kTlsFailure;
  return Answer(RecordType::kShare, exchange_ ? exchange_->Share() : "", Handshake::kUnfinished);
}

Handshake Channel::FromClient(const Record& record) {
  if (step_ == Step::kAwaitShare && record.type == RecordType::kShare) {
    if (record.payload.empty() || !password_) {
      return Answer(RecordType::kWrong, "", Handshake::kMismatch);
    }
    if (!StartTry()) return Handshake::kTlsFailure;
    if (!exchange_->Finish(record.payload)) return Handshake::kProtocolError;
    step_ = Step::kAwaitConfirmation;
    return Answer(RecordType::kShare, exchange_->Share(), Handshake::kUnfinished);
  }
  if (step_ == Step::kAwaitConfirmation && record.type == RecordType::kConfirmation) {
    // The agent confirms only to a client that has: whoever guesses learns "wrong" and no more.
    if (!exchange_->Confirms(record.payload)) {
      step_ = Step::kAwaitShare;
      return Answer(RecordType::kWrong, "", Handshake::kMismatch);
    }
    if (admit_ && !admit_()) return Handshake::kTurnedAway;
    return Answer(RecordType::kConfirmation, exchange_->Confirmation(), Handshake::kConnected);
  }
  return Handshake::kProtocolError;
}

Handshake Channel::FromAgent(const Record& record) {
  const bool awaited = step_ == Step::kAwaitShare || step_ == Step::kAwaitVerdict;
  if (awaited && record.type == RecordType::kWrong) {
    step_ = Step::kOffering;
    return Handshake::kMismatch;
  }
  if (step_ == Step::kAwaitShare && record.type == RecordType::kShare && exchange_) {
    if (!exchange_->Finish(record.payload)) return Handshake::kProtocolError;
    step_ = Step::kAwaitVerdict;
    return Answer(RecordType::kConfirmation, exchange_->Confirmation(), Handshake::kUnfinished);
  }
  if (step_ == Step::kAwaitVerdict && record.type == RecordType::kConfirmation) {
    return exchange_->Confirms(record.payload) ? Handshake::kConnected : Handshake::kImpostor;
  }
  return Handshake::kProtocolError;
}

bool Channel::StartTry() {
  if (!secret_) secret_ = StretchPassword(*password_, stream_);
  exchange_ = secret_ ? StartExchange(role_, *secret_, stream_) : nullptr;
  return exchange_ != nullptr;
}

Handshake Channel::Answer(RecordType type, std::string_view payload, Handshake result) {
  return QelSend(type, payload, Clock::now()) ? result : Handshake::kAborted;
}

Received Channel::QelRecv(Record& record) {
  if (TakeRecord(record)) return Received::kRecord;
  if (ended_) return Received::kPeerGone;
  if (const TlsStream::State state = stream_.Receive(inbox_); state != TlsStream::State::kOpen) {
    ended_ = state == TlsStream::State::kClosed ? Handshake::kAborted : Handshake::kTlsFailure;
  }
  if (TakeRecord(record)) return Received::kRecord;
  return ended_ ? Received::kPeerGone : Received::kNothingYet;
}

bool Channel::HoldsRecord() const {
  const kwrt::ByteReader bytes(kwrt::AsBytes(inbox_));
  return bytes.Has(kHeaderLength) && bytes.Has(kHeaderLength, bytes.U16(kLengthOffset));
}

bool Channel::TakeRecord(Record& record) {
  const kwrt::ByteReader bytes(kwrt::AsBytes(inbox_));
  if (!bytes.Has(kHeaderLength)) return false;
  const size_t length = bytes.U16(kLengthOffset);
  if (role_ == Role::kAgent && length > kMaxLine) {
    ended_ = Handshake::kProtocolError;
    return false;
  }
  if (!bytes.Has(kHeaderLength, length)) return false;
  record = {static_cast<RecordType>(inbox_[0]), inbox_.substr(kHeaderLength, length)};
  inbox_.erase(0, kHeaderLength + length);
  return true;
}

bool Channel::QelSend(RecordType type, std::string_view payload, Deadline deadline) {
  do {
    const std::string_view piece = payload.substr(0, kMaxPayload);
    payload.remove_prefix(piece.size());
    std::string record = {static_cast<char>(type), static_cast<char>(piece.size() >> 8),
                          static_cast<char>(piece.size())};
    if (!stream_.Send(record.append(piece), deadline)) return false;
  } while (!payload.empty());
  return true;
}

}  // namespace qel
