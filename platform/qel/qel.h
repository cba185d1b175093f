// The console's secure channel: TLS, a password-authenticated key exchange bound to it, and
// records. docs/console-protocol.md describes what goes over the wire.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/qel/socket_wait.h"
#include "platform/qel/spake2.h"
#include "platform/qel/tls_stream.h"

namespace qel {

/// The longest record that an agent accepts.
inline constexpr size_t kMaxLine = 1023;

/// What both ends of this version name in TLS (RFC 7301).
inline constexpr std::string_view kProtocol = "velmora-console/2";

enum class Role { kClient, kAgent };

/// The password as the login's key exchange takes it on this connection: stretched, with the
/// connection's binding for the salt. Slow on purpose. Nothing when TLS is not up.
std::optional<std::string> StretchPassword(const std::string& password, TlsStream& stream);

/// One try of the login on this connection, for a stretched password. The agent is party A and
/// the client party B, and each names itself after the connection, so that the transcript holds
/// the binding and an exchange relayed into another connection fails. `scalar` is for tests.
std::unique_ptr<Spake2> StartExchange(Role role, const std::string& secret, TlsStream& stream,
                                      kwrt::Bytes scalar = {});

enum class Handshake {
  kConnected = 0,
  kTlsFailure = 1,
  kMismatch = 2,  ///< The handshake may go on, with another password if one is set.
  kUnfinished = 3,
  kProtocolError = 4,
  kImpostor = 5,  ///< The agent claimed a password that it could not prove.
  kOutdated = 6,  ///< The peer speaks an earlier version of the protocol.
  kAborted = 7,
  kTurnedAway = 8  ///< The agent's admission turned away a client that had proven the password.
};

enum class RecordType : char {
  kShare = 'K',  ///< A share of the key exchange; from the client also nothing, to pass up a try.
  kConfirmation = 'P',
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
  Channel(Role role, int socket);
  ~Channel();

  /// Without one, a client passes up its try and an agent accepts nobody. After kMismatch the
  /// next try is at the password set then.
  void QelSetPassword(std::string password);
  /// An agent asks `admit` once a client has proven the password, before confirming it in turn.
  void QelSetAdmission(std::function<bool()> admit) { admit_ = std::move(admit); }
  bool QelBeginHandshake();
  Handshake QelEndHandshake();
  /// Whether the handshake got as far as TLS.
  bool Encrypted() const { return stream_.Established(); }
  /// Whether a client has sent the proof of its password and awaits the agent's answer.
  bool AwaitingVerdict() const { return step_ == Step::kAwaitVerdict; }
  std::string QelGetSecurity() { return stream_.Describe(); }

  Received QelRecv(Record& record);
  /// Long data leaves as several records. False, for good, when the socket has not taken all of it
  /// by the deadline.
  bool QelSend(RecordType type, std::string_view payload, Deadline deadline);

 private:
  /// Where the handshake stands once TLS is up.
  enum class Step {
    kOffering,           ///< a client that is yet to send its share
    kAwaitShare,         ///< the agent's share, or the client's
    kAwaitConfirmation,  ///< an agent that waits for the client to confirm
    kAwaitVerdict,       ///< a client that waits for the agent's confirmation, or "wrong"
  };

  Handshake HandshakeStep();
  /// Whether a whole record waits in the inbox.
  bool HoldsRecord() const;
  bool TakeRecord(Record& record);
  Handshake FromClient(const Record& record);
  Handshake FromAgent(const Record& record);
  Handshake Offer();
  /// The exchange for the password set, which is stretched once for each password.
  bool StartTry();
  Handshake Answer(RecordType type, std::string_view payload, Handshake result);

  const Role role_;
  const int socket_;
  TlsStream stream_;
  std::string inbox_;
  /// Why nothing more can arrive.
  std::optional<Handshake> ended_;
  std::optional<std::string> password_;
  std::optional<std::string> secret_;
  std::unique_ptr<Spake2> exchange_;
  std::function<bool()> admit_;
  Step step_;
};

}  // namespace qel
