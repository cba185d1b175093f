#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/file.h"
#include "tests/support/wait.h"

namespace velmora::testing {

/// A UDP socket on a loopback address, for datagrams that no command-line tool would send.
class UdpSocket {
 public:
  /// Port 0 is any free port. Throws when it cannot be bound.
  explicit UdpSocket(uint16_t port = 0, const char* address = "127.0.0.1");

  uint16_t Port() const;
  void SendTo(uint16_t port, std::string_view datagram, const char* address = "127.0.0.1") const;
  /// The next datagram, or nothing when the time ran out.
  std::optional<std::string> Receive(std::chrono::milliseconds limit = kPatience);
  /// Where the last datagram came from.
  const std::string& PeerAddress() const { return peer_address_; }
  /// Sends to where the last datagram came from.
  void Reply(std::string_view datagram) const;

 private:
  kwrt::UniqueFd fd_;
  std::string peer_address_;
  uint16_t peer_port_ = 0;
};

}  // namespace velmora::testing
