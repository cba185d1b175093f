// TLS 1.3 over a connected socket. It keeps the bytes private and says nothing of who the peer is.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/ssl.h>

#include "platform/qel/socket_wait.h"
#include "platform/runtime/owned.h"

namespace qel {

/// OpenSSL sees only memory; the socket is served outside its lock. So one thread may receive
/// while another sends, and a sender that waits holds up nobody.
class TlsStream {
 public:
  enum class State { kOpen, kClosed, kFailed };

  /// Starts the handshake. A server presents a key made for this one connection. Both ends name
  /// the application protocol that they speak (RFC 7301); a server takes a client that names none
  /// or another, so that Agreed can tell it why. The socket stays the caller's.
  bool Begin(int socket, bool server, std::string_view protocol);
  bool Established() const { return established_; }
  /// Once established: whether the peer named the same protocol.
  bool Agreed() const { return agreed_; }

  /// Reads from the socket once, without waiting, and appends what that decrypts to.
  State Receive(std::string& plain);
  /// After a failure part of a record may be missing, and nothing more can be sent.
  bool Send(std::string_view plain, Deadline deadline);

  /// Bytes that only the two ends of this very connection share (RFC 8446, 7.5).
  std::optional<std::string> Export(std::string_view label, size_t length);
  /// "TLSv1.3, TLS_AES_256_GCM_SHA384".
  std::string Describe();

 private:
  State Decrypt(std::string_view wire, std::string& plain);
  bool Flush(Deadline deadline);

  int socket_ = -1;
  /// The protocol's name with its length before it, as the extension carries it.
  std::string protocols_;
  bool established_ = false;
  bool agreed_ = false;
  std::mutex mutex_;
  kwrt::Owned<SSL, SSL_free> ssl_;
};

}  // namespace qel
