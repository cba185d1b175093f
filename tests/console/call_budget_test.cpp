// How often the agent may call back, on a clock of the test's own.
#include "console/session/call_budget.h"

#include <gtest/gtest.h>

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
using Clock = CallBackBudget::Clock;

/// How many of `count` calls to `address`, one every `gap` from `start`, the budget allows.
int Allowed(CallBackBudget& budget, const char* address, int count, Clock::duration gap,
            Clock::time_point start) {
  int allowed = 0;
  for (int i = 0; i < count; ++i) allowed += budget.Take(vok::IpAddr(address), start + i * gap);
  return allowed;
}

TEST(CallBackBudget, AllowsABurstAndThenOneASecondToAnAddress) {
  const Clock::time_point start{};
  const struct {
    int count;
    Clock::duration gap;
    int allowed;
  } cases[] = {{10, 0ms, 3}, {10, 1ms, 3}, {10, 500ms, 3 + 4}, {10, 1s, 10}, {40, 100ms, 3 + 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " every " << c.gap.count());
    CallBackBudget budget;
    EXPECT_EQ(Allowed(budget, "192.0.2.1", c.count, c.gap, start), c.allowed);
  }
}

TEST(CallBackBudget, AllowsABurstAndThenFourASecondInAll) {
  CallBackBudget budget;
  const Clock::time_point start{};
  int allowed = 0;
  for (int i = 0; i < 100; ++i) {
    const std::string address = "192.0.2." + std::to_string(i + 1);
    allowed += budget.Take(vok::IpAddr(address), start + i * 10ms);  // over a second
  }
  EXPECT_EQ(allowed, 8 + 3);
  // An address that has waited gets in once the whole has recovered, and so does a new one.
  EXPECT_TRUE(budget.Take(vok::IpAddr("192.0.2.1"), start + 2s));
  EXPECT_TRUE(budget.Take(vok::IpAddr("198.51.100.1"), start + 2s));
}

}  // namespace
}  // namespace velmora::testing
