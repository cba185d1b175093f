#include "console/session/gate.h"

#include <velmora/master_agent.h>

namespace velmora {

bool SessionGate::Pass(const std::function<void()>& command) {
  while (AwaitAdmission()) {
    const MibLock lock;
    // The boot loop may have had the lock first.
    if (Admitting()) {
      command();
      return true;
    }
  }
  return false;
}

void SessionGate::Become(State state) {
  const std::lock_guard lock(mutex_);
  if (state_ != State::kClosed) state_ = state;
  changed_.notify_all();
}

bool SessionGate::AwaitAdmission() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return state_ != State::kHolding; });
  return state_ == State::kAdmitting;
}

bool SessionGate::Admitting() {
  const std::lock_guard lock(mutex_);
  return state_ == State::kAdmitting;
}

}  // namespace velmora
