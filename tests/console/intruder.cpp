// Another program on the agent's host, for the client's tests. It watches the host's TCP table for
// listeners on 127.0.0.1, which is where a console client waits for the agent's call, and gets
// there first, again and again while the listener lasts:
//
//   console_intruder hang-up       connects and closes at once
//   console_intruder wrong         speaks TLS with the console's protocol and answers each share
//   "W" console_intruder silent        connects and says nothing until the client hangs up
//   console_intruder request PORT  asks the agent at PORT of 127.0.0.1 to call the listener
//
// It runs until it is killed, and prints a line for each listener that it came to. Run it in a
// network namespace of the test's own: it calls every listener there.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "console/session/protocol.h"
#include "platform/qel/qel.h"
#include "platform/runtime/file.h"
#include "platform/runtime/socket_address.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/// How often it calls one listener, and how far apart.
constexpr int kCallsPerListener = 40;
constexpr auto kBetweenCalls = 5ms;
constexpr auto kScanPause = 100us;
constexpr std::string_view kListening = "0A";

enum class Mode { kHangUp, kWrong, kSilent, kRequest };

/// The ports that listen on 127.0.0.1 now, each with its socket's inode, which tells a new listener
/// on an old port from the one before.
std::map<uint16_t, unsigned long> Listeners() {
  std::map<uint16_t, unsigned long> listeners;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  const in_addr loopback{htonl(INADDR_LOOPBACK)};
  while (std::getline(table, line)) {
    unsigned address = 0, port = 0, remote = 0, remote_port = 0, uid = 0;
    unsigned long inode = 0;
    char state[3] = {};
    // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
    if (std::sscanf(line.c_str(), " %*u: %X:%X %X:%X %2s %*X:%*X %*X:%*X %*X %u %*d %lu", &address,
                    &port, &remote, &remote_port, state, &uid, &inode) == 7 &&
        state == kListening && address == loopback.s_addr && inode != 0) {
      listeners[static_cast<uint16_t>(port)] = inode;
    }
  }
  return listeners;
}

/// One call that it made, and what it says on it.
class Call {
 public:
  Call(uint16_t port, Mode mode)
      : socket_(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
    const sockaddr_in to = vok::ToSockAddr({vok::IPADDRLOOPBACK, port});
    int error = 0;
    socklen_t size = sizeof error;
    if ((connect(socket_.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
         errno != EINPROGRESS) ||
        qel::WaitForSocket(socket_.Get(), POLLOUT, Clock::now() + 50ms) != qel::Wake::kReady ||
        getsockopt(socket_.Get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0 ||
        mode == Mode::kHangUp) {
      socket_.Reset();
      return;
    }
    if (mode == Mode::kWrong) {
      stream_ = std::make_unique<qel::TlsStream>();
      stream_->Begin(socket_.Get(), /*server=*/true, qel::kProtocol);
    }
  }

  int Socket() const { return socket_.Get(); }

  /// Handles what has arrived; false once the client has hung up.
  bool Serve() {
    if (!stream_) {
      char ignored[4096];
      const ssize_t got = recv(socket_.Get(), ignored, sizeof ignored, MSG_DONTWAIT);
      return got > 0 || (got < 0 && errno == EAGAIN);
    }
    if (stream_->Receive(inbox_) != qel::TlsStream::State::kOpen) return false;
    constexpr size_t kHeader = 3;
    while (inbox_.size() >= kHeader) {
      const size_t length =
          static_cast<unsigned char>(inbox_[1]) << 8 | static_cast<unsigned char>(inbox_[2]);
      if (inbox_.size() < kHeader + length) break;
      const auto type = static_cast<qel::RecordType>(inbox_[0]);
      inbox_.erase(0, kHeader + length);
      if (type == qel::RecordType::kShare) {
        const std::string wrong{static_cast<char>(qel::RecordType::kWrong), 0, 0};
        if (!stream_->Send(wrong, Clock::now() + 1s)) return false;
      }
    }
    return true;
  }

 private:
  kwrt::UniqueFd socket_;
  std::unique_ptr<qel::TlsStream> stream_;
  std::string inbox_;
};

struct Target {
  unsigned long inode;
  int calls = 0;
  Clock::time_point next;
};

int Run(Mode mode, uint16_t agent_port) {
  const kwrt::UniqueFd requests(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const sockaddr_in agent = vok::ToSockAddr({vok::IPADDRLOOPBACK, agent_port});
  std::map<uint16_t, Target> targets;
  std::list<Call> calls;
  for (;;) {
    const auto now = Clock::now();
    std::map<uint16_t, Target> seen;
    for (const auto& [port, inode] : Listeners()) {
      const auto known = targets.find(port);
      Target target = known != targets.end() && known->second.inode == inode
                          ? known->second
                          : Target{inode, 0, now};
      if (target.calls == 0) std::printf("listener %u\n", port), std::fflush(stdout);
      if (mode == Mode::kRequest) {
        if (target.calls++ == 0) {
          const std::string request = velmora::MakeConsoleRequest(port);
          sendto(requests.Get(), request.data(), request.size(), 0,
                 reinterpret_cast<const sockaddr*>(&agent), sizeof agent);
        }
      } else if (target.calls < kCallsPerListener && now >= target.next) {
        ++target.calls;
        target.next = now + kBetweenCalls;
        if (Call& call = calls.emplace_back(port, mode); call.Socket() < 0) calls.pop_back();
      }
      seen.emplace(port, target);
    }
    targets.swap(seen);
    calls.remove_if([](Call& call) { return !call.Serve(); });
    std::this_thread::sleep_for(kScanPause);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::map<std::string_view, Mode> modes = {{"hang-up", Mode::kHangUp},
                                                  {"wrong", Mode::kWrong},
                                                  {"silent", Mode::kSilent},
                                                  {"request", Mode::kRequest}};
  const auto mode = argc >= 2 ? modes.find(argv[1]) : modes.end();
  if (mode == modes.end() || (mode->second == Mode::kRequest) != (argc == 3)) {
    std::fprintf(stderr, "usage: console_intruder hang-up|wrong|silent|request PORT\n");
    return 2;
  }
  return Run(mode->second, argc == 3 ? static_cast<uint16_t>(std::stoi(argv[2])) : 0);
}
