#include "console/session/server.h"

#include <sys/socket.h>

#include <algorithm>
#include <exception>
#include <utility>

#include <velmora/log.h>

#include "console/session/protocol.h"

namespace velmora {
namespace {

constexpr int kMaxRefusals = 5;
constexpr auto kRefusalHold = std::chrono::seconds(2);

/// Refuses by hanging up at once, but keeps this end of the connection until the client has
/// closed its own or spoken, or for a moment: a client on this host tells the agent's call by the
/// owner of its far end, and an end that nobody holds any more has none.
void HangUp(const kwrt::UniqueFd& call, int cancel) {
  shutdown(call.Get(), SHUT_WR);
  qel::WaitForSocket(call.Get(), POLLIN, qel::Clock::now() + kRefusalHold, cancel);
}

}  // namespace

/// A request and the thread that answers it.
class SessionServer::Attempt final : public vok::Task {
 public:
  Attempt(SessionServer& server, const ConsoleRequest& asked, Kind first_kind, bool is_logged)
      : request(asked), logged(is_logged), kind(first_kind), server_(server) {}

  bool Launch() { return thread_.Start(); }
  void Start() override { server_.ThreadProc(*this); }

  const ConsoleRequest request;
  const bool logged;
  /// Ends the attempt's waits.
  vok::PollEvent cancel;
  // Under the server's mutex.
  Kind kind;
  /// Another login took the seat.
  bool ousted = false;
  /// The thread no longer needs the server's mutex.
  bool finished = false;

 private:
  SessionServer& server_;
  vok::Thread thread_{*this};
};

SessionServer::SessionServer(const ConsolePassword& password, SessionServices::Execute execute)
    : services_{password, std::move(execute)} {}

SessionServer::~SessionServer() { Stop(); }

void SessionServer::Start(const SessionLimits& limits) {
  services_.stash.Sweep();
  const std::lock_guard lock(mutex_);
  services_.limits = limits;
  running_ = true;
}

void SessionServer::Stop() {
  std::list<Attempt> ending;  // joined once the lock is released
  const std::lock_guard lock(mutex_);
  running_ = false;
  for (Attempt& attempt : attempts_) attempt.cancel.Set();
  ending.swap(attempts_);
}

int SessionServer::CountAttempts(Kind kind, const vok::IpAddr* from) const {
  const auto counted = [&](const Attempt& attempt) {
    return attempt.kind == kind && (from == nullptr || attempt.request.client.address == *from);
  };
  return static_cast<int>(std::count_if(attempts_.begin(), attempts_.end(), counted));
}

void SessionServer::Spawn(const ConsoleRequest& request) {
  const std::lock_guard lock(mutex_);
  attempts_.remove_if([](const Attempt& attempt) { return attempt.finished; });

  const vok::IpAddr& address = request.client.address;
  const bool logged = log_budget_.Take();
  if (logged) {
    KWLog(KW_LOG_INFO, "%s console attempting connection from %s:%hu",
          address == vok::IPADDRLOOPBACK ? "Local" : "Remote", address.ToChar().c_str(),
          request.client.port);
  }
  const auto log = [logged](const char* line) {
    if (logged) KWLog(KW_LOG_INFO, "%s", line);
  };
  if (CountAttempts(Kind::kRefused) >= kMaxRefusals) {
    return log(
        "Ignoring console request because a console is already active and too many requests are "
        "outstanding.");
  }
  if (!running_) return;
  // A login may take its time; the seat goes to whichever proves a password first.
  if (!seated_ && (CountAttempts(Kind::kLogin) >= kMaxLogins ||
                   CountAttempts(Kind::kLogin, &address) >= kMaxLoginsFromOne)) {
    return;
  }
  if (!call_budget_.Take(address)) {
    return log("Ignoring console request because too many requests arrived.");
  }

  const Kind kind = seated_ ? Kind::kRefused : Kind::kLogin;
  if (kind == Kind::kRefused) log(kRefusal);
  try {
    if (!attempts_.emplace_back(*this, request, kind, logged).Launch()) attempts_.pop_back();
  } catch (const std::exception& exception) {
    KWLog(KW_LOG_WARNING, "Console session failed: %s", exception.what());
  }
}

void SessionServer::ThreadProc(Attempt& attempt) {
  // Closed last: a client that has seen its connection end finds the seat free.
  kwrt::UniqueFd socket;
  try {
    if (attempt.kind == Kind::kRefused) {
      socket = CallBack(attempt.request, qel::Clock::now() + kLoginLimit, attempt.cancel.Fd());
      if (socket) HangUp(socket, attempt.cancel.Fd());
    } else {
      RunSession(attempt, socket);
    }
  } catch (const std::exception& exception) {
    KWLog(KW_LOG_WARNING, "Console session failed: %s", exception.what());
  }
  const std::lock_guard lock(mutex_);
  if (attempt.kind == Kind::kSession) seated_ = false;
  attempt.finished = true;
}

void SessionServer::RunSession(Attempt& attempt, kwrt::UniqueFd& socket) {
  ConsoleSession session(services_, attempt.request, socket, attempt.cancel,
                         [&] { return TakeSeat(attempt); });
  if (!session.LogIn()) {
    bool ousted = false;
    {
      const std::lock_guard lock(mutex_);
      ousted = attempt.ousted;
    }
    const std::string failure = ousted ? kRefusal : session.Failure();
    if (attempt.logged && !failure.empty()) KWLog(KW_LOG_INFO, "%s", failure.c_str());
    return;
  }
  session.Serve();
}

bool SessionServer::TakeSeat(Attempt& attempt) {
  const std::lock_guard lock(mutex_);
  if (seated_ || !running_) return false;
  seated_ = true;
  attempt.kind = Kind::kSession;
  for (Attempt& other : attempts_) {
    if (other.kind == Kind::kLogin && !other.finished) {
      other.ousted = true;
      other.cancel.Set();
    }
  }
  if (attempt.logged) log_budget_.Refund();
  return true;
}

}  // namespace velmora
