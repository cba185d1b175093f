#include "tests/console/fixture.h"

namespace velmora::testing {
namespace {

using Scripts = ConsoleFixture;

TEST_F(Scripts, NestWithTheirOwnNamesLinesAndOwners) {
  Start();
  Define("where", [](const Arguments&) {
    const char* name = KWConsoleGetScriptName();
    KWConsolePrint("%s %d %s\n", name ? name : "-", KWConsoleGetScriptLine(), KWConsoleGetOwner());
    return 1;
  });
  agent_.Write("a>b", "\n\nwhere");
  KWConsoleSetOwner("test");
  KWConsolePushOwner("case");
  EXPECT_EQ(RunScript("config execute a>b\nwhere\n"),
            "a>b 3 test>case>script(script:1)>script(a>b:3)\n"
            "script 2 test>case>script(script:2)\n");
  KWConsolePopOwner();
  EXPECT_EQ(Run("where"), "- 1 test\n");
  EXPECT_THAT(agent_.Log(), HasSubstr("[a>b] a>b 3"));
  EXPECT_THAT(agent_.Log(), Not(HasSubstr("- 1 test")));
}

TEST_F(Scripts, GoOnAfterACycleOrAMissingFile) {
  Start();
  agent_.Write("b", "config execute script\nwords b\n");
  EXPECT_EQ(RunScript("config execute b\nwords a\n"),
            "Execute cycle detected in script\n\tcalled from b\n\tcalled from script\n[b][a]");
  EXPECT_THAT(RunScript("config execute missing\nwords a\n"),
              ::testing::AllOf(::testing::StartsWith("Could not open script file \"missing\"\n"),
                               ::testing::EndsWith("[a]")));
  agent_.Write("folder/file", "");
  EXPECT_THAT(RunScript("config execute folder\n"), HasSubstr("Could not open script file"));
  EXPECT_THAT(agent_.Log(), HasSubstr("Execute cycle detected in execute script"));
  EXPECT_THAT(agent_.Log(), HasSubstr("Could not open script file \"missing\""));
}

TEST_F(Scripts, KeepTheirContinuationsToThemselves) {
  Start();
  agent_.Write("open", "words 'never closed\n");
  EXPECT_EQ(RunScript("words 'a\n\nb'\nconfig execute open\nwords c"), "[a\n\nb][c]");

  agent_.Write("agent.cfg", "booted=yes\n");
  Run("words 'mine");
  agent_.ColdBoot();
  EXPECT_STREQ(KWConsoleGetValue("booted"), "yes");
  EXPECT_EQ(Run("still'"), "[mine\nstill]");
}

TEST_F(Scripts, NeverRunTheTailOfACommandThatIsTooLong) {
  Start();
  const std::string filler(2041, 'x');
  const std::string commands[] = {
      "words " + filler + " words tail",
      "words \"" + filler + "\nwords tail\n\\\"\nwords tail\n\"",
      "words \"\n" + filler + "\nwords tail\n\" words tail",
      "words \"a\nwords tail\n" + filler + filler + "\\\\\"",
      "words '" + filler + "\"\n#\nwords tail\n' # \"",
      "words \"" + filler + std::string(1, '\0') + "\nwords tail\n\"",
  };
  for (const std::string& command : commands) {
    EXPECT_EQ(RunScript(command + "\nwords next\n"), kTooLong + std::string("[next]"));
  }
  EXPECT_EQ(RunScript("words " + filler + "\n"), "[" + filler + "]");
}

TEST_F(Scripts, ObeyTheConfiguredLineSize) {
  Start("ConsoleCmdSize=16\n");
  EXPECT_EQ(RunScript("words 123456789\nwords 123456789 words tail\nwords next\n"),
            "[123456789]Command too long (max 15 characters)\n[next]");
}

TEST_F(Scripts, EchoTheirLinesButNoPasswordWhenVerbose) {
  Start();
  Run({"set verbose on", "change=password"});
  EXPECT_EQ(RunScript("words a # why\npass hunter2\nuser list ?\n").substr(0, 70),
            "\n--- Executing script ---\nwords a # why\n[a]pass ********\nuser list ?\n\n");

  const std::string lines[] = {
      "password hunter2",
      "\t'pa'ss\\%77ord hunter2",
      "$change hunter2",
      "enc hunter2",
      "e hunter2",
      "us a fred MD5 hunter2hunter2 DES hunter2hunter2",
      "user remote add 127.0.0.1:9 fred MD5 hunter2hunter2 DES hunter2hunter2 8000000001020304",
      "user add fred hunter2hunter2",
      "user add fred MD5 hunter2hunter2 hunter2hunter2 DES",
      "Password hunter2",
      "password=hunter2",
      "user rem add nowhere fred MD5 hunter2hunter2",
      "password 'one\nhunter2\nhunter2'",
      "password \\\nhunter2",
      "password '" + std::string(3000, 'x') + "hunter2\nhunter2'",
      "# password hunter2",
  };
  for (const std::string& line : lines) {
    const std::string output = RunScript(line + "\nwords shown\n");
    EXPECT_THAT(output, Not(HasSubstr("hunter2"))) << line;
    EXPECT_THAT(output, HasSubstr("words shown\n[shown]")) << line;
  }
  EXPECT_THAT(agent_.Log(), HasSubstr("[script] words shown"));
  EXPECT_THAT(agent_.Log(), Not(HasSubstr("hunter2")));
}

}  // namespace
}  // namespace velmora::testing
