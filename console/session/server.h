#pragma once

#include <list>
#include <mutex>
#include <string_view>

#include "console/session/call_budget.h"
#include "console/session/log_budget.h"
#include "console/session/session.h"

namespace velmora {

/// Answers console requests, each on a thread of its own. Several logins may go on side by side,
/// so that peers without the password cannot keep out one that has it; the first to prove it
/// takes the one session, and the others end. While a session runs, requests are refused, a
/// bounded number at a time. Calls back no more often than its budget allows, to anyone or to one
/// address.
class SessionServer {
 public:
  SessionServer(const ConsolePassword& password, SessionServices::Execute execute);
  ~SessionServer();

  /// Once only.
  void Start(const SessionLimits& limits);
  /// Waits for every thread. Later requests are dropped.
  void Stop();

  /// Called on the dispatcher's thread, which it does not hold up.
  void Spawn(const ConsoleRequest& request);
  void Send(std::string_view output) { services_.writer.SendOutput(output); }

  /// Logins at once, in all and from one address.
  static constexpr int kMaxLogins = 10;
  static constexpr int kMaxLoginsFromOne = 3;

 private:
  /// What an attempt is: a login, the session that a login became, or a refusal.
  enum class Kind { kLogin, kSession, kRefused };
  class Attempt;

  void ThreadProc(Attempt& attempt);
  void RunSession(Attempt& attempt, kwrt::UniqueFd& socket);
  /// Whether `attempt`, whose peer has proven a password, becomes the session.
  bool TakeSeat(Attempt& attempt);
  /// Under the mutex, once the finished attempts are gone: those of `kind`, from `from` if given.
  int CountAttempts(Kind kind, const vok::IpAddr* from = nullptr) const;

  SessionServices services_;
  std::mutex mutex_;
  bool running_ = false;
  bool seated_ = false;
  LogBudget log_budget_{"console requests"};
  CallBackBudget call_budget_;
  std::list<Attempt> attempts_;
};

}  // namespace velmora
