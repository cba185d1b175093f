#pragma once

#include <chrono>
#include <string>
#include <utility>

namespace velmora {

/// Lines that others can cause, such as those of console requests, which anyone can send: only so
/// many a minute may be logged, and the log then gives the count of the rest. Not thread-safe.
class LogBudget {
 public:
  /// `what` names the lines in the plural, for the count: "console requests".
  explicit LogBudget(std::string what) : what_(std::move(what)) {}

  /// Whether this line may be logged. Reports in the log what is left out.
  bool Take();
  /// A line that turned out to need no place, such as a request that led to a login.
  void Refund();
  /// Logs the count of what has been left out so far, without waiting for the minute to end.
  void Tally();

 private:
  const std::string what_;
  std::chrono::steady_clock::time_point renewal_;
  int left_ = 0;
  unsigned long unlogged_ = 0;
};

}  // namespace velmora
