#include "platform/qel/qel.h"

#include <utility>

#include "platform/runtime/byte_reader.h"

namespace qel {
namespace {

// A record is its type, the length of its payload in two bytes, and the payload.
constexpr size_t kLengthOffset = 1;
constexpr size_t kHeaderLength = 3;
constexpr size_t kMaxPayload = 0xFFFF;

}  // namespace

void Channel::QelSetPassword(std::string password) {
  password_ = std::move(password);
  proofs_.reset();
}

Handshake Channel::QelEndHandshake() {
  Record record;
  const Received received = QelRecv(record);
  if (received == Received::kRecord) {
    return role_ == Role::kAgent ? CheckClient(record) : CheckAgent(record);
  }
  if (ended_) return *ended_;
  if (role_ == Role::kAgent || !stream_.Established() || awaiting_verdict_) {
    return Handshake::kUnfinished;
  }
  if (!PrepareProofs()) return Handshake::kTlsFailure;
  awaiting_verdict_ = true;
  return Answer(RecordType::kProof, proofs_ ? proofs_->client : "", Handshake::kUnfinished);
}

/// Derives them once for each password, so that a peer's tries cost the agent next to nothing.
bool Channel::PrepareProofs() {
  if (!password_ || proofs_) return true;
  proofs_ = MakeProofs(*password_, stream_);
  return proofs_.has_value();
}

Handshake Channel::CheckClient(const Record& record) {
  if (record.type != RecordType::kProof) return Handshake::kProtocolError;
  if (!record.payload.empty() && !PrepareProofs()) return Handshake::kTlsFailure;
  if (!proofs_ || !SameProof(record.payload, proofs_->client)) {
    return Answer(RecordType::kWrong, "", Handshake::kMismatch);
  }
  return Answer(RecordType::kProof, proofs_->agent, Handshake::kConnected);
}

Handshake Channel::CheckAgent(const Record& record) {
  if (!std::exchange(awaiting_verdict_, false)) return Handshake::kProtocolError;
  if (record.type == RecordType::kWrong) return Handshake::kMismatch;
  const bool proven =
      record.type == RecordType::kProof && proofs_ && SameProof(record.payload, proofs_->agent);
  return proven ? Handshake::kConnected : Handshake::kImpostor;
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
