/*
 * Runs timers in a started agent and checks when their callbacks are due, how they end, and what
 * adding or removing them does meanwhile. Callbacks run under the MIB lock; Add() and Until() take
 * it too, so plain variables can be shared between callback and test.
 */
#include <atomic>
#include <functional>
#include <list>

#include <gmock/gmock.h>

#include <velmora/master.h>
#include <velmora/master_agent.h>
#include <velmora/timer.h>

#include "tests/support/agent.h"
#include "tests/support/wait.h"

namespace velmora::testing {
namespace {

class Timers : public ::testing::Test {
 protected:
  using Callback = std::function<int(unsigned id, unsigned due)>;

  Timers() { agent_.Start(); }

  // Callbacks share the MIB lock with Until, so the tests need no lock of their own.
  unsigned Add(unsigned interval, Callback callback) {
    // Held until the callback is stored and the timer exists, so a caller that holds the lock as
    // well can add several before one runs.
    const MibLock lock;
    return KWTimerAddDebug([](unsigned id, unsigned due,
                              void* user) { return (*static_cast<Callback*>(user))(id, due); },
                           interval, &callbacks_.emplace_back(std::move(callback)), "file.c",
                           "Function", 7);
  }

  template <typename Condition>
  static bool Until(Condition condition) {
    // The temporary lock lives until the whole return expression is done, so the condition is
    // evaluated under it.
    return WaitFor([&] { return MibLock(), condition(); });
  }

  bool LetTimersRun() {
    const auto rounds = std::make_shared<int>(0);
    // A callback that returns -1 ends its timer. Five rounds give other timers that should be gone
    // a chance to show themselves.
    Add(1, [rounds](unsigned, unsigned) { return ++*rounds < 5 ? 0 : -1; });
    return Until([&] { return *rounds == 5; });
  }

  // A list, because timers keep pointers to its elements and these must not move when more are
  // added.
  std::list<Callback> callbacks_;
  Agent agent_;
};

TEST_F(Timers, KeepTheirPhaseAndSkipMissedPeriods) {
  std::vector<unsigned> dues;
  Add(3, [&](unsigned, unsigned due) {
    dues.push_back(due);
    if (dues.size() == 1) {
      EXPECT_TRUE(WaitFor([&] { return KWGetSysUpTime() > due + 10; }));
    }
    return dues.size() < 3 ? 0 : -1;
  });
  ASSERT_TRUE(Until([&] { return dues.size() == 3; }));
  ASSERT_TRUE(LetTimersRun());
  ASSERT_EQ(dues.size(), 3u);
  EXPECT_EQ(dues[1], dues[0] + 3);
  // With a first due time of 100, the callback blocks past 110. The call for 103 still comes,
  // late; 106 and 109 are skipped, and the next is 112 or a later multiple of 3 from 100.
  EXPECT_GE(dues[2], dues[0] + 12);
  EXPECT_EQ((dues[2] - dues[0]) % 3, 0u);
}

TEST_F(Timers, AreAddedAndRemovedFromCallbacks) {
  int removed_calls = 0;
  int generations = 0;
  unsigned victim = 0;
  Callback breed = [&](unsigned id, unsigned) {
    // The victim is due in the same pass but must not be called any more. The timer then removes
    // itself, and its return value 0 must not bring it back.
    KWTimerRemove(victim);
    KWTimerRemove(id);
    if (++generations < 10) Add(1, breed);
    return 0;
  };
  {
    const MibLock both_in_one_pass;
    Add(1, breed);
    victim = Add(1, [&](unsigned, unsigned) { return ++removed_calls; });
  }
  ASSERT_TRUE(Until([&] { return generations == 10; }));
  ASSERT_TRUE(LetTimersRun());
  EXPECT_EQ(generations, 10);
  EXPECT_EQ(removed_calls, 0);
}

TEST_F(Timers, ARunningCallbackIsLocatedAndOutlastedByItsRemoval) {
  std::atomic<bool> located = false;
  std::atomic<bool> returned = false;
  const unsigned id = Add(1, [&](unsigned, unsigned) {
    EXPECT_TRUE(WaitFor([&] { return located.load(); }));
    const unsigned now = KWGetSysUpTime();
    EXPECT_TRUE(WaitFor([&] { return KWGetSysUpTime() > now + 5; }));
    returned = true;
    return 0;
  });
  ASSERT_TRUE(WaitFor([] {
    char where[64] = "";
    master->Locate(where, sizeof where);
    return std::string(where) == "timer from file.c, Function:7";
  }));
  located = true;
  // Called from another thread, removal waits for the running callback, so its captured variables
  // may go afterwards.
  KWTimerRemove(id);
  EXPECT_TRUE(returned);
}

TEST_F(Timers, KeepTheirPeriodThroughARestart) {
  ASSERT_TRUE(WaitFor([] { return KWGetSysUpTime() > 100; }));
  std::optional<unsigned> first_due_after;
  const unsigned id = Add(5, [&, boots = KWGetEngineBoots()](unsigned, unsigned due) {
    if (KWGetEngineBoots() != boots && !first_due_after) first_due_after = due;
    return 0;
  });
  agent_.ColdBoot();
  EXPECT_TRUE(Until([&] { return first_due_after.has_value(); }));
  KWTimerRemove(id);
  // Up time starts again at the boot; a due time carried over would be above 100.
  EXPECT_LT(first_due_after, 100u);
}

TEST_F(Timers, SurviveAThrowingCallbackAndRefuseWhatCannotRun) {
  Add(1, [](unsigned, unsigned) -> int { throw std::runtime_error("faulty module"); });
  EXPECT_TRUE(LetTimersRun());

  const KW_TIMER_CALLBACK_T nothing = [](unsigned, unsigned, void*) { return 0; };
  EXPECT_EQ(KWTimerAdd(nothing, 0, nullptr), 0u);
  EXPECT_EQ(KWTimerAdd(nullptr, 1, nullptr), 0u);
  agent_.Stop();
  EXPECT_EQ(KWTimerAdd(nothing, 1, nullptr), 0u);
}

}  // namespace
}  // namespace velmora::testing
