/*
 * Checks the "vacm" commands by running them as text and comparing the replies, the listing and
 * the log. The tests cover adding and removing groups, access entries and views, the reason given
 * for each refused command, and which rows survive a cold or a warm boot. Accept runs the commands
 * that must succeed, which a command shows by an empty reply, and "vacm list" serves as the view
 * of the whole state before and after.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/agent.h"

namespace velmora::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class VacmCommands : public ::testing::Test {
 protected:
  void SetUp() override { agent_.Start(); }

  // A refused command replies with a reason or its syntax, so any output at all is a failure,
  // reported with the line that caused it.
  static void Accept(std::initializer_list<const char*> lines) {
    for (const char* line : lines) EXPECT_EQ(Agent::Run(line), "") << line;
  }

  Agent agent_;
};

TEST_F(VacmCommands, ListWhatWasAddedUntilItIsRemoved) {
  // Taken before any row is added, so the final comparison also covers rows that the boot may have
  // left.
  const std::string empty = Agent::Run("vacm list");
  // The groups come first, because an entry is refused when its group does not exist for the
  // model. The mask ffb has its tenth bit clear, which frees the tenth number of the subtree, the
  // 0, so the view covers each column for index 4.
  Accept({"vacm add group staff bob usm", "vacm add group admins alice usm",
          "vacm add entry staff usm authPriv all none all",
          "vacm add entry staff any noAuthNoPriv row none none",
          "vacm add entry admins usm authNoPriv all all all",
          "vacm add view row .1.3.6.1.2.1.2.2.1.0.4 included ffb",
          "vacm add view all 1.3.6.1.4.1.48213.99.5.1.1 excluded",
          "vacm add view all .1.3.6.1.4.1.48213.99.5.10 excluded FF extra"});
  // Rows come out sorted, not in the order of the commands. The view "none" is shown as blank, the
  // short mask ffb is filled up with ones to FFBF, and a mask of only ones is not shown. A subtree
  // gets its leading dot if it had none, and one too long for its column is cut with dots.
  EXPECT_EQ(Agent::Run("vacm list"),
            R"(
                           SecurityToGroup

     GROUP                SEC NAME             SEC MODEL
     -----                --------             ---------
     admins               alice                usm
     staff                bob                  usm

                           ViewTreeFamily

     NAME               SUBTREE                    TYPE        MASK
     ----               -------                    ----        ----
)"
            "     all                .1.3.6.1.4.1.48213.99.5... excluded    \n"
            "     all                .1.3.6.1.4.1.48213.99.5.10 excluded    \n"
            R"(     row                .1.3.6.1.2.1.2.2.1.0.4     included    FFBF

                           AccessTable

     GROUP          MODEL LEVEL         READ VIEW     WRITE VIEW    NOTIFY VIEW
     -----          ----- -----         ---------     ----------    -----------
     admins         usm   authNoPriv    all           all           all
     staff          usm   authPriv      all                         all
)"
            "     staff          any   noAuthNoPriv  row                         \n\n");

  // Removal takes a subtree with or without the leading dot, whichever way it was added. The
  // groups go first, which shows that their entries can still be removed without them.
  Accept({"vacm remove group staff bob usm", "vacm remove group admins alice usm",
          "vacm remove entry staff usm authPriv", "vacm remove entry staff any noAuthNoPriv",
          "vacm remove entry admins usm authNoPriv", "vacm remove view row 1.3.6.1.2.1.2.2.1.0.4",
          "vacm remove view all .1.3.6.1.4.1.48213.99.5.1.1",
          "vacm remove view all .1.3.6.1.4.1.48213.99.5.10"});
  EXPECT_EQ(Agent::Run("vacm list"), empty);
}

TEST_F(VacmCommands, RefuseWithAReasonAndTheSyntaxAndChangeNothing) {
  // One row of each kind, so that the cases below can collide with it or miss it by a single
  // field.
  Accept({"vacm add group g alice usm", "vacm add entry g usm authPriv v v v",
          "vacm add view v .1.3 included"});
  const std::string before = Agent::Run("vacm list");
  // Each command with the start of its reply. An empty reason stands for a command with too few
  // arguments, which gets the syntax alone. Several cases fix what identifies a row: views w w w
  // do not make a new entry, and removing .1.3.6 does not touch the view at .1.3, as a subtree has
  // to match exactly.
  const std::pair<const char*, std::string> cases[] = {
      {"add group g bob", ""},
      {"add group g bob any", "sec model any is invalid\n"},
      {"add group g bob tls", "sec model tls is invalid\n"},
      {"add group g bob v1", "sec model v1 is unsupported\n"},
      {"add group h alice usm", "group mapping already exists for that security model\n"},
      {"remove group g alice tls", "sec model tls is invalid\n"},
      {"remove group h alice usm", "group mapping does not exists for that security model\n"},
      {"remove group g bob usm", "group mapping does not exists for that security model\n"},
      {"remove group g alice any", "group mapping does not exists for that security model\n"},
      {"add entry g usm authPriv v v", ""},
      {"add entry g v1 authPriv v v v", "sec model v1 is unsupported\n"},
      {"add entry g usm high v v v", "sec level high is invalid\n"},
      {"add entry g any authNoPriv v v v",
       "sec level authNoPriv is invalid for model any, use noAuthNoPriv instead\n"},
      {"add entry h usm authPriv v v v", "group h does not exist for model usm\n"},
      {"add entry g usm authPriv w w w", "entry already exists\n"},
      {"remove entry g usm high", "sec level high is invalid\n"},
      {"remove entry g usm authNoPriv", "entry does not exist"},
      {"add view v .1.4", ""},
      {"add view v .1.x included", "subtree contains invalid characters"},
      {"add view v .1.4 Included", "type Included is invalid (try \"included\" or \"excluded\"\n"},
      {"add view v .1.4 included FFFFF", "invalid mask. use hexidecimal numbers - max length 4\n"},
      {"add view v 1.3 excluded", "entry already exists\n"},
      {"remove view v .1.3.6", "entry does not exist\n"},
      {"remove view v .1.x", "entry does not exist\n"},
  };
  for (const auto& [line, reason] : cases) {
    // Ties the reason to the syntax that follows it, so additional text between the two would fail
    // as well.
    EXPECT_THAT(Agent::Run(std::string("vacm ") + line), StartsWith(reason + "\n\tSyntax: vacm"))
        << line;
  }
  // Catches a command that is refused with the right words after it has already changed a table.
  EXPECT_EQ(Agent::Run("vacm list"), before);
  // The log names the security model by number, with 3 for usm, and gives details that the replies
  // leave out.
  for (const char* logged :
       {"[VACM] An entry for <3, alice> in h already exists", "[VACM] Group h does not exist",
        "[VACM] An entry for <3, bob> in g does not exist",
        "[VACM] Unsupported security model 0"}) {
    EXPECT_THAT(agent_.Log(), HasSubstr(logged));
  }
}

TEST_F(VacmCommands, RowsLastOneBootCycleUnlessItsScriptAddsThem) {
  // Written while the agent is running, so it takes effect with the next cold boot and not before.
  agent_.Write("agent.cfg", "vacm add group scripted alice usm\n");
  Accept({"vacm add group typed bob usm"});
  agent_.ColdBoot();
  EXPECT_THAT(Agent::Run("vacm list"), HasSubstr("scripted"));
  EXPECT_THAT(Agent::Run("vacm list"), Not(HasSubstr("typed")));
  // A warm boot does not run the script again, so even the scripted row is gone afterwards.
  agent_.WarmBoot();
  // Makes sure that the listing still works, as an empty reply would also lack the scripted row.
  EXPECT_THAT(Agent::Run("vacm list"), HasSubstr("AccessTable"));
  EXPECT_THAT(Agent::Run("vacm list"), Not(HasSubstr("scripted")));
}

TEST_F(VacmCommands, AModulesNameScriptBringsRowsBackInEveryKindOfCycle) {
  agent_.Write("access.cfg", "vacm add group kept alice usm\n");
  // The name file of the module runs the access script, which ties the row to the loading of the
  // module instead of the boot script.
  agent_.Write("oid/test_objects.oid", "config execute access.cfg\n");
  Agent::Run("subagent load test_objects");
  // Saves the loaded module in the configuration, so that the boots below load it again, and with
  // it the name file and its script.
  Agent::Run("config save");
  agent_.ColdBoot();
  EXPECT_THAT(Agent::Run("vacm list"), HasSubstr("kept"));
  agent_.WarmBoot();
  EXPECT_THAT(Agent::Run("vacm list"), HasSubstr("kept"));
}

}  // namespace
}  // namespace velmora::testing
