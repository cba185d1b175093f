// Between the runtime's addresses and the system's.
#pragma once

#include <netinet/in.h>

#include <optional>
#include <string>

#include <velmora/address.h>

namespace vok {

sockaddr_in ToSockAddr(const IpEndpoint& endpoint);
IpEndpoint FromSockAddr(const sockaddr_in& address);

/// The first IPv4 address of a host name or a dotted address. May wait for a name server.
std::optional<IpAddr> Resolve(const std::string& host);

}  // namespace vok
