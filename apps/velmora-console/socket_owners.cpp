#include "apps/velmora-console/socket_owners.h"

#include <ifaddrs.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/runtime/file.h"
#include "platform/runtime/owned.h"
#include "platform/runtime/socket_address.h"

namespace velmora::client {
namespace {

constexpr char kTcpTable[] = "/proc/net/tcp";
constexpr char kUdpTable[] = "/proc/net/udp";

/// A row of a table: the socket's own end, its peer's (0.0.0.0:0 when none), its owner, and its
/// inode, which is 0 once no process holds the socket.
struct Row {
  vok::IpEndpoint local;
  vok::IpEndpoint remote;
  uid_t uid;
  unsigned long inode;
};

/// The kernel prints an address as the number that its four bytes make in memory, and a port as
/// a number: each turns back into what a socket takes, whatever the byte order.
vok::IpEndpoint FromTable(unsigned address, unsigned port) {
  sockaddr_in socket_address{};
  socket_address.sin_family = AF_INET;
  socket_address.sin_addr.s_addr = address;
  socket_address.sin_port = htons(static_cast<uint16_t>(port));
  return vok::FromSockAddr(socket_address);
}

/// Nothing when the table cannot be read.
std::optional<std::vector<Row>> ReadTable(const char* path) {
  std::ifstream table(path);
  std::string line;
  if (!std::getline(table, line)) return std::nullopt;
  std::vector<Row> rows;
  while (std::getline(table, line)) {
    unsigned local = 0, local_port = 0, remote = 0, remote_port = 0, uid = 0;
    unsigned long inode = 0;
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
    if (std::sscanf(line.c_str(), " %*u: %X:%X %X:%X %*X %*X:%*X %*X:%*X %*X %u %*d %lu", &local,
                    &local_port, &remote, &remote_port, &uid, &inode) == 6) {
      rows.push_back({FromTable(local, local_port), FromTable(remote, remote_port),
                      static_cast<uid_t>(uid), inode});
    }
  }
  return rows;
}

sockaddr_in EndOf(int socket, int (*get)(int, sockaddr*, socklen_t*)) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (get(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return {};
  return address;
}

/// What the kernel says of one socket: its owner while a process holds it.
struct Lookup {
  bool answered;
  std::optional<uid_t> owner;
};

/// Asks the kernel's socket diagnostics (RFC 3549 netlink) for the TCP socket whose own end is
/// `local` and whose peer is `remote`: one look-up by the four of them, however many sockets
/// there are. Not answered where the diagnostics are missing.
Lookup AskForTcpSocket(const sockaddr_in& local, const sockaddr_in& remote) {
  const kwrt::UniqueFd diagnostics(
      socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0U;
  message.request.id.idiag_sport = local.sin_port;
  message.request.id.idiag_dport = remote.sin_port;
  message.request.id.idiag_src[0] = local.sin_addr.s_addr;
  message.request.id.idiag_dst[0] = remote.sin_addr.s_addr;
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  if (!diagnostics || send(diagnostics.Get(), &message, sizeof message, 0) < 0) return {false, {}};

  alignas(nlmsghdr) std::array<char, 4096> reply{};
  const ssize_t length = recv(diagnostics.Get(), reply.data(), reply.size(), 0);
  nlmsghdr header{};
  if (length < static_cast<ssize_t>(sizeof header)) return {false, {}};
  std::memcpy(&header, reply.data(), sizeof header);
  if (header.nlmsg_len > static_cast<size_t>(length)) return {false, {}};
  if (header.nlmsg_type == NLMSG_ERROR) {
    nlmsgerr error{};
    if (header.nlmsg_len < NLMSG_LENGTH(sizeof error)) return {false, {}};
    std::memcpy(&error, reply.data() + NLMSG_HDRLEN, sizeof error);
    return {error.error == -ENOENT, {}};  // ENOENT: there is no such socket
  }
  inet_diag_msg found{};
  if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY || header.nlmsg_len < NLMSG_LENGTH(sizeof found)) {
    return {false, {}};
  }
  std::memcpy(&found, reply.data() + NLMSG_HDRLEN, sizeof found);
  return {true, found.idiag_inode != 0 ? std::optional<uid_t>(found.idiag_uid) : std::nullopt};
}

}  // namespace

bool IsThisHost(const vok::IpAddr& address) {
  constexpr uint32_t kLoopbackNet = 0x7F000000;
  constexpr uint32_t kLoopbackMask = 0xFF000000;
  if ((address.GetAddr() & kLoopbackMask) == kLoopbackNet) return true;
  ifaddrs* found = nullptr;
  if (getifaddrs(&found) != 0) return false;
  const kwrt::Owned<ifaddrs, freeifaddrs> interfaces(found);
  for (const ifaddrs* each = found; each != nullptr; each = each->ifa_next) {
    if (each->ifa_addr != nullptr && each->ifa_addr->sa_family == AF_INET &&
        vok::FromSockAddr(*reinterpret_cast<const sockaddr_in*>(each->ifa_addr)).address ==
            address) {
      return true;
    }
  }
  return false;
}

bool CanSeeSockets() {
  std::ifstream udp(kUdpTable);
  std::ifstream tcp(kTcpTable);
  std::string header;
  return std::getline(udp, header) && std::getline(tcp, header);
}

std::optional<uid_t> UdpPortOwner(const vok::IpEndpoint& agent) {
  const std::optional<std::vector<Row>> rows = ReadTable(kUdpTable);
  if (!rows) return std::nullopt;
  // The kernel hands a datagram to the socket bound to its very address before one bound to any.
  enum Fit { kNone, kAnyAddress, kThisAddress };
  Fit best = kNone;
  std::optional<uid_t> owner;
  for (const Row& row : *rows) {
    const Fit fit = row.local.address == agent.address    ? kThisAddress
                    : row.local.address == vok::IPADDRANY ? kAnyAddress
                                                          : kNone;
    // A connected socket takes in only what its peer sends.
    if (row.local.port != agent.port || row.inode == 0 || row.remote.port != 0 || fit < best ||
        fit == kNone) {
      continue;
    }
    if (fit > best) {
      best = fit;
      owner = row.uid;
    } else if (owner != row.uid) {
      owner.reset();  // and it stays so for sockets that fit as well
    }
  }
  return owner;
}

std::optional<uid_t> CallerOwner(int socket) {
  const sockaddr_in caller = EndOf(socket, getpeername);
  const sockaddr_in called = EndOf(socket, getsockname);
  if (const Lookup lookup = AskForTcpSocket(caller, called); lookup.answered) return lookup.owner;
  const std::optional<std::vector<Row>> rows = ReadTable(kTcpTable);
  if (!rows) return std::nullopt;
  const vok::IpEndpoint far = vok::FromSockAddr(caller);
  const vok::IpEndpoint near = vok::FromSockAddr(called);
  for (const Row& row : *rows) {
    if (row.local == far && row.remote == near) {
      return row.inode != 0 ? std::optional<uid_t>(row.uid) : std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace velmora::client
