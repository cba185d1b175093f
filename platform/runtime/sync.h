// Threads and what they wait on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/runtime/file.h"

namespace vok {

/// Hundredths of a second, the unit of sysUpTime.
using Ticks = std::chrono::duration<int64_t, std::centi>;

using Mutex = std::recursive_mutex;

/// Stays set until it is reset.
class Event {
 public:
  void Set();
  void Reset();
  void Wait();
  /// False when the time ran out.
  bool Wait(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

/// An event for threads that sleep in poll(): its descriptor is readable while it is set.
class PollEvent {
 public:
  /// Throws std::system_error when the process is out of descriptors.
  PollEvent();

  void Set();
  void Reset();
  int Fd() const { return fd_.Get(); }

 private:
  kwrt::UniqueFd fd_;
};

class Task {
 public:
  /// The body of a thread.
  virtual void Start() = 0;

 protected:
  ~Task() = default;
};

/// Runs a task, which must have been told to end by the time of Stop or destruction.
class Thread {
 public:
  explicit Thread(Task& task) : task_(task) {}
  ~Thread() { Stop(); }

  /// False when the system has no thread to give.
  bool Start();
  /// Waits for the task to return.
  void Stop();

 private:
  Task& task_;
  std::thread thread_;
};

}  // namespace vok

namespace kwrt {

using IMutex = vok::Mutex;
using IEvent = vok::Event;

}  // namespace kwrt
