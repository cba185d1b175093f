#pragma once

#include <chrono>
#include <map>

#include <velmora/address.h>

namespace velmora {

/// Bounds how often the agent calls back. Anyone can send a request, with any source address, and
/// each call back is a TCP connection to that address: without a bound over time the agent would
/// reflect connections toward whomever a forger names. Not thread-safe.
class CallBackBudget {
 public:
  using Clock = std::chrono::steady_clock;

  /// Whether the agent may call `address` back now. If so, the call is counted.
  bool Take(const vok::IpAddr& address, Clock::time_point now = Clock::now());

 private:
  /// Holds up to `burst` calls and gains one every `interval`.
  class Bucket {
   public:
    Bucket(int burst, Clock::duration interval, Clock::time_point now);
    /// Adds the calls gained by `now`, and tells whether one is left.
    bool Has(Clock::time_point now);
    void Take() { --calls_; }
    bool Full() const { return calls_ == burst_; }

   private:
    int burst_;
    Clock::duration interval_;
    int calls_;
    Clock::time_point gained_;
  };

  Bucket& To(const vok::IpAddr& address, Clock::time_point now);

  Bucket all_{kBurst, kInterval, {}};
  std::map<vok::IpAddr, Bucket> each_;

  static constexpr int kBurst = 8;
  static constexpr Clock::duration kInterval = std::chrono::milliseconds(250);
  static constexpr int kBurstToOne = 3;
  static constexpr Clock::duration kIntervalToOne = std::chrono::seconds(1);
};

}  // namespace velmora
