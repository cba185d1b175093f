#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <velmora/log.h>
#include <velmora/master_agent.h>
#include <velmora/timer.h>

#include "foundation/timer_thread.h"
#include "platform/runtime/immortal.h"
#include "platform/runtime/sync.h"
#include "platform/runtime/text.h"
#include "platform/snmp/library.h"

namespace {

// Due times are kept on the steady clock, because the up time starts again with every restart.
using Clock = std::chrono::steady_clock;

constexpr int kRemoveTimer = -1;

struct KWTIMER_ENTRY_T {
  KW_TIMER_CALLBACK_T callback;
  vok::Ticks interval;
  void* user;
  const char* file;
  const char* function;
  int line;
  unsigned id;
  Clock::time_point due;
};

vok::Ticks UpTimeAt(Clock::time_point moment) {
  return std::chrono::floor<vok::Ticks>(moment - snmp::StartTime());
}

velmora::CSubAgent* ModuleOf(KW_TIMER_CALLBACK_T callback) {
  return velmora::master->GetSubAgentAt(reinterpret_cast<const void*>(callback));
}

// Lock order: the MIB lock, then mutex_, which is never held during a callback.
class CKWTimer final : private vok::Task {
 public:
  void Create() {
    if (const std::lock_guard lock(mutex_); std::exchange(running_, true)) return;
    KWLog(KW_LOG_DEBUG, "[TIMER] Creating");
    started_.Reset();
    KWLog(KW_LOG_DEBUG, "[TIMER] Starting thread");
    if (!thread_.Start()) return KWLog(KW_LOG_DEBUG, "[TIMER] Thread failed to start");
    KWLog(KW_LOG_DEBUG, "[TIMER] Waiting for thread to start");
    started_.Wait();
    KWLog(KW_LOG_DEBUG, "[TIMER] Thread started");
  }

  void Destroy() {
    {
      const std::lock_guard lock(mutex_);
      if (!std::exchange(running_, false)) return;
      timers_.clear();
    }
    changed_.notify_all();
    KWLog(KW_LOG_DEBUG, "About to destroy timer");
    thread_.Stop();
    KWLog(KW_LOG_DEBUG, "Destroying timer");
    KWLog(KW_LOG_DEBUG, "Destroyed timer");
  }

  unsigned AddTimer(KWTIMER_ENTRY_T entry) {
    const std::lock_guard lock(mutex_);
    if (!running_ || entry.callback == nullptr || entry.interval == vok::Ticks::zero()) return 0;
    do {
      entry.id = next_id_++;
    } while (entry.id == 0 || timers_.contains(entry.id));
    entry.due = snmp::StartTime() + UpTimeAt(Clock::now()) + entry.interval;
    timers_.emplace(entry.id, entry);
    changed_.notify_all();
    return entry.id;
  }

  void RemoveTimer(unsigned id) {
    std::unique_lock lock(mutex_);
    timers_.erase(id);
    changed_.notify_all();
    if (std::this_thread::get_id() == thread_id_) return;
    changed_.wait(lock, [&] { return !current_ || current_->id != id; });
  }

  std::vector<KWTIMER_ENTRY_T> Entries() {
    const std::lock_guard lock(mutex_);
    std::vector<KWTIMER_ENTRY_T> entries;
    for (const auto& [id, entry] : timers_) entries.push_back(entry);
    return entries;
  }

  bool Locate(char* buffer, int size) {
    const std::lock_guard lock(mutex_);
    if (!current_) return false;
    kwrt::CopyText(
        kwrt::Format("timer from %s, %s:%d", current_->file, current_->function, current_->line),
        buffer, std::max(size, 0));
    return true;
  }

 private:
  void Start() override {
    KWLog(KW_LOG_DEBUG, "[TIMER] Thread initializing");
    started_.Set();
    KWLog(KW_LOG_DEBUG, "[TIMER] Thread initialized");
    while (WaitForTimerExpire()) ProcessTimers();
  }

  // False once the service stops.
  bool WaitForTimerExpire() {
    std::unique_lock lock(mutex_);
    thread_id_ = std::this_thread::get_id();
    while (running_) {
      auto next = Clock::time_point::max();
      for (const auto& [id, entry] : timers_) next = std::min(next, entry.due);
      if (next <= Clock::now()) return true;
      if (timers_.empty()) {
        changed_.wait(lock);
      } else {
        changed_.wait_until(lock, next);
      }
    }
    return false;
  }

  void ProcessTimers() {
    const velmora::MibLock mib_lock;
    std::unique_lock lock(mutex_);
    const Clock::time_point now = Clock::now();
    // Callbacks add and remove timers, so the walk finds its place again by id.
    for (unsigned id = 0; timers_.upper_bound(id) != timers_.end();) {
      KWTIMER_ENTRY_T& entry = timers_.upper_bound(id)->second;
      id = entry.id;
      if (entry.due <= now) ProcessEntry(entry, now, lock);
    }
  }

  void ProcessEntry(KWTIMER_ENTRY_T& entry, Clock::time_point now,
                    std::unique_lock<std::mutex>& lock) {
    const KWTIMER_ENTRY_T call = current_.emplace(entry);
    entry.due = now + entry.interval - (now - entry.due) % entry.interval;
    lock.unlock();
    {
      // Outlasts current_, whose texts lie in the library that the end of this scope may close.
      const velmora::ActiveModule running(ModuleOf(call.callback));
      const int result = Call(call);
      const std::lock_guard relock(mutex_);
      if (result == kRemoveTimer) timers_.erase(call.id);
      current_.reset();
      changed_.notify_all();
    }
    lock.lock();
  }

  static int Call(const KWTIMER_ENTRY_T& entry) {
    // A call that fell due during a restart is due at the new cycle's beginning.
    const auto due = static_cast<unsigned>(std::max(UpTimeAt(entry.due), vok::Ticks()).count());
    try {
      return entry.callback(entry.id, due, entry.user);
    } catch (...) {
      KWLog(KW_LOG_WARNING, "[TIMER] The callback of timer %u threw an exception", entry.id);
      return 0;
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool running_ = false;
  unsigned next_id_ = 1;
  std::map<unsigned, KWTIMER_ENTRY_T> timers_;
  std::optional<KWTIMER_ENTRY_T> current_;
  std::thread::id thread_id_;
  vok::Event started_;
  vok::Thread thread_{*this};
};

CKWTimer& Timers() { return kwrt::Immortal<CKWTimer>(); }

}  // namespace

void velmora::StartTimerThread() { Timers().Create(); }

void velmora::DestroyTimerThread() { Timers().Destroy(); }

void velmora::RemoveTimersOf(const CSubAgent& module) {
  for (const KWTIMER_ENTRY_T& entry : Timers().Entries()) {
    if (ModuleOf(entry.callback) == &module) Timers().RemoveTimer(entry.id);
  }
}

bool velmora::LocateTimer(char* buffer, int size) { return Timers().Locate(buffer, size); }

unsigned KWTimerAdd(KW_TIMER_CALLBACK_T callback, unsigned interval, void* user) {
  return KWTimerAddDebug(callback, interval, user, nullptr, nullptr, 0);
}

unsigned KWTimerAddDebug(KW_TIMER_CALLBACK_T callback, unsigned interval, void* user,
                         const char* file, const char* function, int line) {
  return Timers().AddTimer({callback, vok::Ticks(interval), user, file != nullptr ? file : "?",
                            function != nullptr ? function : "?", line});
}

void KWTimerRemove(unsigned id) { Timers().RemoveTimer(id); }
