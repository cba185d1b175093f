// The console's secure channel: TLS, a password proved both ways, and records.
// docs/console-protocol.md describes what goes over the wire.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/qel/proof.h"
#include "platform/qel/socket_wait.h"
#include "platform/qel/tls_stream.h"

namespace qel {

/// The longest record that an agent accepts.
inline constexpr size_t kMaxLine = 1023;

enum class Role { kClient, kAgent };

enum class Handshake {
  kConnected = 0,
  kTlsFailure = 1,
  kMismatch = 2,  ///< The handshake may go on, with another password if one is set.
  kUnfinished = 3,
  kProtocolError = 4,
  kImpostor = 5,  ///< The agent claimed a password that it could not prove.
  kAborted = 7
};

enum class RecordType : char {
  kProof = 'P',
  kWrong = 'W',
  kData = 'D',  ///< A line from the client, or output from the agent.
  kStatus = 'S'
};

struct Record {
  RecordType type;
  std::string payload;
};

enum class Received { kRecord, kNothingYet, kPeerGone };

/// One end of a channel. Only QelSend ever waits: after kUnfinished and kNothingYet, and only
/// then, the caller waits for the socket to become readable. Once connected, one thread may send
/// while another receives.
class Channel {
 public:
  /// The connected socket stays the caller's.
  Channel(Role role, int socket) : role_(role), socket_(socket) {}

  /// Without one, a client passes up its try and an agent accepts nobody.
  void QelSetPassword(std::string password);
  bool QelBeginHandshake() { return stream_.Begin(socket_, role_ == Role::kAgent); }
  Handshake QelEndHandshake();
  /// Whether the handshake got as far as TLS.
  bool Encrypted() const { return stream_.Established(); }
  std::string QelGetSecurity() { return stream_.Describe(); }

  Received QelRecv(Record& record);
  /// Long data leaves as several records. False, for good, when the socket has not taken all of it
  /// by the deadline.
  bool QelSend(RecordType type, std::string_view payload, Deadline deadline);

 private:
  bool TakeRecord(Record& record);
  bool PrepareProofs();
  Handshake CheckClient(const Record& record);
  Handshake CheckAgent(const Record& record);
  Handshake Answer(RecordType type, std::string_view payload, Handshake result);

  const Role role_;
  const int socket_;
  TlsStream stream_;
  std::string inbox_;
  /// Why nothing more can arrive.
  std::optional<Handshake> ended_;
  std::optional<std::string> password_;
  std::optional<Proofs> proofs_;
  bool awaiting_verdict_ = false;
};

}  // namespace qel
