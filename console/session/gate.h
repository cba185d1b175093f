#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace velmora {

/// Keeps an operator's commands away from an agent that is being built or torn down. It starts out
/// holding. Only Pass ever waits.
class SessionGate {
 public:
  void Hold() { Become(State::kHolding); }
  void Admit() { Become(State::kAdmitting); }
  /// For good: whoever waits is turned away.
  void Close() { Become(State::kClosed); }

  /// Waits to be admitted and runs `command` under the MIB lock. False when the gate closed.
  bool Pass(const std::function<void()>& command);

 private:
  enum class State { kHolding, kAdmitting, kClosed };

  void Become(State state);
  bool AwaitAdmission();
  bool Admitting();

  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::kHolding;
};

}  // namespace velmora
