/*
 * Delivers one encoded message over TCP: Run reuses the endpoint's connection or makes a new one,
 * writes the bytes and reports back to the manager. The sockets do not block; every wait goes
 * through AwaitWritable, which also watches the manager's stop event. Steps pass errno values to
 * each other, and ECANCELED, meaning a stop, is not logged as a failure.
 */
#include "traps/tcp_trap.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <string_view>
#include <utility>

#include <velmora/log.h>

#include "platform/runtime/socket_address.h"
#include "platform/snmp/stack_interface.h"
#include "traps/tcp_trap_manager.h"

namespace velmora {
namespace {

// Reading SO_ERROR fetches the outcome of a connect that finished in the background.
int PendingError(int socket) {
  int error = 0;
  socklen_t size = sizeof error;
  return getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 ? error : errno;
}

/// Whether the receiver has ended its side of the connection, or the connection has failed. A write
/// to such a connection still succeeds, and what it wrote is lost.
bool ClosedByReceiver(int socket) {
  pollfd watched = {socket, POLLRDHUP, 0};
  // A timeout of zero only looks. Errors and hang-ups are reported without being asked for, and a
  // failing poll counts as closed too, which merely leads to a new connection.
  return poll(&watched, 1, 0) != 0;
}

}  // namespace

TCPTrap::TCPTrap(std::string bytes, snmp::MessagePtr message, const TrapTarget& target,
                 std::string tag, kwrt::UniqueFd& socket, TCPTrapManager& manager)
    : bytes_(std::move(bytes)),
      message_(std::move(message)),
      tag_(std::move(tag)),
      retries_(target.retries),
      timeout_(target.timeout),
      persistent_(target.transport == TrapTarget::kTcpPersist),
      socket_(socket),
      manager_(manager) {}

void TCPTrap::Run() {
  if (socket_ && ClosedByReceiver(socket_.Get())) {
    KWLog(KW_LOG_DEBUG, "[TRAP][TCP] Destination %s:%i closed the connection, connecting again",
          Endpoint().address.ToChar().c_str(), Endpoint().port);
    socket_.Reset();
  }
  // Retries cover connecting only. A write that fails is not repeated.
  sent_ = (socket_ || Connect()) && Write();
  if (sent_) snmp::StackInterface::Instance().ReportSend(*message_);
  // Without framing, a receiver could not find the message that follows half of one.
  if (!sent_ || !persistent_) socket_.Reset();
  // Needed after failure as well, since the manager starts the endpoint's next trap only when this
  // one is reported.
  manager_.SetFinished(*this);
}

// With retries_ at 2, Open is tried with 2, 1 and 0 left, pausing after the first two. The return
// at 0 keeps the unsigned counter from wrapping.
bool TCPTrap::Connect() {
  for (uint32_t retries_left = retries_; !Open(); --retries_left) {
    const vok::Ticks pause = retries_left == 0 ? vok::Ticks::zero() : timeout_;
    // With no descriptor this is a sleep that a stop can end. It runs even with no pause, so that
    // a stop is not logged as giving up.
    if (AwaitWritable(-1, Clock::now() + pause) == ECANCELED) return false;
    if (retries_left == 0) {
      KWLog(KW_LOG_INFO, "[TRAP][TCP] Giving up on destination %s:%i",
            Endpoint().address.ToChar().c_str(), Endpoint().port);
      return false;
    }
  }
  return true;
}

bool TCPTrap::Open() {
  kwrt::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!fd) {
    KWLog(KW_LOG_DEBUG, "[TRAP][TCP] Cannot create TCP socket (error %d)", errno);
    return false;
  }

  const sockaddr_in peer = vok::ToSockAddr(Endpoint());
  int error =
      connect(fd.Get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 ? 0 : errno;
  if (error == EINPROGRESS) {
    // An attempt lasts until TCP decides it.
    error = AwaitWritable(fd.Get(), Clock::time_point::max());
    // A socket also becomes writable when its connect fails, so the outcome has to be asked for.
    if (error == 0) error = PendingError(fd.Get());
  }

  if (error == 0) {
    // The endpoint's socket is set only once connected; a failed one closes when fd goes out of
    // scope.
    socket_ = std::move(fd);
  } else if (error != ECANCELED) {
    KWLog(KW_LOG_DEBUG, "[TRAP][TCP] Cannot connect to trap destination %s:%i (error %d)",
          Endpoint().address.ToChar().c_str(), Endpoint().port, error);
  }
  return error == 0;
}

bool TCPTrap::Write() {
  // One deadline for the whole message, however many pieces it takes.
  const Clock::time_point deadline = Clock::now() + timeout_;
  std::string_view rest = bytes_;
  int error = 0;
  while (!rest.empty() && error == 0) {
    // Without MSG_NOSIGNAL, a connection closed by the receiver would raise SIGPIPE, which by
    // default ends the process.
    const ssize_t written = send(socket_.Get(), rest.data(), rest.size(), MSG_NOSIGNAL);
    if (written >= 0) {
      rest.remove_prefix(written);
    } else {
      error = errno == EAGAIN ? AwaitWritable(socket_.Get(), deadline) : errno;
    }
  }

  if (error != 0 && error != ECANCELED) {
    KWLog(KW_LOG_DEBUG, "[TRAP][TCP] Cannot send trap to %s:%i (error %d)",
          Endpoint().address.ToChar().c_str(), Endpoint().port, error);
  }
  return error == 0;
}

int TCPTrap::AwaitWritable(int fd, Clock::time_point deadline) const {
  // poll skips a negative descriptor, so -1 leaves just the stop event.
  std::array<pollfd, 2> watched{{{manager_.StopEvent().Fd(), POLLIN}, {fd, POLLOUT}}};
  const auto& [stop, writable] = watched;
  do {
    // Rounded up, as 0.4 ms cut to 0 would make the loop spin until the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    const auto limit = static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX));
    if (poll(watched.data(), watched.size(), limit) < 0 && errno != EINTR) return errno;
    // Checked first, so a stop wins over a socket that is ready.
    if (stop.revents != 0) return ECANCELED;
    if (writable.revents != 0) return 0;
  } while (Clock::now() < deadline);
  return ETIMEDOUT;
}

}  // namespace velmora
