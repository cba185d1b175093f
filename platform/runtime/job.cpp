#include "platform/runtime/job.h"

#include <chrono>
#include <system_error>
#include <utility>

namespace dorv {
namespace {

template <typename Predicate>
bool WaitUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, int64_t limit,
               Predicate done) {
  if (limit >= 0) return changed.wait_for(lock, std::chrono::milliseconds(limit), done);
  changed.wait(lock, done);
  return true;
}

}  // namespace

void Condition::Set() {
  const std::lock_guard lock(mutex_);
  set_ = true;
  changed_.notify_one();
}

bool Condition::Wait(int64_t limit) {
  std::unique_lock lock(mutex_);
  return WaitUntil(changed_, lock, limit, [this] { return std::exchange(set_, false); });
}

bool Job::Wait(int64_t limit) {
  std::unique_lock lock(job_mutex_);
  return WaitUntil(job_changed_, lock, limit, [this] { return !job_pending_; });
}

// Notifies under the lock, because the waiter may destroy the job as soon as it wakes.
void Job::SetPending(bool pending) {
  const std::lock_guard lock(job_mutex_);
  job_pending_ = pending;
  job_changed_.notify_all();
}

void Job::Execute() {
  try {
    Run();
  } catch (...) {
    // There is no caller to tell; a job that cares catches its own.
  }
  SetPending(false);
}

bool Thread::Assign(Job* job) {
  Join();
  job->SetPending(true);
  try {
    thread_ = std::thread(&Job::Execute, job);
    return true;
  } catch (const std::system_error&) {
    job->SetPending(false);
    return false;
  }
}

void Thread::Join() {
  if (thread_.joinable()) thread_.join();
}

ThreadPool::~ThreadPool() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool ThreadPool::Submit(Job* job) {
  const std::lock_guard lock(mutex_);
  if (queue_.size() >= idle_) {
    try {
      threads_.emplace_back(&ThreadPool::Work, this);
      ++idle_;
    } catch (const std::system_error&) {
      if (threads_.empty()) return false;
    }
  }
  queue_.push_back(job);
  job->SetPending(true);
  changed_.notify_one();
  return true;
}

void ThreadPool::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return closing_ || !queue_.empty(); });
    if (queue_.empty()) return;
    Job* job = queue_.front();
    queue_.pop_front();
    --idle_;
    lock.unlock();
    job->Execute();
    lock.lock();
    ++idle_;
  }
}

}  // namespace dorv
