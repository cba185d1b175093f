// A dispatcher's UDP sockets.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <vector>

#include <velmora/address.h>

#include "platform/runtime/byte_reader.h"
#include "platform/runtime/file.h"
#include "platform/runtime/sync.h"

namespace snmp {

struct Datagram {
  kwrt::Bytes bytes;
  vok::IpEndpoint source;
  vok::IpEndpoint destination;
};

/// Room for the control message that names a datagram's local address.
struct alignas(cmsghdr) PacketInfoSpace {
  std::array<uint8_t, CMSG_SPACE(sizeof(in_pktinfo))> bytes;
};

/// The buffers of one receiving thread, which it uses over and over.
class DatagramBatch {
 public:
  /// A longer datagram is cut to `size` bytes.
  explicit DatagramBatch(size_t size);
  DatagramBatch(const DatagramBatch&) = delete;
  DatagramBatch& operator=(const DatagramBatch&) = delete;

  /// Takes what waits at the socket, which is bound to `local`, in one system call. The result
  /// holds until the next one.
  std::span<const Datagram> Read(int socket, const vok::IpEndpoint& local);

 private:
  static constexpr size_t kCapacity = 32;

  struct Slot {
    iovec buffer;
    sockaddr_in source;
    PacketInfoSpace control;
  };

  void Arm(size_t index);

  std::unique_ptr<uint8_t[]> memory_;  // Never cleared, so only the pages in use are resident.
  std::array<Slot, kCapacity> slots_{};
  std::array<mmsghdr, kCapacity> headers_{};
  std::array<Datagram, kCapacity> datagrams_{};
};

/// One thread receives, while any may send, open and close. Nothing but Receive ever waits.
class Endpoints {
 public:
  static constexpr size_t kMostAtOnce = 16;

  /// Receive also returns while `wake` is set. Throws std::system_error without descriptors.
  explicit Endpoints(const vok::PollEvent& wake);

  bool Open(const vok::IpEndpoint& endpoint);
  bool Close(const vok::IpEndpoint& endpoint);

  /// Sleeps until there is something to do or the limit has passed, and returns the datagrams of
  /// one socket, if any.
  std::span<const Datagram> Receive(DatagramBatch& batch,
                                    std::optional<std::chrono::milliseconds> limit);

  /// Sends the first datagram and those behind it that can go with it, from their source or, when
  /// its port is 0, from any socket. Returns how many left: 0 when the first could not.
  size_t Send(std::span<const Datagram> datagrams);

 private:
  struct Socket {
    vok::IpEndpoint opened_as;
    vok::IpEndpoint local;  // With the port that the system chose for port 0.
    kwrt::UniqueFd fd;
  };

  bool Watch(int fd);
  const Socket* SocketFor(const vok::IpEndpoint& source) const;

  // Unlike poll(), a sleeping epoll_wait() holds no reference that would keep a closed port bound.
  kwrt::UniqueFd epoll_;
  std::shared_mutex mutex_;  // Shared for the length of one system call on a socket.
  std::vector<Socket> sockets_;
};

}  // namespace snmp
