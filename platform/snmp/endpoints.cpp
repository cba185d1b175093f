/*
 * Moves datagrams between UDP sockets and their users, many per system call. Open binds a socket,
 * registers it with epoll and lists it; Receive waits on epoll, finds the ready descriptor in that
 * list and lets a DatagramBatch read it; Send picks a socket by source address. The mutex guards
 * the list: Open and Close take it alone, Receive and Send share it. Receive takes it only after
 * its wait, so a sleeping receiver does not hold up the others.
 */
#include "platform/snmp/endpoints.h"

#include <sys/epoll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include "platform/runtime/socket_address.h"

namespace snmp {
namespace {

// Room for a burst of requests or notifications; the system grants what its limits allow.
constexpr int kSocketBufferSize = 1024 * 1024;

bool SetOption(int socket, int level, int name, int value) {
  return setsockopt(socket, level, name, &value, sizeof value) == 0;
}

// The address to answer from: the one written to, or the interface's own for a broadcast.
vok::IpAddr LocalAddress(msghdr& header, vok::IpAddr otherwise) {
  // A socket gets this control message only if Open set IP_PKTINFO, which it does for the wildcard
  // address; for the rest the bound address is the answer.
  for (cmsghdr* control = CMSG_FIRSTHDR(&header); control;
       control = CMSG_NXTHDR(&header, control)) {
    if (control->cmsg_level != IPPROTO_IP || control->cmsg_type != IP_PKTINFO) continue;
    in_pktinfo info{};
    // Copied out, since the data of a control message need not be aligned for in_pktinfo.
    std::memcpy(&info, CMSG_DATA(control), sizeof info);
    return vok::IpAddr(ntohl(info.ipi_spec_dst.s_addr));
  }
  return otherwise;
}

void SetLocalAddress(msghdr& header, PacketInfoSpace& space, vok::IpAddr address) {
  // The space must be attached first, because CMSG_FIRSTHDR looks at the header's control fields
  // to find its place.
  header.msg_control = space.bytes.data();
  header.msg_controllen = space.bytes.size();
  in_pktinfo info{};
  info.ipi_spec_dst.s_addr = address.Addr4();
  cmsghdr* control = CMSG_FIRSTHDR(&header);
  control->cmsg_level = IPPROTO_IP;
  control->cmsg_type = IP_PKTINFO;
  control->cmsg_len = CMSG_LEN(sizeof info);
  std::memcpy(CMSG_DATA(control), &info, sizeof info);
}

}  // namespace

DatagramBatch::DatagramBatch(size_t size)
    : memory_(std::make_unique_for_overwrite<uint8_t[]>(size * kCapacity)) {
  // Slot i owns the bytes from i * size on, so with a size of 1500 slot 2 starts at 3000.
  for (size_t i = 0; i < kCapacity; ++i) {
    slots_[i].buffer = {&memory_[i * size], size};
    Arm(i);
  }
}

// The kernel overwrites the name and control lengths with what it delivered, so a slot must be
// armed again before its next use.
void DatagramBatch::Arm(size_t index) {
  Slot& slot = slots_[index];
  msghdr& header = headers_[index].msg_hdr;
  header.msg_name = &slot.source;
  header.msg_namelen = sizeof slot.source;
  header.msg_iov = &slot.buffer;
  header.msg_iovlen = 1;
  header.msg_control = slot.control.bytes.data();
  header.msg_controllen = slot.control.bytes.size();
}

std::span<const Datagram> DatagramBatch::Read(int socket, const vok::IpEndpoint& local) {
  const int result = recvmmsg(socket, headers_.data(), kCapacity, MSG_DONTWAIT, nullptr);
  // A failure, which includes an empty socket, gives -1 and so an empty result.
  const auto count = static_cast<size_t>(std::max(result, 0));
  for (size_t i = 0; i < count; ++i) {
    // Must come before Arm, which resets the control length that LocalAddress goes by.
    datagrams_[i] = {{static_cast<const uint8_t*>(slots_[i].buffer.iov_base), headers_[i].msg_len},
                     vok::FromSockAddr(slots_[i].source),
                     {LocalAddress(headers_[i].msg_hdr, local.address), local.port}};
    Arm(i);
  }
  return {datagrams_.data(), count};
}

Endpoints::Endpoints(const vok::PollEvent& wake) : epoll_(epoll_create1(EPOLL_CLOEXEC)) {
  if (!epoll_ || !Watch(wake.Fd())) {
    throw std::system_error(errno, std::generic_category(), "epoll");
  }
}

bool Endpoints::Watch(int fd) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  return epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, fd, &event) == 0;
}

