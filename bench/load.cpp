#include "bench/load.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/runtime/file.h"
#include "platform/runtime/socket_address.h"

namespace velmora::bench {
namespace {

constexpr timeval kGivenUpAfter = {1, 0};

class Generator {
 public:
  explicit Generator(const Load& load)
      : requests_(load.requests),
        socket_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)),
        slots_(load.in_flight),
        outgoing_(load.in_flight),
        incoming_(load.in_flight) {
    const sockaddr_in server = vok::ToSockAddr({vok::IPADDRLOOPBACK, load.port});
    Check(connect(socket_.Get(), reinterpret_cast<const sockaddr*>(&server), sizeof server));
    Check(setsockopt(socket_.Get(), SOL_SOCKET, SO_RCVTIMEO, &kGivenUpAfter, sizeof kGivenUpAfter));
    for (size_t i = 0; i < slots_.size(); ++i) {
      slots_[i].answer = {slots_[i].buffer.data(), slots_[i].buffer.size()};
      outgoing_[i].msg_hdr = {.msg_iov = &slots_[i].request, .msg_iovlen = 1};
      incoming_[i].msg_hdr = {.msg_iov = &slots_[i].answer, .msg_iovlen = 1};
    }
  }

  unsigned Send(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      const std::string& request = requests_[next_++ % requests_.size()];
      slots_[i].request = {const_cast<char*>(request.data()), request.size()};
    }
    return Check(sendmmsg(socket_.Get(), outgoing_.data(), count, 0));
  }

  /// 0 when the time ran out.
  unsigned Receive() {
    return std::max(
        recvmmsg(socket_.Get(), incoming_.data(), incoming_.size(), MSG_WAITFORONE, nullptr), 0);
  }

  std::string LastAnswer() const { return {slots_[0].buffer.data(), incoming_[0].msg_len}; }

 private:
  struct Slot {
    iovec request;
    iovec answer;
    std::array<char, 8192> buffer;
  };

  static int Check(int result) {
    if (result < 0) throw std::system_error(errno, std::generic_category(), "load generator");
    return result;
  }

  const std::vector<std::string>& requests_;
  size_t next_ = 0;
  kwrt::UniqueFd socket_;
  std::vector<Slot> slots_;
  std::vector<mmsghdr> outgoing_;
  std::vector<mmsghdr> incoming_;
};

}  // namespace

LoadResult RunLoad(const Load& load, std::chrono::seconds time_limit, uint64_t request_limit) {
  Generator generator(load);
  LoadResult result;
  const auto start = std::chrono::steady_clock::now();
  for (unsigned in_flight = 0;;) {
    result.time = std::chrono::steady_clock::now() - start;
    if (result.time < time_limit && result.answered + in_flight < request_limit) {
      in_flight += generator.Send(load.in_flight - in_flight);
    }
    if (in_flight == 0) break;
    const unsigned answers = std::min(generator.Receive(), in_flight);
    result.answered += answers;
    in_flight -= answers;
    if (answers == 0) result.dropped += std::exchange(in_flight, 0);
  }
  result.last_answer = generator.LastAnswer();
  return result;
}

}  // namespace velmora::bench
