#include "apps/velmora-console/login.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <list>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "apps/velmora-console/socket_owners.h"
#include "console/session/protocol.h"
#include "platform/runtime/socket_address.h"
#include "platform/runtime/text.h"

namespace velmora::client {
namespace {

using namespace std::chrono_literals;
using qel::Clock;

/// How long the client waits for the agent's call. It outlasts a stray request that got there
/// first, and each login has as long again from its call.
constexpr auto kAnswerLimit = kLoginLimit + 3s;
constexpr auto kFirstPause = 100ms;
constexpr auto kLongestPause = 1000ms;
constexpr auto kHangUpLimit = 2s;

// The first peer to prove a password takes the session, and the agent hangs up on the others.
constexpr char kHungUp[] =
    "the agent hung up during the login (another console may have taken the session)";
constexpr char kHungUpOrNoPassword[] =
    "the agent hung up during the login (another console may have taken the session, "
    "or the agent has no console password)";

int Check(int result, const char* what) {
  if (result < 0) throw std::system_error(errno, std::generic_category(), what);
  return result;
}

using AddressCall = int (*)(int, const sockaddr*, socklen_t);

kwrt::UniqueFd OpenSocket(int type, AddressCall attach, const vok::IpEndpoint& endpoint) {
  constexpr char kWhat[] = "cannot reach the agent";
  kwrt::UniqueFd opened(Check(socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0), kWhat));
  const sockaddr_in address = vok::ToSockAddr(endpoint);
  Check(attach(opened.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), kWhat);
  return opened;
}

vok::IpEndpoint EndOf(const kwrt::UniqueFd& socket, int (*get)(int, sockaddr*, socklen_t*)) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  get(socket.Get(), reinterpret_cast<sockaddr*>(&address), &size);
  return vok::FromSockAddr(address);
}

/// One call and the login on it.
class Login {
 public:
  enum class Outcome { kGoing, kIn, kFailed };

  /// `agent_user` is the user that the call is known to come from, if it is.
  Login(kwrt::UniqueFd call, const Credentials& credentials, std::optional<uid_t> agent_user)
      : socket_(std::move(call)),
        channel_(std::make_unique<qel::Channel>(qel::Role::kClient, socket_.Get())),
        credentials_(credentials),
        proven_(agent_user.has_value()),
        deadline_(Clock::now() + kAnswerLimit) {
    // The agent's first try is at the temporary password, whether we have it or not.
    if (credentials.stash) {
      if (!agent_user) {
        problem_ = "the agent's user cannot be known here";
      } else if (const auto temporary = credentials.stash->TemporaryPassword(
                     *agent_user, EndOf(socket_, getpeername).port, problem_)) {
        channel_->QelSetPassword(*temporary);
      }
    }
    began_ = channel_->QelBeginHandshake();
  }

  int Socket() const { return socket_.Get(); }
  /// Whether the call is known to be the agent's, so that what it says goes.
  bool Proven() const { return proven_; }
  qel::Deadline Deadline() const { return deadline_; }
  const std::string& Failure() const { return failure_; }
  kwrt::UniqueFd& Call() { return socket_; }
  std::unique_ptr<qel::Channel>& Channel() { return channel_; }

  /// Takes the login as far as what has arrived allows.
  Outcome Advance() {
    using qel::Handshake;
    if (!began_) return Fail("cannot set up TLS");
    if (Clock::now() >= deadline_) return Fail("no answer from the agent during the login");
    for (;;) {
      switch (channel_->QelEndHandshake()) {
        case Handshake::kConnected:
          return Outcome::kIn;
        case Handshake::kMismatch:
          if (console_try_) return Fail("wrong password");
          if (!credentials_.password) return Fail(NoTemporaryPassword());
          channel_->QelSetPassword(*credentials_.password);
          console_try_ = true;
          break;
        case Handshake::kUnfinished:
          return Outcome::kGoing;
        case Handshake::kAborted:
          if (!channel_->Encrypted()) return Fail("console busy: a session is active");
          // A password that the agent turns down gets "wrong" first: this one was not. An agent
          // without a console password hangs up after the first try.
          return Fail(channel_->AwaitingVerdict() || !console_try_ ? kHungUp : kHungUpOrNoPassword);
        case Handshake::kOutdated:
          return Fail(
              "the agent speaks an older console protocol: use the velmora-console that came "
              "with it");
        case Handshake::kImpostor:
          return Fail("the peer does not know the password: it is not the agent");
        default:
          return Fail("cannot set up a secure channel with the peer");
      }
    }
  }

 private:
  Outcome Fail(std::string why) {
    failure_ = std::move(why);
    return Outcome::kFailed;
  }

  std::string NoTemporaryPassword() const {
    const std::string stash = StashDirectory(credentials_.stash ? credentials_.stash->Path() : "");
    return "no temporary password in " + stash + (problem_.empty() ? "" : " (" + problem_ + ")") +
           ": check that it is in the configuration directory of the agent at this port, that you "
           "are the agent's user or root, that the directory's file system can be written and "
           "has room, and what the agent's log says of its temporary password";
  }

