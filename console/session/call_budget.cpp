#include "console/session/call_budget.h"

#include <algorithm>
#include <iterator>

namespace velmora {
namespace {

/// Addresses whose budget is whole again need no record: a new one starts whole.
constexpr size_t kAddressesBeforePruning = 64;

}  // namespace

CallBackBudget::Bucket::Bucket(int burst, Clock::duration interval, Clock::time_point now)
    : burst_(burst), interval_(interval), calls_(burst), gained_(now) {}

bool CallBackBudget::Bucket::Has(Clock::time_point now) {
  if (calls_ == burst_) {
    gained_ = now;
  } else if (now >= gained_) {
    const auto gained = (now - gained_) / interval_;
    calls_ = static_cast<int>(std::min<Clock::rep>(burst_, calls_ + gained));
    gained_ = calls_ == burst_ ? now : gained_ + gained * interval_;
  }
  return calls_ > 0;
}

bool CallBackBudget::Take(const vok::IpAddr& address, Clock::time_point now) {
  if (!all_.Has(now)) return false;
  Bucket& to_address = To(address, now);
  if (!to_address.Has(now)) return false;
  all_.Take();
  to_address.Take();
  return true;
}

CallBackBudget::Bucket& CallBackBudget::To(const vok::IpAddr& address, Clock::time_point now) {
  if (each_.size() >= kAddressesBeforePruning) {
    for (auto entry = each_.begin(); entry != each_.end();) {
      entry =
          entry->second.Has(now) && entry->second.Full() ? each_.erase(entry) : std::next(entry);
    }
  }
  return each_.try_emplace(address, kBurstToOne, kIntervalToOne, now).first->second;
}

}  // namespace velmora
