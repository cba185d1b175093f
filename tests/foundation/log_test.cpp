/*
 * Writes through the C logging calls and reads the agent's log files back, checking level
 * filtering, line prefixes, rotation and opening by several threads. Settings reach the log
 * through the master's ini file, and Reopen() makes new ones take effect.
 */
#include <thread>

#include <gmock/gmock.h>

#include <velmora/log.h>
#include <velmora/master_agent.h>

#include "foundation/ini_file.h"
#include "tests/support/agent.h"

namespace velmora::testing {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;

class Log : public ::testing::Test {
 protected:
  Log() { agent_.Create(); }

  void Reopen(std::string_view settings) {
    agent_.Write("init.cfg", settings);
    master->GetIniFile().Rescan("init.cfg", true);
    // Closing makes the next message open the log under the settings just read.
    KWLogClose();
  }

  Agent agent_;
};

TEST_F(Log, WritesTheLevelsThatLogLevelAsksFor) {
  // Numbers are how many of the seven levels get through: "2" passes 0, 1 and 2. An unknown word
  // or an out-of-range 7 falls back to 3, and 4 passes higher levels too.
  const std::pair<std::string, int> cases[] = {{"fatal", 2}, {"2", 3}, {"loud", 4},
                                               {"7", 4},     {"4", 7}, {"Debug", 7}};
  for (const auto& [setting, lines] : cases) {
    Reopen("LogLevel=" + setting);
    for (const int level : {0, 1, 2, 3, 4, 5, 9}) KWLog(level, "<%s>", setting.c_str());
    EXPECT_EQ(Count(agent_.Log(), '<' + setting + '>'), lines) << setting;
  }
}

TEST_F(Log, BeginsEveryLineWithDateTimeAndLevel) {
  KWError(KW_LOG_WARNING, L"one %s\ntwo\n", "narrow");
  const std::string prefix = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} WARN  ";
  EXPECT_THAT(agent_.Log(), ContainsRegex("-{41}\n" + prefix + "one narrow\n" + prefix + "two\n$"));
}

TEST_F(Log, FallsBackToItsOwnDirectoryAndRotates) {
  // One byte is exceeded by any message, so the second one rotates; a count of 0 still keeps one
  // old file.
  Reopen("LogFile=\"/no/such/directory/mine.log\"\nLogSize=1\nLogCount=0\n");
  KWLog(KW_LOG_INFO, "first");
  KWLog(KW_LOG_INFO, "second");
  EXPECT_THAT(agent_.Log("mine.log.1"), HasSubstr("first"));
  EXPECT_THAT(agent_.Log("mine.log"), HasSubstr("second"));
  EXPECT_EQ(agent_.Log("mine.log.2"), "");
}

TEST_F(Log, OpensOnceForThreadsThatArriveTogether) {
  Reopen("LogFile=together.log");
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([] { KWLog(KW_LOG_INFO, "hello"); });
  }
  EXPECT_EQ(Count(agent_.Log("together.log"), std::string(41, '-')), 1);
  EXPECT_EQ(Count(agent_.Log("together.log"), "hello"), 8);
}

}  // namespace
}  // namespace velmora::testing
