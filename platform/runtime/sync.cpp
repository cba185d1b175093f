/*
 * Wraps the standard thread tools, and eventfd for poll(). Both kinds of event stay set until
 * Reset, however many threads look. Event's waits test the flag under the mutex, so an earlier Set
 * is not missed and a spurious wake-up does not end them.
 */
#include "platform/runtime/sync.h"

#include <sys/eventfd.h>

#include <cerrno>
#include <system_error>

namespace vok {

void Event::Set() {
  // Notified under the mutex: a waiter may destroy the event as soon as it sees it set.
  const std::lock_guard lock(mutex_);
  set_ = true;
  changed_.notify_all();
}

void Event::Reset() {
  const std::lock_guard lock(mutex_);
  set_ = false;
}

void Event::Wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return set_; });
}

bool Event::Wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return set_; });
}

PollEvent::PollEvent() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (!fd_) throw std::system_error(errno, std::generic_category(), "eventfd");
}

void PollEvent::Set() { eventfd_write(fd_.Get(), 1); }

// One read empties the counter, however many Sets came before. At 0 it fails at once instead of
// blocking.
void PollEvent::Reset() {
  eventfd_t count = 0;
  eventfd_read(fd_.Get(), &count);
}

bool Thread::Start() {
  try {
    thread_ = std::thread([this] { task_.Start(); });
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void Thread::Stop() {
  // Not joinable when never started or already joined, so Stop can be repeated.
  if (thread_.joinable()) thread_.join();
}

}  // namespace vok
