// What the command-line managers get to see under a view.

#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <velmora/master.h>

#include "tests/support/agent.h"

namespace velmora::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Names = std::vector<std::string>;

const std::string kRoot = ".1.3.6.1.4.1.48213.99.5";
// The options begin with a space because they are appended directly to a tool's name. The
// passwords repeat those that SetUp configures for alice.
const std::string kAlice = " -v3 -u alice -l authPriv -a SHA -A auth-secret -x DES -X priv-secret";
const std::string kAliceByNameOnly = " -v3 -u alice -l noAuthNoPriv";

/// The instances of the test module whose values a manager printed, without the root.
Names Instances(const Outcome& outcome) {
  Names names;
  std::istringstream lines(outcome.output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(kRoot) || line.find("No more variables") != line.npos) continue;
    names.push_back(line.substr(kRoot.size(), line.find(' ') - kRoot.size()));
  }
  return names;
}

class Views : public ::testing::Test {
 protected:
  // The access row names the views read and write, but neither has rows yet. Until a test adds
  // some, even alice at authPriv is refused.
  void SetUp() override {
    agent_.Write("agent.cfg",
                 "subagent load test_objects\n"
                 "user add alice SHA auth-secret DES priv-secret\n"
                 "vacm add group staff alice usm\n"
                 "vacm add entry staff usm authPriv read write none\n");
    agent_.Start();
  }

  // The row text follows the root directly: ".2.1.2 included" names a subtree below it, and "
  // included", with its space, the root itself. A failed assertion leaves only this helper, and
  // the calling test goes on.
  static void AddView(const std::string& view, const std::string& row) {
    ASSERT_EQ(Agent::Run("vacm add view " + view + " " + kRoot + row), "");
  }

  // Checks the same result through single steps and through bulk requests. With 2 repetitions a
  // walk over three rows has to resume in the middle, and with 50 one request runs past the end of
  // the view.
  void ExpectWalksShow(const std::string& start, const Names& expected) {
    for (const std::string tool : {"snmpwalk", "snmpbulkwalk -Cr2", "snmpbulkwalk -Cr50"}) {
      SCOPED_TRACE(tool);
      const Outcome walk = agent_.Snmp(tool + kAlice, {kRoot + start});
      EXPECT_EQ(walk.status, 0) << walk.errors;
      EXPECT_EQ(Instances(walk), expected);
    }
  }

  Outcome SetText(const std::string& security, const std::string& text) {
    return agent_.Snmp("snmpset" + security, {kRoot + ".1.2.0", "s", text});
  }

  Agent agent_;
};

TEST_F(Views, NothingLiesBeyondAnIncludedSubtree) {
  AddView("read", ".2.1.2 included");
  const Names column = {".2.1.2.1", ".2.1.2.2", ".2.1.2.3"};
  ExpectWalksShow(".2.1.2", column);
  // A walk hides what follows its subtree; these two print whatever comes.
  EXPECT_EQ(Instances(agent_.Snmp("snmpbulkget -Cr50" + kAlice, {kRoot + ".2.1.2"})), column);
  EXPECT_THAT(agent_.Snmp("snmpgetnext" + kAlice, {kRoot + ".2.1.2.3"}).output,
              ::testing::StartsWith(kRoot + ".2.1.2.3 = No more variables"));
}

TEST_F(Views, WalksPassOverExcludedSubtrees) {
  for (const char* row : {" included", ".1 excluded", ".1.2 included", ".2.1.3 excluded",
                          ".2.1.4 excluded", ".2.1.2.2 excluded"}) {
    AddView("read", row);
  }
  ExpectWalksShow("", {".1.2.0", ".2.1.2.1", ".2.1.2.3", ".3.1.0"});

  // Without -Cf, snmpget would drop the refused object and ask again for the rest, hiding the
  // error. One object outside the view fails the whole request.
  const Outcome get = agent_.Snmp("snmpget -Cf" + kAlice, {kRoot + ".1.2.0", kRoot + ".2.1.2.2"});
  EXPECT_THAT(get.errors, HasSubstr("authorizationError"));
  EXPECT_THAT(get.errors, HasSubstr("Failed object: " + kRoot + ".2.1.2.2"));
}

TEST_F(Views, AMaskPicksOneRowOfEveryColumn) {
  // The column is the twelfth arc.
  AddView("read", ".2.1.0.2 included FFEF");
  EXPECT_EQ(Instances(agent_.Snmp("snmpbulkget -Cr50" + kAlice, {kRoot + ".2.1.1.2"})),
            Names({".2.1.2.2", ".2.1.3.2", ".2.1.4.2"}));

  ASSERT_EQ(Agent::Run("vacm remove view read " + kRoot + ".2.1.0.2"), "");
  AddView("read", ".2 included");
  // The thirteen arcs of this row outrank the ten of the included one, so row 2 disappears from
  // every column.
  AddView("read", ".2.1.0.2 excluded FFEF");
  ExpectWalksShow(".2", {".2.1.2.1", ".2.1.2.3", ".2.1.3.1", ".2.1.3.3", ".2.1.4.1", ".2.1.4.3"});
}

TEST_F(Views, ASetNeedsTheLevelAndEveryObjectInTheWriteView) {
  AddView("read", " included");
  AddView("write", ".1.2 included");
  EXPECT_EQ(SetText(kAlice, "allowed").status, 0);

  // In turn: no authentication, no privacy where the access row asks for authPriv, and a second
  // object, .1.1.0, that the write view lacks.
  const Outcome refused[] = {
      SetText(kAliceByNameOnly, "refused"),
      SetText(" -v3 -u alice -l authNoPriv -a SHA -A auth-secret", "refused"),
      agent_.Snmp("snmpset" + kAlice,
                  {kRoot + ".1.2.0", "s", "refused", kRoot + ".1.1.0", "i", "1"}),
  };
  for (const Outcome& set : refused) EXPECT_THAT(set.errors, HasSubstr("authorizationError"));
  // The third set also named this writable object, so the old value shows that a refused set
  // changes nothing.
  EXPECT_THAT(agent_.Snmp("snmpget" + kAlice, {kRoot + ".1.2.0"}).output, HasSubstr("allowed"));
}

TEST_F(Views, AnotherContextGetsNoAnswer) {
  AddView("read", " included");
  // The read view covers the object, so the context alone is what makes the agent stay silent.
  EXPECT_THAT(agent_.Snmp("snmpget -t 1 -n other" + kAlice, {kRoot + ".1.2.0"}).errors,
              HasSubstr("Timeout"));
}

TEST_F(Views, DisableVacmSwitchesOffViewsButNotPasswords) {
  // The write view has no rows, which shows that the next set succeeds through the switch alone.
  EXPECT_THAT(SetText(kAlice, "no view yet").errors, HasSubstr("authorizationError"));
  ASSERT_TRUE(KWSetIniVar("DisableVACM", "true"));
  EXPECT_EQ(SetText(kAlice, "mine").status, 0);

  EXPECT_THAT(SetText(kAliceByNameOnly, "forged").errors, HasSubstr("authorizationError"));
  const Outcome get = agent_.Snmp("snmpget" + kAliceByNameOnly, {kRoot + ".1.2.0"});
  EXPECT_THAT(get.errors, HasSubstr("authorizationError"));
  EXPECT_THAT(get.output, Not(HasSubstr("mine")));
  // The value is read back with the password to show that the forged set did not get through.
  EXPECT_THAT(agent_.Snmp("snmpget" + kAlice, {kRoot + ".1.2.0"}).output, HasSubstr("mine"));
}

}  // namespace
}  // namespace velmora::testing