  kwrt::UniqueFd socket_;
  std::unique_ptr<qel::Channel> channel_;
  const Credentials& credentials_;
  const bool proven_;
  const qel::Deadline deadline_;
  bool began_ = false;
  bool console_try_ = false;
  std::string problem_;
  std::string failure_;
};

/// Why nothing got in, once the client has waited its time.
std::string Verdict(const vok::IpEndpoint& agent, int strangers,
                    const std::vector<std::string>& failures) {
  const std::string where = agent.address.ToChar() + ':' + std::to_string(agent.port);
  if (failures.empty() && strangers == 0) return "no answer from " + where;
  if (failures.empty()) {
    return kwrt::Format(
        "no call from the agent at %s: "
        "another program answered in its place %d time%s",
        where.c_str(), strangers, strangers == 1 ? "" : "s");
  }
  if (failures.size() == 1 && strangers == 0) return failures.front();
  // From elsewhere, one call cannot be told from another.
  return kwrt::Format(
      "none of the %zu calls from %s got in, the first because %s: "
      "another program may have answered in the agent's place",
      failures.size() + strangers, agent.address.ToChar().c_str(), failures.front().c_str());
}

}  // namespace

Connection::Connection(const vok::IpEndpoint& agent, const Credentials& credentials) {
  const kwrt::UniqueFd requests = OpenSocket(SOCK_DGRAM, connect, agent);
  const kwrt::UniqueFd listener =
      OpenSocket(SOCK_STREAM, bind, {EndOf(requests, getsockname).address, 0});
  Check(listen(listener.Get(), SOMAXCONN), "cannot listen for the agent");
  const std::string request = MakeConsoleRequest(EndOf(listener, getsockname).port);
  const vok::IpEndpoint asked = EndOf(requests, getpeername);
  // Here the owner of a call tells whether it is the agent's.
  const bool provable = IsThisHost(asked.address) && CanSeeSockets();

  std::list<Login> logins;
  std::vector<std::string> failures;
  int strangers = 0;
  const qel::Deadline window = Clock::now() + kAnswerLimit;
  bool listening = true;
  // Asks until the agent's own call is in hand. From elsewhere that cannot be known, and it asks
  // until a login gets in: a caller in the agent's place must not make it wait for a request that
  // the agent dropped.
  bool called = false;
  auto pause = kFirstPause;
  qel::Deadline next_request = Clock::now();
  for (;;) {
    qel::Deadline now = Clock::now();
    listening = listening && now < window;
    if (!listening && logins.empty()) break;
    // A restarting agent's port is closed for a moment, which fails the send after the one it hit.
    if (listening && !called && now >= next_request) {
      if (send(requests.Get(), request.data(), request.size(), 0) < 0) {
        send(requests.Get(), request.data(), request.size(), 0);
      }
      next_request = now + pause;
      pause = std::min(2 * pause, kLongestPause);
    }

    std::vector<pollfd> watched;
    qel::Deadline wake = qel::kNever;
    if (listening) {
      watched.push_back({listener.Get(), POLLIN, 0});
      wake = std::min(window, called ? qel::kNever : next_request);
    }
    for (const Login& login : logins) {
      watched.push_back({login.Socket(), POLLIN, 0});
      wake = std::min(wake, login.Deadline());
    }
    now = Clock::now();
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(wake - now, {}));
    poll(watched.data(), watched.size(), static_cast<int>(std::min<int64_t>(wait.count(), 1000)));

    while (listening) {
      kwrt::UniqueFd call(accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!call) break;
      // Callers from other addresses have no business with this client.
      if (EndOf(call, getpeername).address != asked.address) {
        ++strangers;
        continue;
      }
      std::optional<uid_t> agent_user;
      if (provable) {
        agent_user = UdpPortOwner(asked);
        if (!agent_user || CallerOwner(call.Get()) != agent_user) {
          ++strangers;
          continue;
        }
        // What the agent's own call says goes: no other call is wanted.
        listening = false;
        called = true;
      }
      logins.emplace_back(std::move(call), credentials, agent_user);
    }

    for (auto login = logins.begin(); login != logins.end();) {
      const Login::Outcome outcome = login->Advance();
      if (outcome == Login::Outcome::kIn) {
        socket_ = std::move(login->Call());
        channel_ = std::move(login->Channel());
        return;
      }
      if (outcome == Login::Outcome::kGoing) {
        ++login;
        continue;
      }
      if (login->Proven()) throw std::runtime_error(login->Failure());
      failures.push_back(login->Failure());
      login = logins.erase(login);
    }
  }
  throw std::runtime_error(Verdict(asked, strangers, failures));
}

Connection::~Connection() {
  shutdown(Socket(), SHUT_WR);
  const qel::Deadline deadline = Clock::now() + kHangUpLimit;
  std::array<char, 4096> ignored;
  while (qel::WaitForSocket(Socket(), POLLIN, deadline) == qel::Wake::kReady &&
         recv(Socket(), ignored.data(), ignored.size(), MSG_DONTWAIT) > 0) {
  }
}

}  // namespace velmora::client
