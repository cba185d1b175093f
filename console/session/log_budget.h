#pragma once

#include <chrono>

namespace velmora {

/// Anyone can send console requests, so only so many a minute may be logged. Not thread-safe.
class RequestLogBudget {
 public:
  /// Whether this request may be logged. Reports in the log what is left out.
  bool Take();
  /// A request that led to a login does not count.
  void Refund();

 private:
  std::chrono::steady_clock::time_point renewal_;
  int left_ = 0;
  unsigned long unlogged_ = 0;
};

}  // namespace velmora
