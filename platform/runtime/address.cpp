#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>

#include <velmora/address.h>

#include "platform/runtime/owned.h"
#include "platform/runtime/socket_address.h"

namespace vok {

IpAddr::IpAddr(std::string_view dotted) {
  in_addr parsed{};
  valid_ = dotted.find('\0') == std::string_view::npos &&
           inet_pton(AF_INET, std::string(dotted).c_str(), &parsed) == 1;
  if (valid_) number_ = ntohl(parsed.s_addr);
}

uint32_t IpAddr::Addr4() const { return htonl(number_); }

std::string IpAddr::ToChar() const {
  const in_addr address{Addr4()};
  char text[INET_ADDRSTRLEN];
  return inet_ntop(AF_INET, &address, text, sizeof text);
}

sockaddr_in ToSockAddr(const IpEndpoint& endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = endpoint.address.Addr4();
  address.sin_port = htons(endpoint.port);
  return address;
}

IpEndpoint FromSockAddr(const sockaddr_in& address) {
  return {IpAddr(ntohl(address.sin_addr.s_addr)), ntohs(address.sin_port)};
}

std::optional<IpAddr> Resolve(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return std::nullopt;
  const kwrt::Owned<addrinfo, freeaddrinfo> list(found);
  sockaddr_in first{};
  std::memcpy(&first, list->ai_addr, sizeof first);
  return FromSockAddr(first).address;
}

}  // namespace vok
