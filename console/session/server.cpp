#include "console/session/server.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <velmora/log.h>

#include "console/session/protocol.h"

namespace velmora {
namespace {

constexpr int kMaxRefusals = 5;

}  // namespace

/// A request and the thread that answers it.
class SessionServer::Attempt final : public vok::Task {
 public:
  Attempt(SessionServer& server, const ConsoleRequest& asked, bool is_refused, bool is_logged)
      : request(asked), refused(is_refused), logged(is_logged), server_(server) {}

  bool Launch() { return thread_.Start(); }
  void Start() override { server_.ThreadProc(*this); }

  const ConsoleRequest request;
  const bool refused;
  const bool logged;
  /// Under the server's mutex, which the thread no longer needs once this is set.
  bool finished = false;

 private:
  SessionServer& server_;
  vok::Thread thread_{*this};
};

SessionServer::SessionServer(const ConsolePassword& password, SessionServices::Execute execute)
    : services_{password, std::move(execute)} {}

SessionServer::~SessionServer() { Stop(); }

void SessionServer::Start(const SessionLimits& limits) {
  const std::lock_guard lock(mutex_);
  services_.limits = limits;
  running_ = true;
}

void SessionServer::Stop() {
  std::list<Attempt> ending;  // joined once the lock is released
  const std::lock_guard lock(mutex_);
  running_ = false;
  services_.stop.Set();
  ending.swap(attempts_);
}

void SessionServer::Spawn(const ConsoleRequest& request) {
  const std::lock_guard lock(mutex_);
  attempts_.remove_if([](const Attempt& attempt) { return attempt.finished; });

  const bool logged = log_budget_.Take();
  if (logged) {
    KWLog(KW_LOG_INFO, "%s console attempting connection from %s:%hu",
          request.client.address == vok::IPADDRLOOPBACK ? "Local" : "Remote",
          request.client.address.ToChar().c_str(), request.client.port);
  }
  const auto log = [logged](const char* line) {
    if (logged) KWLog(KW_LOG_INFO, "%s", line);
  };
  if (Refusals() >= kMaxRefusals) {
    return log(
        "Ignoring console request because a console is already active and too many requests are "
        "outstanding.");
  }
  if (!running_ || seat_ == Seat::kLoggingIn) return;
  if (!call_budget_.Take(request.client.address)) {
    return log("Ignoring console request because too many requests arrived.");
  }

  const bool refused = seat_ == Seat::kConnected;
  if (refused) log("Refusing console request because a console is already active.");
  if (!attempts_.emplace_back(*this, request, refused, logged).Launch()) {
    attempts_.pop_back();
  } else if (!refused) {
    seat_ = Seat::kLoggingIn;
  }
}

int SessionServer::Refusals() const {
  return static_cast<int>(std::count_if(attempts_.begin(), attempts_.end(),
                                        [](const Attempt& attempt) { return attempt.refused; }));
}

void SessionServer::ThreadProc(Attempt& attempt) {
  // Closed last: a client that has seen its connection end finds the seat free.
  kwrt::UniqueFd socket;
  try {
    if (attempt.refused) {
      socket = CallBack(attempt.request, qel::Clock::now() + kLoginLimit, services_.stop);
    } else {
      RunSession(attempt, socket);
    }
  } catch (const std::exception& exception) {
    KWLog(KW_LOG_WARNING, "Console session failed: %s", exception.what());
  }
  const std::lock_guard lock(mutex_);
  if (!attempt.refused) seat_ = Seat::kFree;
  attempt.finished = true;
}

void SessionServer::RunSession(const Attempt& attempt, kwrt::UniqueFd& socket) {
  ConsoleSession session(services_, attempt.request, socket);
  if (!session.LogIn()) {
    if (attempt.logged && !session.Failure().empty()) {
      KWLog(KW_LOG_INFO, "%s", session.Failure().c_str());
    }
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    seat_ = Seat::kConnected;
    if (attempt.logged) log_budget_.Refund();
  }
  session.Serve();
}

}  // namespace velmora
