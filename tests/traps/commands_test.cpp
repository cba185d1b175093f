/*
 * Drives the trapdest console command and checks both the text it prints and the rows it leaves in
 * the trap tables. Boot supplies rows that come from a script, Configure types further lines that
 * must print nothing, and Agent::Run returns the output of a line under test. The output of
 * "trapdest list" serves as a snapshot: two equal listings mean that a refusal, a flush or a
 * restart left the rows as they were.
 */
#include <velmora/notify.h>
#include <velmora/traps.h>

#include "tests/traps/fixture.h"

namespace velmora::testing {
namespace {

// The rows typed here name addresses where nothing listens. TearDown runs before the agent_ member
// is destroyed, so notifications are already off when the agent goes down.
class TrapCommands : public Notifications {
 protected:
  /// Whatever is in the tables gets the terminate notification, unless notifications are off.
  void TearDown() override { KWSetTraps(0); }
};

TEST_F(TrapCommands, ListsTheFourTables) {
  Boot();
  Configure(
      "trapdest add 127.0.0.2 zulu ann\n"
      "trapdest add 127.0.0.3:9 gone bob\n"
      "trapdest add localhost: '' ''\n"
      "trapdest remove 2\n"
      "trapdest add 127.0.0.4:1162 alpha carl\n"
      "trapdest addtarget site 127.0.0.5:65535 v3 tcp_persist mgr ops backup-site\n"
      "trapdest addtarget full 127.0.0.6 v2 udp exactly seventeen\n"
      "trapdest addparam v3 3 any alice authPriv\n"
      "trapdest addnotify urgent mgr inform\n"
      "trapdest addnotify news ops TRAP\n");

  // Columns are cut to their width: "exactly seventeen" has 17 characters and stays whole, while
  // "mgr ops backup-site" has 19 and becomes its first 15 and two dots. The 34 spaces are the
  // empty community and owner, 18 and 16 wide, spelled out because blanks at the end of a line are
  // easily lost. Targets come sorted by name, and the v2 row is the one that Boot's script adds.
  EXPECT_EQ(Agent::Run("trapdest list"), R"(
                                TrapDestinations

      INDEX         ADDRESS:PORT         COMMUNITY           OWNER
      -----         ------------         ---------           -----
          1        127.0.0.2:162              zulu             ann
          2       127.0.0.4:1162             alpha            carl
          3        127.0.0.1:162)" + std::string(34, ' ') +
                                             R"(

                                TrapTargets

       NAME         ADDRESS:PORT              TAGS           PARAM
       ----         ------------              ----           -----
       full        127.0.0.6:162 exactly seventeen              v2
       site      127.0.0.5:65535 mgr ops backup-..              v3

                                TrapParams

       NAME   VERSION   SECMODEL           SECNAME        SECLEVEL
       ----   -------   --------           -------        --------
         v2         2         2c            public    noAuthNoPriv
         v3         3        usm             alice        authPriv

                                NotifyTable

          NAME               TAG                TYPE
          ----               ---                ----
          news               ops                trap
        urgent               mgr              inform


)");
}

TEST_F(TrapCommands, RefusalsChangeNothing) {
  Boot("trapdest addnotify n tag trap");
  Configure("trapdest addtarget t 127.0.0.1 v2 udp tag\n");
  const std::string before = Agent::Run("trapdest list");

  // An empty message accepts any output, so such a row rests on the usage text alone. Several
  // ports would pass for 162 with a lax parser: 0xa2 is 162 in hexadecimal, and 4294967458 is 2^32
  // + 162, which wraps to 162 in 32 bits.
  const struct {
    std::string command;
    const char* arguments;
    const char* message;
    // Whether the refusal also prints the usage of the command. A row that is not found draws none
    // from remove, removetarget and removeparam, but does from removenotify.
    bool syntax = true;
  } cases[] = {
      {"add", "", ""},
      {"add", "127.0.0.1:snmp c", ""},
      {"add", "127.0.0.1:0xa2 c", ""},
      {"add", "127.0.0.1:1l62 c", ""},
      {"add", "127.0.0.1:65536 c", ""},
      {"add", "127.0.0.1:-1 c", ""},
      {"add", "127.0.0.1:4294967458 c", ""},
      {"add", "'1 2:162' c", "Invalid host name or IP address: 1 2\n"},
      {"addtarget", "u 127.0.0.1 v2 udp", "Wrong number of arguments\n"},
      {"addtarget", "u 127.0.0.1:x v2 udp tag", ""},
      {"addtarget", "u 127.0.0.1 v2 UDP tag", "Bad Transport (try \"tcp\" or \"udp\" or"},
      {"addtarget", "t 127.0.0.1 v2 udp other", "Cannot add trap target\n"},
      {"addparam", "p 2 2c public", ""},
      {"addparam", "p 2 2c public noAuthNoPriv more", ""},
      {"addparam", "p 1 2c public noAuthNoPriv", "Version 1 is invalid\n"},
      {"addparam", "p 3 tls alice authPriv", "Security model tls is invalid\n"},
      {"addparam", "p 3 usm alice high", "Security level high is invalid\n"},
      {"addparam", "p 2 2c c authNoPriv", "Security level authNoPriv is invalid with version 2\n"},
      {"addparam", "p 3 2c alice authPriv", "Security model 2c is invalid with version 3\n"},
      {"addparam", "v2 3 usm alice authPriv", "Cannot add trap param\n"},
      {"addnotify", "m tag", "Wrong number of parameters\n"},
      {"addnotify", "n other inform", "Entry already exists\n"},
      {"addnotify", "m tag alert", "Invalid notify type - use \"trap\" or \"inform\""},
      {"remove", "", ""},
      {"remove", "first", "Trap not found\n", false},
      {"removetarget", "u", "Trap target u not found\n", false},
      {"removeparam", "p", "Trap param p not found\n", false},
      {"removenotify", "n m", "Wrong number of parameters\n"},
      {"removenotify", "m", "Entry \"m\" does not exist\n"},
      {"set retries", "256", "Invalid retry value.\n"},
      {"set retries", "", "Invalid retry value.\n"},
      {"set timeout", "65536", "Invalid timeout value.\n"},
      {"set timeout", "-1", "Invalid timeout value.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.arguments);
    const std::string output = Agent::Run("trapdest " + c.command + " " + c.arguments);
    EXPECT_THAT(output, ::testing::StartsWith(c.message));
    // The " <" after the command keeps "add" from also matching the usage of "addtarget" or
    // "addparam".
    EXPECT_EQ(Count(output, "trapdest " + c.command + " <"), c.syntax ? 1 : 0) << output;
  }
  EXPECT_EQ(Agent::Run("trapdest list"), before);
}

TEST_F(TrapCommands, FlushKeepsTheRowsOfScriptsAndARestartOnlyThose) {
  const uint16_t port = FreshPort();
  Boot("trapdest add " + At(port) + " scripted\n" + AddTarget("kept", port, "v2 udp a b") +
       "trapdest addnotify kept a trap\n");
  const std::string scripted = Agent::Run("trapdest list");
  EXPECT_THAT(scripted, HasSubstr("script(agent.cfg:4)"));
  EXPECT_TRUE(KWSnmpGetTrapTable()->Find(1)->fromScript);
  // The target names the parameter row p before that row exists, and this is accepted without a
  // word.
  const std::string typed = "trapdest add " + At(port) + " typed\n" +
                            AddTarget("typed", port, "p tcp a b") +
                            "trapdest addparam p 2 2c typed noAuthNoPriv\n"
                            "trapdest addnotify typed a trap\n";

  Configure(typed);
  EXPECT_EQ(Agent::Run("trapdest flush"), "Flushed trap table.\n\n");
  EXPECT_EQ(Agent::Run("trapdest list"), scripted);

  // Typing the same lines again prints nothing only because the flush took the rows away; a name
  // still in a table would be refused.
  Configure(typed);
  agent_.ColdBoot();
  EXPECT_EQ(Agent::Run("trapdest list"), scripted);
}

TEST_F(TrapCommands, RemovalsSpeakWhenVerbose) {
  Boot();
  Configure(
      "trapdest add 127.0.0.1\n"
      "trapdest addtarget t 127.0.0.1 v2 udp a b\n"
      "trapdest addnotify n a trap\n");
  Agent::Run("set verbose on");

  EXPECT_THAT(Agent::Run("trapdest remove 1"), HasSubstr("Removed trap destination\n"));
  EXPECT_THAT(Agent::Run("trapdest removetarget t"), HasSubstr("Removed trap target t\n"));
  EXPECT_THAT(Agent::Run("trapdest removeparam v2"), HasSubstr("Removed trap param v2\n"));
  // Unlike the other three removals, this one stays silent with verbose on, as Configure checks.
  Configure("trapdest removenotify n\n");
  // A parameter table without rows is left out altogether, whereas the listing still ends with the
  // underline of a header that has no row beneath it.
  EXPECT_THAT(Agent::Run("trapdest list"),
              AllOf(Not(HasSubstr("127.0.0.1")), Not(HasSubstr("TrapParams")),
                    ::testing::EndsWith("----\n\n\n")));
}

TEST_F(TrapCommands, DefaultsApplyToLaterTargetsAndOutlastARestart) {
  Boot();
  Configure(
      "trapdest addtarget early 127.0.0.1 v2 udp tag\n"
      "trapdest set retries 255\n"
      "trapdest set timeout 65535\n");
  // A target keeps the values that held when it was added, here the 3 and 1500 from Boot's script,
  // and a later set does not reach it.
  EXPECT_EQ(KWSnmpGetTrapTable()->Find("early")->retries, 3U);
  EXPECT_EQ(KWSnmpGetTrapTable()->Find("early")->timeout, 1500U);

  // Boot's agent.cfg sets 3 and 1500, so the values found below also show that a warm boot does
  // not run those lines again. 255 and 65535 are the highest values that the command takes.
  agent_.WarmBoot();
  Configure("trapdest addtarget late 127.0.0.1 v2 udp tag\n");
  EXPECT_EQ(KWSnmpGetTrapTable()->Find("late")->retries, 255U);
  EXPECT_EQ(KWSnmpGetTrapTable()->Find("late")->timeout, 65535U);
}

}  // namespace
}  // namespace velmora::testing
