#pragma once

#include <list>
#include <mutex>
#include <string_view>

#include "console/session/call_budget.h"
#include "console/session/log_budget.h"
#include "console/session/session.h"

namespace velmora {

/// Answers console requests: one session at a time, and a bounded number of refusals, each on a
/// thread of its own. Calls back no more often than its budget allows, to anyone or to one address.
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

 private:
  enum class Seat { kFree, kLoggingIn, kConnected };
  class Attempt;

  void ThreadProc(Attempt& attempt);
  void RunSession(const Attempt& attempt, kwrt::UniqueFd& socket);
  int Refusals() const;

  SessionServices services_;
  std::mutex mutex_;
  bool running_ = false;
  Seat seat_ = Seat::kFree;
  RequestLogBudget log_budget_;
  CallBackBudget call_budget_;
  std::list<Attempt> attempts_;
};

}  // namespace velmora
