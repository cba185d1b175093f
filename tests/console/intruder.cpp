// Another program on the agent's host, for the client's tests. It watches a table of TCP sockets
// for listeners on 127.0.0.1, which is where a console client waits for the agent's call, and gets
// there first, again and again while the listener lasts:
//
//   console_intruder hang-up       connects and closes at once
//   console_intruder wrong         speaks TLS with the console's protocol and answers each share
//   "W" console_intruder silent        connects and says nothing until the client hangs up
//   console_intruder request PORT  asks the agent at PORT of 127.0.0.1 to call the listener
//
// With "--at TABLE ADDRESS" after the mode it watches TABLE, the TCP table of another network
// namespace, for listeners on ADDRESS there, as a program beside an agent on another host would
// know of a client's. It runs until it is killed, and prints a line for each listener that it came
// to. Run it in a network namespace of the test's own: it calls every listener there.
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
#include <vector>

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

/// Where the listeners are looked for.
struct Watched {
  std::string table = "/proc/net/tcp";
  vok::IpAddr address = vok::IPADDRLOOPBACK;
};

/// The ports that listen now, each with its socket's inode, which tells a new listener on an old
/// port from the one before.
std::map<uint16_t, unsigned long> Listeners(const Watched& watched) {
  std::map<uint16_t, unsigned long> listeners;
  std::ifstream table(watched.table);
  std::string line;
  std::getline(table, line);
  const in_addr wanted{watched.address.Addr4()};
  while (std::getline(table, line)) {
    unsigned address = 0, port = 0, remote = 0, remote_port = 0, uid = 0;
    unsigned long inode = 0;
    char state[3] = {};
    // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
    if (std::sscanf(line.c_str(), " %*u: %X:%X %X:%X %2s %*X:%*X %*X:%*X %*X %u %*d %lu", &address,
                    &port, &remote, &remote_port, state, &uid, &inode) == 7 &&
        state == kListening && address == wanted.s_addr && inode != 0) {
      listeners[static_cast<uint16_t>(port)] = inode;
    }
  }
  return listeners;
}

/// One call that it made, and what it says on it.
class Call {
 public:
  Call(const vok::IpEndpoint& listener, Mode mode)
      : socket_(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
    const sockaddr_in to = vok::ToSockAddr(listener);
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

int Run(Mode mode, uint16_t agent_port, const Watched& watched) {
  const kwrt::UniqueFd requests(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const sockaddr_in agent = vok::ToSockAddr({vok::IPADDRLOOPBACK, agent_port});
  std::map<uint16_t, Target> targets;
  std::list<Call> calls;
  for (;;) {
    const auto now = Clock::now();
    std::map<uint16_t, Target> seen;
    for (const auto& [port, inode] : Listeners(watched)) {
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
        if (Call& call = calls.emplace_back(vok::IpEndpoint{watched.address, port}, mode);
            call.Socket() < 0) {
          calls.pop_back();
        }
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
  const std::vector<std::string_view> words(argv + 1, argv + argc);
  const auto mode = words.empty() ? modes.end() : modes.find(words[0]);
  size_t next = 1;
  uint16_t agent_port = 0;
  if (mode != modes.end() && mode->second == Mode::kRequest && words.size() > next) {
    agent_port = static_cast<uint16_t>(std::stoi(std::string(words[next++])));
  }
  Watched watched;
  if (words.size() == next + 3 && words[next] == "--at") {
    watched = {std::string(words[next + 1]), vok::IpAddr(words[next + 2])};
    next += 3;
  }
  if (mode == modes.end() || (mode->second == Mode::kRequest) != (agent_port != 0) ||
      next != words.size()) {
    std::fprintf(
        stderr, "usage: console_intruder hang-up|wrong|silent|request PORT [--at TABLE ADDRESS]\n");
    return 2;
  }
  return Run(mode->second, agent_port, watched);
}
