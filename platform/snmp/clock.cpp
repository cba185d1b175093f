#include "platform/snmp/clock.h"

#include <atomic>

#include "platform/runtime/sync.h"

namespace snmp {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<Clock::time_point>& Start() {
  static std::atomic<Clock::time_point> start = Clock::now();
  return start;
}

}  // namespace

Clock::time_point StartTime() { return Start().load(); }

uint32_t UpTime() {
  const Clock::time_point start = StartTime();  // First, lest a restart put it after `now`.
  return static_cast<uint32_t>(duration_cast<vok::Ticks>(Clock::now() - start).count());
}

void RestartClock() { Start().store(Clock::now()); }

}  // namespace snmp
