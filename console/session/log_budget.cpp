#include "console/session/log_budget.h"

#include <algorithm>

#include <velmora/log.h>

namespace velmora {
namespace {

constexpr int kRequestsPerPeriod = 30;
constexpr std::chrono::minutes kPeriod{1};

}  // namespace

bool RequestLogBudget::Take() {
  if (const auto now = std::chrono::steady_clock::now(); now >= renewal_) {
    if (unlogged_ > 0) KWLog(KW_LOG_INFO, "%lu console requests were not logged.", unlogged_);
    renewal_ = now + kPeriod;
    left_ = kRequestsPerPeriod;
    unlogged_ = 0;
  }
  if (left_ > 0) {
    --left_;
    return true;
  }
  if (unlogged_++ == 0) KWLog(KW_LOG_INFO, "Too many console requests; not logging all of them.");
  return false;
}

void RequestLogBudget::Refund() { left_ = std::min(left_ + 1, kRequestsPerPeriod); }

}  // namespace velmora
