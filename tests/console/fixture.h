#pragma once

#include <functional>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <velmora/console.h>
#include <velmora/master_agent.h>

#include "tests/support/agent.h"

namespace velmora::testing {

using ::testing::HasSubstr;
using ::testing::Not;

/// An agent that has `words`, which prints each of its arguments in brackets.
class ConsoleFixture : public ::testing::Test {
 protected:
  using Arguments = std::vector<std::string>;
  using Handler = std::function<int(const Arguments&)>;

  void Start(const std::string& settings = "") {
    agent_.Append("init.cfg", settings);
    agent_.Start();
    Define("words", [](const Arguments& words) {
      for (const std::string& word : words) KWConsolePrint("[%s]", word.c_str());
      return 1;
    });
  }

  /// Registers a command. `record` gives its help texts.
  bool Define(const char* command, Handler handler, KW_CONSOLE_REGV_T record = {"test"}) {
    record.command = command;
    record.data = &handlers_.emplace_back(std::move(handler));
    record.callback = [](const KW_CONSOLE_REGV_T* self, int argc, const char** argv) {
      EXPECT_EQ(argv[argc], nullptr);
      return (*static_cast<Handler*>(self->data))({argv, argv + argc});
    };
    return KWConsoleRegisterv(&records_.emplace_back(record)) != 0;
  }

  static std::string Run(const std::string& line) { return Agent::Run(line); }

  static std::string Run(std::initializer_list<std::string> lines) {
    std::string output;
    for (const std::string& line : lines) output += Run(line);
    return output;
  }

  std::string RunScript(const std::string& content) {
    agent_.Write("script", content);
    return Run("config execute script");
  }

  std::list<Handler> handlers_;
  std::list<KW_CONSOLE_REGV_T> records_;
  Agent agent_;
};

inline constexpr char kUnknown[] = "Unknown command - type ? for help\n\n";
inline constexpr char kTooLong[] = "Command too long (max 2047 characters)\n";

}  // namespace velmora::testing