bool Endpoints::Open(const vok::IpEndpoint& endpoint) {
  kwrt::UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd || !endpoint.address.IsValid()) return false;
  if (endpoint.address == vok::IPADDRANY && !SetOption(fd.Get(), IPPROTO_IP, IP_PKTINFO, 1)) {
    return false;
  }
  // The results are ignored: a socket with smaller buffers still works.
  SetOption(fd.Get(), SOL_SOCKET, SO_RCVBUF, kSocketBufferSize);
  SetOption(fd.Get(), SOL_SOCKET, SO_SNDBUF, kSocketBufferSize);

  sockaddr_in address = vok::ToSockAddr(endpoint);
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  socklen_t length = sizeof address;
  // getsockname replaces the address with the bound one, which for port 0 holds the port chosen by
  // the system.
  if (bind(fd.Get(), generic, length) != 0 || getsockname(fd.Get(), generic, &length) != 0) {
    return false;
  }

  std::lock_guard lock(mutex_);
  // If an event arrives before the entry is in the list, Receive waits for the lock and then finds
  // it.
  if (!Watch(fd.Get())) return false;
  sockets_.push_back({endpoint, vok::FromSockAddr(address), std::move(fd)});
  return true;
}

// Looks for the endpoint as it was given to Open, so a socket opened with port 0 is closed with
// port 0. The exclusive lock waits for any read or send in progress, so the descriptor is not
// closed under it.
bool Endpoints::Close(const vok::IpEndpoint& endpoint) {
  std::lock_guard lock(mutex_);
  const auto found = std::find_if(sockets_.begin(), sockets_.end(),
                                  [&](const Socket& open) { return open.opened_as == endpoint; });
  if (found == sockets_.end()) return false;
  epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, found->fd.Get(), nullptr);
  sockets_.erase(found);
  return true;
}

std::span<const Datagram> Endpoints::Receive(DatagramBatch& batch,
                                             std::optional<std::chrono::milliseconds> limit) {
  // Asked for one at a time, epoll takes the ready descriptors in turn.
  epoll_event event{};
  // For epoll, -1 means no limit.
  const int timeout = limit ? static_cast<int>(limit->count()) : -1;
  // A timeout and an interrupted wait both end here with an empty result.
  if (epoll_wait(epoll_.Get(), &event, 1, timeout) != 1) return {};
  std::shared_lock lock(mutex_);
  for (const Socket& open : sockets_) {
    if (open.fd.Get() == event.data.fd) return batch.Read(open.fd.Get(), open.local);
  }
  return {};
}

const Endpoints::Socket* Endpoints::SocketFor(const vok::IpEndpoint& source) const {
  for (const Socket& open : sockets_) {
    if (source.port == 0 || open.local == source ||
        open.local == vok::IpEndpoint{vok::IPADDRANY, source.port}) {
      return &open;
    }
  }
  return nullptr;
}

// The span must not be empty, as its first element decides the source for the whole call.
size_t Endpoints::Send(std::span<const Datagram> datagrams) {
  struct Envelope {
    sockaddr_in destination;
    iovec bytes;
    PacketInfoSpace control;
  };
  std::array<Envelope, kMostAtOnce> envelopes;
  std::array<mmsghdr, kMostAtOnce> headers;

  std::shared_lock lock(mutex_);
  const vok::IpEndpoint& source = datagrams.front().source;
  const Socket* socket = SocketFor(source);
  if (!socket) return 0;
  unsigned count = 0;
  for (const Datagram& datagram : datagrams) {
    // Of 20 datagrams from one source, the first 16 go in this call.
    if (count == kMostAtOnce || datagram.source != source) break;
    Envelope& envelope =
        envelopes[count] = {vok::ToSockAddr(datagram.destination),
                            {const_cast<uint8_t*>(datagram.bytes.data()), datagram.bytes.size()}};
    // Points into the envelopes array, which therefore has to outlive sendmmsg.
    msghdr& header = headers[count++].msg_hdr = {.msg_name = &envelope.destination,
                                                 .msg_namelen = sizeof envelope.destination,
                                                 .msg_iov = &envelope.bytes,
                                                 .msg_iovlen = 1};
    // A wildcard socket would otherwise let the system choose the source address, and a reply
    // could come from another one than was asked.
    if (socket->local.address == vok::IPADDRANY && source.address != vok::IPADDRANY) {
      SetLocalAddress(header, envelope.control, source.address);
    }
  }
  return std::max(sendmmsg(socket->fd.Get(), headers.data(), count, MSG_NOSIGNAL), 0);
}

}  // namespace snmp
