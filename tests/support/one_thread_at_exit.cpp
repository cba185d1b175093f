// Fails a test program that ends with a thread still running, whoever started it: the test, a
// helper, a module or the library. At exit the leak checker stops every thread to read its
// registers, and reports each that is ending meanwhile, so a thread left to end by itself makes a
// sanitizer run fail now and then, with no test to blame. Linked into every test program.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/wait.h"

namespace velmora::testing {
namespace {

// ThreadSanitizer keeps a thread of its own from the first thread that the program starts.
#if defined(__SANITIZE_THREAD__)
constexpr long kSanitizerThreads = 1;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr long kSanitizerThreads = 1;
#else
constexpr long kSanitizerThreads = 0;
#endif
#else
constexpr long kSanitizerThreads = 0;
#endif

constexpr char kTasks[] = "/proc/self/task";

long Threads() { return std::distance(std::filesystem::directory_iterator(kTasks), {}); }

std::string Listed() {
  std::string threads;
  for (const auto& task : std::filesystem::directory_iterator(kTasks)) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    threads += " " + task.path().filename().string() + " (" + name + ")";
  }
  return threads;
}

class OneThreadAtExit : public ::testing::Environment {
 public:
  // After every test and its fixture are gone. A thread that has just been joined may still be
  // listed for a moment, while the kernel finishes it.
  void TearDown() override {
    EXPECT_TRUE(WaitFor([] { return Threads() <= 1 + kSanitizerThreads; }))
        << "Threads still running as the program ends:" << Listed();
  }
};

[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new OneThreadAtExit);

}  // namespace
}  // namespace velmora::testing
