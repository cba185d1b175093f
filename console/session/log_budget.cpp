#include "console/session/log_budget.h"

#include <algorithm>

#include <velmora/log.h>

namespace velmora {
namespace {

constexpr int kLinesPerPeriod = 30;
constexpr std::chrono::minutes kPeriod{1};

}  // namespace

bool LogBudget::Take() {
  if (const auto now = std::chrono::steady_clock::now(); now >= renewal_) {
    Tally();
    renewal_ = now + kPeriod;
    left_ = kLinesPerPeriod;
  }
  if (left_ > 0) {
    --left_;
    return true;
  }
  if (unlogged_++ == 0) {
    KWLog(KW_LOG_INFO, "Too many %s; not logging all of them.", what_.c_str());
  }
  return false;
}

void LogBudget::Refund() { left_ = std::min(left_ + 1, kLinesPerPeriod); }

void LogBudget::Tally() {
  if (unlogged_ > 0) KWLog(KW_LOG_INFO, "%lu %s were not logged.", unlogged_, what_.c_str());
  unlogged_ = 0;
}

}  // namespace velmora
