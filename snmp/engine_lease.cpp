#include "snmp/engine_lease.h"

#include <condition_variable>
#include <mutex>

namespace velmora {
namespace {

std::mutex mutex;
std::condition_variable all_returned;
CSnmpSys* offered = nullptr;
int leases = 0;

}  // namespace

EngineLease::EngineLease() {
  const std::lock_guard lock(mutex);
  engine_ = offered;
  if (engine_) ++leases;
}

EngineLease::~EngineLease() {
  if (!engine_) return;
  const std::lock_guard lock(mutex);
  if (--leases == 0) all_returned.notify_all();
}

void EngineLease::Offer(CSnmpSys& engine) {
  const std::lock_guard lock(mutex);
  offered = &engine;
}

void EngineLease::Withdraw(const CSnmpSys& engine) {
  std::unique_lock lock(mutex);
  if (offered != &engine) return;
  offered = nullptr;
  all_returned.wait(lock, [] { return leases == 0; });
}

}  // namespace velmora
