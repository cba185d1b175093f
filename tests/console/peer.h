// The operator's end of a session, step by step, for what the real client would never do.
#pragma once

#include <sys/socket.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "console/session/protocol.h"
#include "platform/qel/qel.h"
#include "platform/runtime/socket_address.h"
#include "tests/support/ports.h"
#include "tests/support/udp_socket.h"

namespace velmora::testing {

inline bool Readable(int socket, std::chrono::milliseconds limit = kPatience) {
  return qel::WaitForSocket(socket, POLLIN, qel::Clock::now() + limit) == qel::Wake::kReady;
}

/// Drives a handshake to its next result.
inline qel::Handshake Shake(qel::Channel& channel, int socket) {
  qel::Handshake result{};
  while ((result = channel.QelEndHandshake()) == qel::Handshake::kUnfinished && Readable(socket)) {
  }
  return result;
}

class Peer {
 public:
  explicit Peer(const char* address = "127.0.0.1", int backlog = 64) : requests_(0, address) {
    const sockaddr_in local = vok::ToSockAddr({vok::IpAddr(address), port_});
    if (bind(listener_.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        listen(listener_.Get(), backlog) != 0) {
      throw std::runtime_error("cannot listen");
    }
  }

  uint16_t Port() const { return port_; }
  int Socket() const { return socket_.Get(); }
  /// The agent's port of the call.
  uint16_t CallPort() const {
    sockaddr_in agent{};
    socklen_t size = sizeof agent;
    getpeername(Socket(), reinterpret_cast<sockaddr*>(&agent), &size);
    return vok::FromSockAddr(agent).port;
  }
  void Request(uint16_t agent_port) { requests_.SendTo(agent_port, MakeConsoleRequest(port_)); }

  void Accept() {
    if (!AwaitCall(kPatience)) throw std::runtime_error("the agent did not call back");
  }

  /// Asks until the agent calls, as the client does when the agent calls back no more for a while.
  void AskUntilCalled(uint16_t agent_port) {
    for (const auto end = qel::Clock::now() + kPatience; qel::Clock::now() < end;) {
      Request(agent_port);
      if (AwaitCall(std::chrono::seconds(1))) return;
    }
    throw std::runtime_error("the agent did not call back");
  }

  /// Takes the call that comes within `limit`; false when none does.
  bool AwaitCall(std::chrono::milliseconds limit) {
    if (!Readable(listener_.Get(), limit)) return false;
    socket_.Reset(accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    return true;
  }

  /// Hangs up on the calls that have come, waiting up to `wait` for the first, and counts them.
  int HangUpOnCalls(std::chrono::milliseconds wait) {
    int calls = 0;
    for (; Readable(listener_.Get(), wait); ++calls, wait = std::chrono::milliseconds(1)) {
      kwrt::UniqueFd(accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    }
    return calls;
  }

  /// Gets a call and passes up the temporary password.
  qel::Handshake Connect(uint16_t agent_port) {
    Request(agent_port);
    Accept();
    return Begin();
  }

  /// Passes up the temporary password on the call taken.
  qel::Handshake Begin() {
    channel_.emplace(qel::Role::kClient, Socket()).QelBeginHandshake();
    return Shake(*channel_, Socket());
  }

  qel::Handshake Try(const std::string& password) {
    channel_->QelSetPassword(password);
    return Shake(*channel_, Socket());
  }

  /// Also reads the greeting away.
  bool LogIn(uint16_t agent_port, const std::string& password) {
    return Connect(agent_port) == qel::Handshake::kMismatch &&
           Try(password) == qel::Handshake::kConnected && Run("").ends_with("<C>");
  }

  void Send(const std::string& line) {
    channel_->QelSend(qel::RecordType::kData, line, qel::kNever);
  }

  /// The output up to the next status, which is shown as "<C>", or up to "<gone>".
  std::string Answer() {
    std::string output;
    for (qel::Record record;;) {
      const qel::Received received = channel_->QelRecv(record);
      if (received == qel::Received::kPeerGone) return output + "<gone>";
      if (received == qel::Received::kNothingYet) {
        if (!Readable(Socket())) return output + "<silent>";
      } else if (record.type == qel::RecordType::kStatus && record.payload[0] == 1) {
        return output + '<' + record.payload.substr(1) + '>';
      } else {
        output += record.payload;
      }
    }
  }

  std::string Run(const std::string& line) {
    Send(line);
    return Answer();
  }

  /// Reads until the agent hangs up; false when it does not.
  bool AwaitHangUp() {
    for (char ignored[4096]; Readable(Socket());) {
      if (recv(Socket(), ignored, sizeof ignored, 0) <= 0) return true;
    }
    return false;
  }

  bool Leave() { return shutdown(Socket(), SHUT_WR) == 0 && AwaitHangUp(); }

 private:
  const uint16_t port_ = FreshPort();
  UdpSocket requests_;
  kwrt::UniqueFd listener_{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  kwrt::UniqueFd socket_;
  std::optional<qel::Channel> channel_;
};

/// The prefix of the stash entries of the configuration directory at `config_dir`.
inline std::string StashPrefix(const std::string& config_dir) {
  std::string problem;
  return kwrt::StashName(kStashPattern, kwrt::OpenDirectory(config_dir, problem)).value();
}

/// A record as the channel frames it: its type, the length of its payload in two bytes, and the
/// payload.
inline std::string MakeRecord(qel::RecordType type, std::string_view payload) {
  return std::string{static_cast<char>(type), static_cast<char>(payload.size() >> 8),
                     static_cast<char>(payload.size())} +
         std::string(payload);
}

/// The next record that arrives over `stream`; nothing once the peer has gone or is silent.
inline std::optional<qel::Record> NextRecord(qel::TlsStream& stream, int socket,
                                             std::string& inbox) {
  constexpr size_t kLengthOffset = 1;
  constexpr size_t kHeaderLength = 3;
  for (;;) {
    const kwrt::ByteReader bytes(kwrt::AsBytes(inbox));
    if (const size_t length = bytes.U16(kLengthOffset);
        bytes.Has(kHeaderLength) && bytes.Has(kHeaderLength, length)) {
      qel::Record record{static_cast<qel::RecordType>(inbox[0]),
                         inbox.substr(kHeaderLength, length)};
      inbox.erase(0, kHeaderLength + length);
      return record;
    }
    if (!Readable(socket) || stream.Receive(inbox) != qel::TlsStream::State::kOpen) {
      return std::nullopt;
    }
  }
}

/// Sits where an agent should be and calls back whoever asks, speaking records by hand.
class FakeAgent {
 public:
  uint16_t Port() const { return requests_.Port(); }

  /// Answers the next request with a call and TLS that names `protocol`.
  void CallBack(std::string_view protocol = qel::kProtocol) {
    const std::optional<std::string> request = requests_.Receive();
    const std::optional<uint16_t> port =
        request ? ParseConsoleRequest(kwrt::AsBytes(*request)) : std::nullopt;
    if (!port) throw std::runtime_error("no console request");
    const sockaddr_in client = vok::ToSockAddr({vok::IPADDRLOOPBACK, *port});
    if (connect(socket_.Get(), reinterpret_cast<const sockaddr*>(&client), sizeof client) != 0) {
      throw std::runtime_error("cannot call back");
    }
    stream.Begin(socket_.Get(), /*server=*/true, protocol);
    while (!stream.Established() && Readable(socket_.Get())) stream.Receive(inbox_);
  }

  /// The next record from the client; nothing once it has gone.
  std::optional<qel::Record> Next() { return NextRecord(stream, socket_.Get(), inbox_); }

  void Send(qel::RecordType type, std::string_view payload) {
    stream.Send(MakeRecord(type, payload), qel::kNever);
  }

  qel::TlsStream stream;

 private:
  UdpSocket requests_;
  kwrt::UniqueFd socket_{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  std::string inbox_;
};

}  // namespace velmora::testing
