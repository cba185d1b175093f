// Jobs, and the threads that run them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace dorv {

/// As a time limit, which is otherwise in milliseconds.
inline constexpr int64_t kForever = -1;

/// A signal that is kept until one wait has taken it.
class Condition {
 public:
  void Set();
  /// False when the time ran out.
  bool Wait(int64_t limit = kForever);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

/// A job stays its maker's, who may destroy it once Wait has answered true.
class Job {
 public:
  virtual ~Job() = default;

  /// An exception that leaves it ends the job and nothing else.
  virtual void Run() = 0;

  /// Waits until a job that was handed to a thread or a pool has returned from Run. False when the
  /// time ran out.
  bool Wait(int64_t limit = kForever);

 private:
  friend class Thread;
  friend class ThreadPool;

  void SetPending(bool pending);
  void Execute();

  std::mutex job_mutex_;
  std::condition_variable job_changed_;
  bool job_pending_ = false;
};

/// A thread for one job. Destruction waits for the job.
class Thread {
 public:
  Thread() = default;
  ~Thread() { Join(); }

  /// False when the system has no thread to give.
  bool Assign(Job* job);
  void Join();

 private:
  std::thread thread_;
};

/// Starts a thread whenever all are busy, so no job waits for another; idle threads sleep.
/// Destruction waits for every job that was submitted.
class ThreadPool {
 public:
  ThreadPool() = default;
  ~ThreadPool();

  /// False, and the job is not run, when the pool has no thread and the system gives it none.
  bool Submit(Job* job);

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job*> queue_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool closing_ = false;
};

}  // namespace dorv
