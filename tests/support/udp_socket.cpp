/*
 * Gives the tests a bound IPv4 datagram socket that can play a silent, slow or hand-driven peer of
 * the agent. The constructor binds, Port reads back the number the kernel chose, and Receive
 * stores the sender of each datagram it returns. Reply sends to that stored sender, so it needs a
 * successful Receive before it.
 */
#include "tests/support/udp_socket.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <system_error>

namespace velmora::testing {
namespace {

sockaddr_in SocketAddress(const char* address, uint16_t port) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  result.sin_port = htons(port);
  inet_pton(AF_INET, address, &result.sin_addr);
  return result;
}

}  // namespace

UdpSocket::UdpSocket(uint16_t port, const char* address)
    : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
  const sockaddr_in local = SocketAddress(address, port);
  if (bind(fd_.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    throw std::system_error(errno, std::generic_category(), "bind");
  }
}

uint16_t UdpSocket::Port() const {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&local), &size);
  return ntohs(local.sin_port);
}

void UdpSocket::SendTo(uint16_t port, std::string_view datagram, const char* address) const {
  const sockaddr_in peer = SocketAddress(address, port);
  sendto(fd_.Get(), datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&peer),
         sizeof peer);
}

std::optional<std::string> UdpSocket::Receive(std::chrono::milliseconds limit) {
  pollfd readable{fd_.Get(), POLLIN, 0};
  // A timeout gives 0 and an error -1, so both end as nothing. A limit of 0 takes what has already
  // arrived and does not wait.
  if (poll(&readable, 1, static_cast<int>(limit.count())) != 1) return std::nullopt;

  // No UDP payload over IPv4 is longer than this, so a datagram is not cut short; the resize below
  // trims it to its length.
  std::string datagram(UINT16_MAX, '\0');
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  const ssize_t length = recvfrom(fd_.Get(), datagram.data(), datagram.size(), 0,
                                  reinterpret_cast<sockaddr*>(&peer), &size);
  if (length < 0) return std::nullopt;
  char text[INET_ADDRSTRLEN];
  peer_address_ = inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  peer_port_ = ntohs(peer.sin_port);
  datagram.resize(length);
  return datagram;
}

void UdpSocket::Reply(std::string_view datagram) const {
  SendTo(peer_port_, datagram, peer_address_.c_str());
}

}  // namespace velmora::testing
