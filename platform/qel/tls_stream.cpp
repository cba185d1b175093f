#include "platform/qel/tls_stream.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>

#include <openssl/err.h>
#include <openssl/x509.h>

#include "platform/runtime/crypto.h"

namespace qel {
namespace {

using Context = kwrt::Owned<SSL_CTX, SSL_CTX_free>;

/// TLS wants a certificate of a server. Nobody checks this one: the password does that job.
bool UseThrowawayKey(SSL_CTX* context) {
  const kwrt::Owned<EVP_PKEY, EVP_PKEY_free> key(
      EVP_PKEY_Q_keygen(kwrt::CryptoContext(), nullptr, "ED25519"));
  const kwrt::Owned<X509, X509_free> certificate(X509_new_ex(kwrt::CryptoContext(), nullptr));
  return key && certificate && X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0) &&
         X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 0) &&
         X509_set_pubkey(certificate.get(), key.get()) == 1 &&
         X509_sign(certificate.get(), key.get(), nullptr) > 0 &&
         SSL_CTX_use_certificate(context, certificate.get()) == 1 &&
         SSL_CTX_use_PrivateKey(context, key.get()) == 1;
}

/// Picks our protocol if the client names it, and otherwise goes on without one.
int SelectProtocol(SSL*, const unsigned char** selected, unsigned char* selected_length,
                   const unsigned char* offered, unsigned offered_length, void* ours) {
  const auto& protocols = *static_cast<const std::string*>(ours);
  unsigned char* chosen = nullptr;
  const int found = SSL_select_next_proto(
      &chosen, selected_length, reinterpret_cast<const unsigned char*>(protocols.data()),
      static_cast<unsigned>(protocols.size()), offered, offered_length);
  *selected = chosen;
  return found == OPENSSL_NPN_NEGOTIATED ? SSL_TLSEXT_ERR_OK : SSL_TLSEXT_ERR_NOACK;
}

Context MakeContext(bool server) {
  Context context(SSL_CTX_new_ex(kwrt::CryptoContext(), nullptr, TLS_method()));
  const bool usable = context && SSL_CTX_set_min_proto_version(context.get(), TLS1_3_VERSION) &&
                      SSL_CTX_set_num_tickets(context.get(), 0) &&
                      (!server || UseThrowawayKey(context.get()));
  if (!usable) context.reset();
  return context;
}

bool WouldBlock() { return errno == EAGAIN || errno == EINTR; }

}  // namespace

bool TlsStream::Begin(int socket, bool server, std::string_view protocol) {
  protocols_ = std::string(1, static_cast<char>(protocol.size())).append(protocol);
  const Context context = MakeContext(server);
  if (context && server && !protocol.empty()) {
    SSL_CTX_set_alpn_select_cb(context.get(), SelectProtocol, &protocols_);
  }
  if (context) ssl_.reset(SSL_new(context.get()));
  if (!ssl_) return false;
  // Unlike its kind, this one answers 0 for success.
  if (!server && !protocol.empty() &&
      SSL_set_alpn_protos(ssl_.get(), reinterpret_cast<const unsigned char*>(protocols_.data()),
                          static_cast<unsigned>(protocols_.size())) != 0) {
    return false;
  }
  SSL_set_bio(ssl_.get(), BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
  if (SSL_get_rbio(ssl_.get()) == nullptr || SSL_get_wbio(ssl_.get()) == nullptr) return false;

  socket_ = socket;
  const int on = 1;
  setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  (server ? SSL_set_accept_state : SSL_set_connect_state)(ssl_.get());
  SSL_do_handshake(ssl_.get());
  Flush(Clock::now());  // a peer that has gone already shows in Receive
  return true;
}

TlsStream::State TlsStream::Receive(std::string& plain) {
  std::array<char, SSL3_RT_MAX_PLAIN_LENGTH> wire;
  const ssize_t length = recv(socket_, wire.data(), wire.size(), MSG_DONTWAIT);
  if (length <= 0) return length < 0 && WouldBlock() ? State::kOpen : State::kClosed;

  const State state = Decrypt({wire.data(), static_cast<size_t>(length)}, plain);
  if (established_ || state != State::kOpen) return state;
  // Nobody sends before the handshake is over, and its few bytes fit any socket buffer.
  established_ = SSL_is_init_finished(ssl_.get()) == 1;
  if (established_) {
    const unsigned char* selected = nullptr;
    unsigned selected_length = 0;
    SSL_get0_alpn_selected(ssl_.get(), &selected, &selected_length);
    agreed_ = selected_length > 0 &&
              std::string_view(protocols_).substr(1) ==
                  std::string_view(reinterpret_cast<const char*>(selected), selected_length);
  }
  return Flush(Clock::now()) ? State::kOpen : State::kClosed;
}

TlsStream::State TlsStream::Decrypt(std::string_view wire, std::string& plain) {
  const std::lock_guard lock(mutex_);
  ERR_clear_error();
  if (BIO_write(SSL_get_rbio(ssl_.get()), wire.data(), static_cast<int>(wire.size())) <= 0) {
    return State::kFailed;
  }
  std::array<char, 4096> piece;
  int length = 0;
  while ((length = SSL_read(ssl_.get(), piece.data(), piece.size())) > 0) {
    plain.append(piece.data(), length);
  }
  switch (SSL_get_error(ssl_.get(), length)) {
    case SSL_ERROR_WANT_READ:
      return State::kOpen;
    case SSL_ERROR_ZERO_RETURN:
      return State::kClosed;
    default:
      return State::kFailed;
  }
}

bool TlsStream::Send(std::string_view plain, Deadline deadline) {
  {
    const std::lock_guard lock(mutex_);
    if (SSL_write(ssl_.get(), plain.data(), static_cast<int>(plain.size())) <= 0) {
      ERR_clear_error();  // the thread may be the host's, with uses of OpenSSL of its own
      return false;
    }
  }
  return Flush(deadline);
}

bool TlsStream::Flush(Deadline deadline) {
  std::string wire;
  {
    const std::lock_guard lock(mutex_);
    BIO* outgoing = SSL_get_wbio(ssl_.get());
    wire.resize(BIO_ctrl_pending(outgoing));
    BIO_read(outgoing, wire.data(), static_cast<int>(wire.size()));
  }
  for (std::string_view rest = wire; !rest.empty();) {
    const ssize_t sent = send(socket_, rest.data(), rest.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0) {
      rest.remove_prefix(sent);
    } else if (!WouldBlock() || WaitForSocket(socket_, POLLOUT, deadline) != Wake::kReady) {
      shutdown(socket_, SHUT_WR);  // tells the peer not to wait for the rest
      return false;
    }
  }
  return true;
}

std::optional<std::string> TlsStream::Export(std::string_view label, size_t length) {
  const std::lock_guard lock(mutex_);
  std::string bytes(length, '\0');
  if (SSL_export_keying_material(ssl_.get(), reinterpret_cast<unsigned char*>(bytes.data()), length,
                                 label.data(), label.size(), nullptr, 0, 0) != 1) {
    return std::nullopt;
  }
  return bytes;
}

std::string TlsStream::Describe() {
  const std::lock_guard lock(mutex_);
  return std::string(SSL_get_version(ssl_.get())) + ", " + SSL_get_cipher_name(ssl_.get());
}

}  // namespace qel
