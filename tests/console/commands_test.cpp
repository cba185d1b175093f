// The command tree, its help, and the functions that modules use.
#include <dlfcn.h>

#include <cwchar>
#include <memory>
#include <stdexcept>
#include <thread>

#include <velmora/unix_file.h>

#include "platform/runtime/file.h"
#include "tests/console/fixture.h"

namespace velmora::testing {
namespace {

class Commands : public ConsoleFixture {
 protected:
  void SetUp() override { Start(); }

  static Handler Says(const char* text) {
    return [text](const Arguments& words) {
      KWConsolePrint("%s/%zu", text, words.size());
      return 1;
    };
  }
  static int Refuses(const Arguments&) { return 0; }
};

TEST_F(Commands, MatchesUniquePrefixes) {
  for (const char* command : {"zoo load", "zoo list", "zoo set", "zoo settings", "zoo set deep"}) {
    Define(command, Says(command));
  }
  const std::pair<const char*, const char*> cases[] = {
      {"z lo x", "zoo load/1"},
      {"zoo l x", "\n'l' ambiguous: list, load\n"},
      {"zoo set", "zoo set/0"},
      {"zoo sett", "zoo settings/0"},
      {"zoo set d 1 2", "zoo set deep/2"},
      {"zoo set other", "zoo set/1"},
      {"zoo", "Invalid Argument(s)\n\n"},
      {"zoo other", "Invalid Argument(s)\n\n"},
      {"zoology", kUnknown},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(Run(line), expected) << line;
}

TEST_F(Commands, RegistersOnceAndDeregistersWholeSubtrees) {
  EXPECT_TRUE(Define("zoo a b", Says("first")));
  EXPECT_FALSE(Define("zoo  a b", Says("second")));
  EXPECT_FALSE(Define(" # ", Says("nameless")));
  EXPECT_FALSE(Define("zoo 'open", Says("unfinished")));
  Define("zoo a c", Says("sibling"));
  EXPECT_EQ(Run("zoo a b"), "first/0");

  for (const char* command : {"zo", "zoo a b c", "zoo a c"}) {
    const KW_CONSOLE_REG_T record = {nullptr, command};
    EXPECT_EQ(KWConsoleDeregister(&record), 1);
    EXPECT_EQ(Run("zoo a b"), "first/0");
  }
  const KW_CONSOLE_REG_T parent = {nullptr, "zoo a"};
  KWConsoleDeregister(&parent);
  EXPECT_EQ(Run("zoo"), kUnknown);
}

TEST_F(Commands, LaysOutHelp) {
  const std::string w40(40, 'w');
  const std::string w50(50, 'w');
  const std::string wrapped = w40 + " and twenty more ....";
  const std::string syntax = w50 + " 123456789 over\nnext\n";
  const std::string property = w50 + " 1234567890123456789 " + w40 + " end";
  const char* properties[] = {"short", property.c_str()};
  const KW_CONSOLE_REG_T group = {"animals", "zoo", "The zoo."};
  KWConsoleRegister(&group);
  Define("zoo a", Refuses, {"animals", nullptr, wrapped.c_str(), syntax.c_str(), properties, 2});
  Define("zoo b", Refuses, {"animals", nullptr, w50.c_str()});
  Define("zoo c", Refuses);
  Define("zoo d e", Refuses);

  const auto row = [](std::string name, const std::string& text) {
    name.resize(25, ' ');
    return '\t' + name + text + '\n';
  };
  const std::string listing = "zoo sub-commands:\n\n" + row("a", w40 + " and") +
                              row("", "twenty more ....") + row("b", w50) +
                              row("c", "no description");
  for (const char* line : {"zoo", "zoo ?", "zoo other", "help zoo"}) EXPECT_EQ(Run(line), listing);

  const std::string indent = '\t' + std::string(29, ' ');
  const std::string help = "\n\tSyntax: " + w50 + " 123456789\n\t        over\n\t        next\n" +
                           "\t        \n\n\tPossible properties:\n\n\tshort\n\t" + w50 +
                           " 1234567890123456789\n" + indent + w40 + '\n' + indent +
                           "end\n\n\t[Master agent]\n";
  for (const char* line : {"zoo a", "zoo a ?", "help z a"}) EXPECT_EQ(Run(line), help);
  EXPECT_EQ(Run("zoo b"), "\n\tSyntax: zoo b\n\n\t[Master agent]\n");

  EXPECT_THAT(Run("help"), ::testing::MatchesRegex("Help categories: .*animals, config, .*test\n"));
  EXPECT_THAT(Run("help animals"),
              ::testing::AllOf(::testing::StartsWith("animals commands:\n\n" +
                                                     row("zoo", "The zoo.") + "\nOther contexts: "),
                               ::testing::EndsWith(" test.\nType \"help <context>\" to view help "
                                                   "on other contexts.\n\n")));
  EXPECT_THAT(Run("?"), ::testing::AllOf(::testing::StartsWith("core commands:\n\n"),
                                         HasSubstr("\tpassword "), Not(HasSubstr("\techo "))));
}

TEST_F(Commands, HelpNeverRunsWhatItIsAskedAbout) {
  EXPECT_THAT(Run("help password secret"), HasSubstr("Syntax: password <newpasword>"));
  EXPECT_THAT(agent_.Read("init.cfg"), Not(HasSubstr("ConsolePassword")));
  EXPECT_EQ(Run({"loop='help $$loop #'", "help $$loop"}), kUnknown);
}

TEST_F(Commands, AHandlerMayFreeItsOwnRecordOrThrow) {
  const auto record = new KW_CONSOLE_REG_T{"test", "once only", nullptr, "the syntax"};
  record->callback = [](const KW_CONSOLE_REG_T* self, const char* line) {
    KWConsolePrint("<%s>", line);
    KWConsoleDeregister(std::unique_ptr<const KW_CONSOLE_REG_T>(self).get());
    return 0;
  };
  KWConsoleRegister(record);
  EXPECT_EQ(Run("once only a  'b'"), "<a b>\n\tSyntax: the syntax\n\n\t[Master agent]\n");
  EXPECT_EQ(Run("once only"), kUnknown);

  Define("throw", [](const Arguments&) -> int { throw std::runtime_error("oops"); });
  EXPECT_EQ(RunScript("throw\nwords next\n"), "Command failed: oops\n[next]");
}

TEST_F(Commands, AModuleThatUnloadsItselfTakesOnlyItsOwnCommandsAlong) {
  Define("guest host", Says("stays"));
  for (int round = 0; round < 2; ++round) {
    ASSERT_THAT(Run("subagent load test_console_commands"), HasSubstr("Loaded"));
    void* library = dlopen(BuiltLibrary("libtest_console_commands.so").c_str(), RTLD_NOW);
    EXPECT_EQ(reinterpret_cast<int (*)()>(dlsym(library, "RegisterLater"))(), 1);
    dlclose(library);
    EXPECT_EQ(Run({"guest greet", "guest late"}), "hello\nhello\n");
    EXPECT_EQ(Run("guest leave"),
              "\n\tSyntax: guest leave now\n\n\t[Subagent: test_console_commands]\n");
    for (const char* gone : {"guest greet", "guest late", "guest leave"}) {
      EXPECT_EQ(Run(gone), "Invalid Argument(s)\n\n");
    }
    EXPECT_EQ(Run("guest host"), "stays/0");
  }
}

TEST_F(Commands, CollectsThePiecesThatFit) {
  Define("pieces", [](const Arguments& words) {
    for (const std::string& word : words) KWConsolePrint("%s", word.c_str());
    return 1;
  });
  char buffer[10];
  {
    const kwrt::UniqueFile stream(std::fopen(agent_.Path("copy").c_str(), "w"));
    kwrt::CUnixFile file(stream.get());
    EXPECT_EQ(KWConsoleExecuteCollect("pieces abc defghij de 1234 5", buffer, 10, &file), 1);
  }
  EXPECT_STREQ(buffer, "abcde1234");
  EXPECT_EQ(agent_.Read("copy"), "abcdefghijde12345");

  Define("long", [](const Arguments&) {
    KWConsolePrint("%3000s", "");
    return 1;
  });
  EXPECT_EQ(Run("long").size(), 2047u);

  Define("inner", [&](const Arguments&) {
    KWConsolePrint("before");
    KWConsoleExecuteCollect("echo in", buffer, 10, nullptr);
    KWConsolePrint("after");
    return 1;
  });
  EXPECT_EQ(Run("inner"), "before");
  EXPECT_STREQ(buffer, "in\n");
}

TEST_F(Commands, PrintingDoesNotWaitForTheMibLock) {
  Define("wait", [](const Arguments&) {
    std::thread([] { KWConsolePrint("from afar"); }).join();
    return 1;
  });
  EXPECT_EQ(RunScript("wait\n"), "from afar");

  const std::jthread chatter([](const std::stop_token& stop) {
    for (int i = 0; i < 20000 && !stop.stop_requested(); ++i) KWConsolePrint(".");
  });
  for (int i = 0; i < 50; ++i) EXPECT_THAT(Run("config execute script"), HasSubstr("from afar"));
}

TEST_F(Commands, WideCommands) {
  const KW_CONSOLE_CALLBACK_T callback = [](const wchar_t* command, const wchar_t* line,
                                            void* data) {
    KWConsolePrintf(L"%s:", static_cast<const char*>(data));
    KWConsoleOutput((std::wstring(command) + L"|" + line).c_str());
    return *line != 0 ? 1 : 0;
  };
  char data[] = "data";
  EXPECT_EQ(KWConsoleRegisterCommand(L"zoo", L"Group.", nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(KWConsoleRegisterCommand(L"zoo feed", L"Feeds.", L"feed <who>", callback, data), 1);
  EXPECT_EQ(KWConsoleRegisterCommand(L"zoo feed", nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(Run("z f %s  \xff"), "data:zoo feed|%s \xff");
  EXPECT_THAT(Run("zoo feed"), HasSubstr("Syntax: feed <who>"));
  EXPECT_THAT(Run("zoo"), HasSubstr("Feeds."));

  // A refused registration gives no hold on the command that was there first.
  EXPECT_EQ(KWConsoleRegisterCommand(L"words", nullptr, nullptr, callback, data), 0);
  EXPECT_EQ(KWConsoleDeregisterCommand(L"words"), 1);
  wchar_t collected[7];
  EXPECT_EQ(KWConsoleExecuteCommandCollect(L"words a b c", collected, 7, nullptr), 1);
  EXPECT_STREQ(collected, L"[a][b]");

  KWConsoleDeregisterCommand(L"zoo feed");
  EXPECT_EQ(Run("zoo feed x"), "zoo sub-commands:\n\n");
  KWConsoleExecuteCommand(L"x=wide");
  EXPECT_STREQ(KWConsoleGetValue("x"), "wide");
}

}  // namespace
}  // namespace velmora::testing
