/*
 * Runs console lines against a live agent and compares what they print, and the value they leave
 * in "?", with expected text. Most checks go through tables of steps, whose order matters because
 * a step builds on the state left by those before it. Other checks read the files in the agent's
 * directory, or restart the agent, to see what a command has made lasting.
 */
#include "tests/master/fixture.h"

namespace velmora::testing {
namespace {

class Commands : public MasterTest {
 protected:
  struct Step {
    const char* line;
    /// Null for the command's syntax.
    const char* output;
    // Expected value of "?" after the line. The default demands an empty string, so a refused
    // command must not leave an earlier step's result behind.
    const char* result = "";
  };

  void SetUp() override { agent_.Start(); }

  static void Play(std::initializer_list<Step> steps) {
    for (const Step& step : steps) {
      SCOPED_TRACE(step.line);
      // Taken before the line runs and kept until "?" has been read, so that nobody else who needs
      // the lock can replace the result in between.
      const MibLock until_the_result_is_read;
      const std::string output = Console(step.line);
      if (step.output != nullptr) {
        EXPECT_EQ(output, step.output);
      } else {
        EXPECT_THAT(output, HasSubstr("Syntax: "));
      }
      EXPECT_STREQ(KWConsoleGetValue("?"), step.result);
    }
  }
};

TEST_F(Commands, Switches) {
  // "LOG" shows that case does not matter. "off twice" has a word too many: the trace stays on, as
  // the step before left it, and the command only reports that.
  Play({{"set snmptrace", "SNMP trace off\n", "off"},
        {"set snmptrace LOG", "SNMP trace logging to file\n", "log"},
        {"set snmptrace on", "SNMP trace on\n", "on"},
        {"set snmptrace off twice", "SNMP trace on\n", "on"},
        {"set snmptrace maybe", nullptr},
        {"set snmptrace off", "SNMP trace off\n", "off"},
        {"set restore", "Restore off\n", "off"},
        {"set restore maybe", nullptr},
        {"set verbose On and more", "verbose mode on\n", "on"},
        {"set verbose off", "verbose mode off\n", "off"}});
}

TEST_F(Commands, Modules) {
  agent_.Write("oid/test_alpha.oid", "");
  agent_.Write("oid/test_bare.oid", "");
  // The ids follow the order of loading. "1st" must not pass for id 1, and once id 1 is unloaded
  // its name fails as well.
  Play(
      {{"subagent load", nullptr},
       {"subagent load missing", "Failed to load SubAgent: missing\n"},
       {"subagent load test_alpha", "Loaded test_alpha\n", "test_alpha"},
       {"subagent load test_bare", "Loaded test_bare\n", "test_bare"},
       {"subagent list",
        "\n\tID  BUILD  NAME              DESCRIPTION\n\t--  -----  ----              -----------\n"
        "\t 1     42  test_alpha        Puppet alpha\n\t 2         test_bare       \n\n"},
       {"subagent info", nullptr},
       {"subagent info 1",
        "\n\tDescription  : Puppet alpha\n\tVendor       : \t(none)\n"
        "\tBuild Number : 42\n\tBuild Date   : today\n"},
       {"subagent info test_bare", "No Additional Information\n"},
       {"subagent unload 1st", "Failed to unload SubAgent: 1st\n"},
       {"subagent unload 1", "Unloaded 1\n"},
       {"subagent unload test_alpha", "Failed to unload SubAgent: test_alpha\n"},
       {"subagent unload test_bare", "Unloaded test_bare\n"}});
}

TEST_F(Commands, IniVariables) {
  // Only the first "=" separates, so the value is "a=b c". The %0a becomes a line break, which
  // would put a second line into init.cfg, so the value is refused and the old one stays. Asking
  // for Absent prints nothing until verbose mode is on.
  Play({{"set inivar Key = a=b c", "Creating new variable 'Key'\n", "a=b c"},
        {"set inivar Key two words", "", "two words"},
        {"set inivar Key \"x\\%0aInjected\"", "Cannot set Key to 'x\nInjected'\n", "two words"},
        {"set inivar Absent", ""},
        {"set verbose on", "verbose mode on\n", "on"},
        {"set inivar Key", "Key is 'two words'\n", "two words"},
        {"set inivar Absent", "Absent has not been assigned a value\n"}});
  // No save was asked for: setting a variable has already written it to the file.
  EXPECT_THAT(agent_.Read("init.cfg"), HasSubstr("Key=two words\n"));
  EXPECT_THAT(Console("set inivar"), HasSubstr("EngineBoots is '1'\nKey is 'two words'\n"));
  // However long a value, its line is whole.
  const std::string long_value(3000, 'v');
  ASSERT_EQ(KWSetIniVar("Long", long_value.c_str()), 1);
  EXPECT_THAT(Console("set inivar"), HasSubstr("Long is '" + long_value + "'\n"));
}

TEST_F(Commands, ARedirectKeepsWhatItsFileHeld) {
  agent_.Write("victim.txt", "Held=1\n");
  Play({{"set inivar Victim__file=victim.txt", "Creating new variable 'Victim__file'\n",
         "victim.txt"}});
  EXPECT_EQ(agent_.Read("victim.txt"), "Held=1\n");
  EXPECT_THAT(agent_.Read("init.cfg"), Not(HasSubstr("Held")));
  agent_.Write("agent.cfg", "echo configured\n");
  // Redirecting settings into the script would endanger its commands. The refusal leaves both the
  // script and the earlier redirect as they were.
  Play({{"set inivar Victim__file=agent.cfg",
         "Cannot set Victim__file to 'agent.cfg'\n"
         "agent.cfg is the configuration script, which holds no settings\n",
         "victim.txt"}});
  EXPECT_EQ(agent_.Read("agent.cfg"), "echo configured\n");
  agent_.Stop();
  agent_.Start();
  const char* held = nullptr;
  // The restarted agent finds Held by following the redirect kept in init.cfg. The lookup comes
  // first because the pointer is still null if it fails.
  EXPECT_TRUE(KWGetIniString("Held", &held) && held == std::string("1"));
  EXPECT_EQ(agent_.Read("victim.txt"), "Held=1\n");
}

TEST_F(Commands, ScriptsAndRestarts) {
  agent_.Write("agent.cfg", "echo configured\n");
  EXPECT_THAT(Console("config execute"), HasSubstr("configured"));
  Play({{"config execute missing", nullptr}});
  EXPECT_THAT(Console("version"), HasSubstr(KWGetMasterInfo(0)->description));

  Play({{"coldboot", "Coldbooting..."}});
  // SetUp's start logged the first "Agent running", so the cold boot brings the second and the
  // warm boot below the third.
  ASSERT_TRUE(agent_.WaitForLog("Agent running", 2));
  EXPECT_EQ(KWGetEngineBoots(), 2);
  Play({{"warmboot", "Warmbooting..."}});
  ASSERT_TRUE(agent_.WaitForLog("Agent running", 3));
  EXPECT_TRUE(agent_.Has("warmboot.cfg"));
  Play({{"terminate", ""}});
  EXPECT_TRUE(agent_.WaitForLog("Agent terminated - "));
}

TEST_F(Commands, EncryptGivesAWordThatAScriptCanUse) {
  Play({{"encrypt \"\"", nullptr}, {"encrypt '\"\"'", nullptr}});
  // The single quotes keep the double quotes inside the argument. What gets encrypted is a quoted
  // string, which the scan below turns back into the bare text.
  const std::string output = Console("encrypt '\"open sesame\"'");
  const std::string word = KWConsoleGetValue("?");
  EXPECT_EQ(output, word + "\n");
  KW_VARBIND_T vb;
  KWVarBindInit(&vb);
  ASSERT_EQ(KWAsnValueScan('p', word.c_str(), &vb.value), KW_ASN_OCTETSTRING);
  EXPECT_STREQ(KWOctetStringToCStr(&vb.value.value.string), "open sesame");
  KWVarBindFree(&vb);
}

}  // namespace
}  // namespace velmora::testing
