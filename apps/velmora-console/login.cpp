#include "apps/velmora-console/login.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "console/session/protocol.h"
#include "platform/runtime/socket_address.h"
#include "platform/runtime/stash.h"
#include "platform/runtime/text.h"

namespace velmora::client {
namespace {

using namespace std::chrono_literals;
using qel::Clock;

/// Outlasts a stray request that got there first.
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

/// Hangs up on callers from other addresses, which have no business with this client.
kwrt::UniqueFd AcceptFrom(const vok::IpAddr& agent, const kwrt::UniqueFd& listener,
                          qel::Deadline deadline) {
  while (qel::WaitForSocket(listener.Get(), POLLIN, deadline) == qel::Wake::kReady) {
    kwrt::UniqueFd call(accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (call && EndOf(call, getpeername).address == agent) return call;
  }
  return {};
}

kwrt::UniqueFd RequestCall(const vok::IpEndpoint& agent) {
  const kwrt::UniqueFd requests = OpenSocket(SOCK_DGRAM, connect, agent);
  const kwrt::UniqueFd listener =
      OpenSocket(SOCK_STREAM, bind, {EndOf(requests, getsockname).address, 0});
  Check(listen(listener.Get(), SOMAXCONN), "cannot listen for the agent");
  const std::string request = MakeConsoleRequest(EndOf(listener, getsockname).port);
  const vok::IpAddr caller = EndOf(requests, getpeername).address;

  const qel::Deadline deadline = Clock::now() + kAnswerLimit;
  for (auto pause = kFirstPause; Clock::now() < deadline;
       pause = std::min(2 * pause, kLongestPause)) {
    // A restarting agent's port is closed for a moment. That fails the send after the one it hit.
    if (send(requests.Get(), request.data(), request.size(), 0) < 0) {
      send(requests.Get(), request.data(), request.size(), 0);
    }
    kwrt::UniqueFd call = AcceptFrom(caller, listener, std::min(deadline, Clock::now() + pause));
    if (call) return call;
  }
  throw std::runtime_error(
      kwrt::Format("no answer from %s:%u", agent.address.ToChar().c_str(), agent.port));
}

/// The agent publishes it for the call, which comes from the port in the entry's name. Nothing
/// when there is none; `problem` then says what is wrong with the stash, if anything.
std::optional<std::string> TemporaryPassword(const std::string& config_dir, uint16_t call_port,
                                             std::string& problem) {
  const std::optional<std::string> prefix = TemporaryPasswordStash(config_dir, call_port);
  struct stat directory {};
  if (!prefix || stat(config_dir.c_str(), &directory) != 0) return std::nullopt;
  return kwrt::StashGet(StashDirectory(config_dir), *prefix, directory.st_uid, problem);
}

}  // namespace

Connection::Connection(const vok::IpEndpoint& agent)
    : socket_(RequestCall(agent)), channel_(qel::Role::kClient, socket_.Get()) {}

Connection::~Connection() {
  shutdown(Socket(), SHUT_WR);
  const qel::Deadline deadline = Clock::now() + kHangUpLimit;
  std::array<char, 4096> ignored;
  while (qel::WaitForSocket(Socket(), POLLIN, deadline) == qel::Wake::kReady &&
         recv(Socket(), ignored.data(), ignored.size(), MSG_DONTWAIT) > 0) {
  }
}

void Connection::LogIn(const Credentials& credentials) {
  // The agent's first try is at the temporary password, whether we have it or not.
  std::string problem;
  if (credentials.config_dir) {
    if (const auto temporary =
            TemporaryPassword(*credentials.config_dir, EndOf(socket_, getpeername).port, problem)) {
      channel_.QelSetPassword(*temporary);
    }
  }
  const qel::Deadline deadline = Clock::now() + kAnswerLimit;
  if (!channel_.QelBeginHandshake()) throw std::runtime_error("cannot set up TLS");
  if (Try(deadline, kHungUp)) return;
  if (!credentials.password) {
    const std::string stash = StashDirectory(credentials.config_dir.value_or(""));
    throw std::runtime_error(
        "no temporary password in " + stash + (problem.empty() ? "" : " (" + problem + ")") +
        ": check that it is in the configuration directory of the agent at this port, that you "
        "are the agent's user or root, that the directory's file system can be written and has "
        "room, and what the agent's log says of its temporary password");
  }
  channel_.QelSetPassword(*credentials.password);
  // An agent without a console password hangs up after the first try.
  if (!Try(deadline, kHungUpOrNoPassword)) throw std::runtime_error("wrong password");
}

bool Connection::Try(qel::Deadline deadline, const char* if_hung_up) {
  using qel::Handshake;
  for (;;) {
    switch (channel_.QelEndHandshake()) {
      case Handshake::kConnected:
        return true;
      case Handshake::kMismatch:
        return false;
      case Handshake::kUnfinished:
        if (qel::WaitForSocket(Socket(), POLLIN, deadline) == qel::Wake::kReady) break;
        throw std::runtime_error("no answer from the agent during the login");
      case Handshake::kAborted:
        if (!channel_.Encrypted()) throw std::runtime_error("console busy: a session is active");
        // A password that the agent turns down gets "wrong" first: this one was not.
        throw std::runtime_error(channel_.AwaitingVerdict() ? kHungUp : if_hung_up);
      case Handshake::kOutdated:
        throw std::runtime_error(
            "the agent speaks an older console protocol: use the velmora-console that came with "
            "it");
      case Handshake::kImpostor:
        throw std::runtime_error("the peer does not know the password: it is not the agent");
      default:
        throw std::runtime_error("cannot set up a secure channel with the peer");
    }
  }
}

}  // namespace velmora::client
