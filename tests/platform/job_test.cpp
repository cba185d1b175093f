/*
 * Checks that a signal is kept for one wait, that waiting for a job ends even when the job throws,
 * and that a pool finds a thread for a new job while others are blocked.
 */
#include "platform/runtime/job.h"

#include <functional>
#include <list>
#include <memory>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

namespace dorv {
namespace {

class CallJob : public Job {
 public:
  explicit CallJob(std::function<void()> call) : call_(std::move(call)) {}
  void Run() override { call_(); }

 private:
  std::function<void()> call_;
};

TEST(Condition, KeepsASignalForOneWait) {
  Condition condition;
  condition.Set();
  EXPECT_TRUE(condition.Wait(0));
  EXPECT_FALSE(condition.Wait(1));
}

TEST(Job, IsWaitedForUntilItReturnsOrThrows) {
  Condition go;
  CallJob job([&] {
    go.Wait();
    throw std::runtime_error("the job's own affair");
  });
  Thread thread;
  ASSERT_TRUE(thread.Assign(&job));
  EXPECT_FALSE(job.Wait(1));
  go.Set();
  EXPECT_TRUE(job.Wait());
}

TEST(ThreadPool, RunsNoJobBehindOneThatIsBlocked) {
  std::list<Condition> gates(20);
  std::list<CallJob> blocked;
  // Declared last and so destroyed first, while the jobs and gates that its threads use still
  // exist.
  ThreadPool pool;
  for (Condition& gate : gates) {
    ASSERT_TRUE(pool.Submit(&blocked.emplace_back([&gate] { gate.Wait(); })));
    const auto quick = std::make_unique<CallJob>([] {});
    ASSERT_TRUE(pool.Submit(quick.get()));
    // By the twentieth round twenty jobs are blocked, and the quick one must still finish.
    EXPECT_TRUE(quick->Wait());
  }
  for (Condition& gate : gates) gate.Set();
}

}  // namespace
}  // namespace dorv
