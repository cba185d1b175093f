#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora {

class CSubAgent;

/// The MIB lock, and the modules on whose behalf its holder is running. The lock knows its holder,
/// so that any other thread is told of no active module instead of somebody else's.
class ActiveStack {
 public:
  void lock() {
    if (!HeldByCaller()) {
      const std::lock_guard next(turnstile_);
      mutex_.lock();
    }
    Enter();
  }

  bool try_lock() {
    if (!HeldByCaller() && !mutex_.try_lock()) return false;
    Enter();
    return true;
  }

  /// A module's unlock without a lock does nothing.
  void unlock() {
    if (!HeldByCaller() || --depth_ > 0) return;
    holder_.store({}, std::memory_order_relaxed);
    mutex_.unlock();
  }

  void Push(CSubAgent* module) { modules_.push_back(module); }

  CSubAgent* Pop() {
    CSubAgent* module = modules_.back();
    modules_.pop_back();
    return module;
  }

  CSubAgent* Top() const { return HeldByCaller() && !modules_.empty() ? modules_.back() : nullptr; }

 private:
  // A thread can find its own id here only if it stored it, so no ordering is needed.
  bool HeldByCaller() const {
    return holder_.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }

  void Enter() {
    if (depth_++ == 0) holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }

  // Held by the thread that is next, so that a request thread with a backlog cannot take the lock
  // back again and again before the console or the boot loop has woken up.
  std::mutex turnstile_;
  std::mutex mutex_;
  std::atomic<std::thread::id> holder_;
  int depth_ = 0;
  std::vector<CSubAgent*> modules_;
};

}  // namespace velmora
