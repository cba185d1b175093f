#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/snmp/endpoints.h"

namespace snmp {

/// Lets the replies to a backlog of requests leave together, in their order. One by one, each would
/// cost a system call and, for a peer on this host, a wake-up: more than it took to answer.
///
/// The next request may be slow, or get no reply. So a datagram is held back only while the
/// dispatcher's thread has promised to look in, and that thread sends what has waited too long.
class Outbox {
 public:
  /// How often the dispatcher's thread calls Tend while IsTended.
  static constexpr std::chrono::milliseconds kPatience{10};

  explicit Outbox(Endpoints& endpoints) : endpoints_(endpoints) {}

  /// For any thread. False when the system refused the datagram; one that was held back and is
  /// refused later is lost like any other on its way.
  bool Post(const Datagram& datagram, bool more_follow);

  /// `busy` is the promise to call again; without it, everything leaves now.
  void Tend(bool busy);
  bool IsTended() const { return tended_; }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::time_point kNever = Clock::time_point::max();

  void Hold(const Datagram& datagram);
  bool Flush();

  Endpoints& endpoints_;
  // Atomic, so that a busy dispatcher need not wait for the mutex, which is held while sending.
  std::atomic<bool> tended_ = false;
  std::atomic<Clock::time_point> overdue_at_ = kNever;
  std::mutex mutex_;
  std::vector<Datagram> held_;
  std::array<std::vector<uint8_t>, Endpoints::kMostAtOnce> copies_;
};

}  // namespace snmp
