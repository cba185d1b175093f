// Whose sockets are whose on this host, from what the kernel tells of its sockets.
#pragma once

#include <sys/types.h>

#include <optional>

#include <velmora/address.h>

namespace velmora::client {

/// Whether `address` is one of this host's own: a loopback address or one of an interface's.
bool IsThisHost(const vok::IpAddr& address);

/// Whether the tables can be read here. Where they cannot, nobody's sockets can be told apart.
bool CanSeeSockets();

/// The user whose UDP socket takes in what is sent to `agent`, the address of this host: the
/// socket bound to that address or, failing one, to any address, at the port. Nothing when there
/// is none, or sockets of several users would do.
std::optional<uid_t> UdpPortOwner(const vok::IpEndpoint& agent);

/// The user of the socket at the far end of the connected TCP `socket`, when that end is on this
/// host and a process still holds it. A closed end belongs to nobody: the kernel keeps its place
/// for a while, without its owner. Asks the kernel's socket diagnostics, and reads its TCP table
/// where they are missing.
std::optional<uid_t> CallerOwner(int socket);

}  // namespace velmora::client
