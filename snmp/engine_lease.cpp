/*
 * Counts the scopes that hold the engine, under one mutex. A constructor takes the offered pointer
 * and counts itself if there is one, the destructor counts down, and Withdraw takes the offer back
 * before it waits for zero.
 */
#include "snmp/engine_lease.h"

#include <condition_variable>
#include <mutex>

#include "platform/runtime/immortal.h"

namespace velmora {
namespace {

struct Leases {
  std::mutex mutex;
  std::condition_variable all_ended;
  CSnmpSys* offered = nullptr;
  int count = 0;
};

}  // namespace

EngineLease::EngineLease() {
  auto& leases = kwrt::Immortal<Leases>();
  const std::lock_guard lock(leases.mutex);
  engine_ = leases.offered;
  if (engine_) ++leases.count;
}

EngineLease::~EngineLease() {
  if (!engine_) return;
  auto& leases = kwrt::Immortal<Leases>();
  const std::lock_guard lock(leases.mutex);
  if (--leases.count == 0) leases.all_ended.notify_all();
}

void EngineLease::Offer(CSnmpSys& engine) {
  auto& leases = kwrt::Immortal<Leases>();
  const std::lock_guard lock(leases.mutex);
  leases.offered = &engine;
}

void EngineLease::Withdraw(const CSnmpSys& engine) {
  auto& leases = kwrt::Immortal<Leases>();
  std::unique_lock lock(leases.mutex);
  if (leases.offered != &engine) return;
  leases.offered = nullptr;
  // New leases get null from here on, so the count only falls; the wait gives up the mutex so that
  // destructors can lower it.
  leases.all_ended.wait(lock, [&] { return leases.count == 0; });
}

}  // namespace velmora
