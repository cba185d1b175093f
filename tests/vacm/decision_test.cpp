// The tables and the decision, as a module uses them.

#include <atomic>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <velmora/console.h>
#include <velmora/master.h>
#include <velmora/master_agent.h>
#include <velmora/vacm.h>

#include "tests/support/agent.h"

namespace vacm {
namespace {

using snmp::ObjectId;
using snmp::SecModel;
using ::testing::HasSubstr;
using enum snmp::SecLevel;

// Null pointers stay null in the result, so a test can pass a missing security name or context
// name. The struct keeps the bare pointers, and the text passed in must outlive it; string
// literals do.
KW_QUERY_CONTEXT_T Context(const char* name, snmp::SecLevel level = kAuthPriv,
                           const char* context_name = nullptr) {
  KW_QUERY_CONTEXT_T context{};
  context.securityName = const_cast<char*>(name);
  context.contextName = const_cast<char*>(context_name);
  context.securityModel = static_cast<int>(SecModel::kUsm);
  context.securityLevel = static_cast<int>(level);
  return context;
}

// Alice's group has one access row: at least authNoPriv, reads through mib2, no write view, and a
// notify view that has no rows. Bob's group has no access row at all. The configuration is written
// before Start, and each test gets its own agent.
class Decision : public ::testing::Test {
 protected:
  void SetUp() override {
    agent_.Write("agent.cfg",
                 "vacm add group staff alice usm\n"
                 "vacm add group idle bob usm\n"
                 "vacm add entry staff usm authNoPriv mib2 none missing\n"
                 "vacm add view mib2 .1.3.6.1.2.1 included\n"
                 "vacm add view mib2 .1.3.6.1.2.1.1 excluded\n");
    agent_.Start();
  }

  // Lies under the included row of mib2 and outside the excluded one, so a read by staff passes
  // the view.
  const ObjectId if_number_{".1.3.6.1.2.1.2.1.0"};
  velmora::testing::Agent agent_;
};

// The steps run in the order context, group, access row, view, and the first failure gives the
// status. Alice with context "other" fails on the context although her group would pass.
// .1.3.6.1.2.1.1.5.0 matches both rows of mib2, and the longer, excluded one makes it kNotInView,
// while .1.3.6.1.4.1 matches neither and gives kNoSuchView. A null security name skips all of
// this, even for a write; an empty one is looked up and has no group.
TEST_F(Decision, NamesTheFirstStepThatFails) {
  const struct {
    KW_QUERY_CONTEXT_T context;
    VACM_TYPE_T type;
    const char* oid;
    VACM_STATUS_T status;
  } cases[] = {
      {Context(nullptr), kWrite, ".1.3.6.1.4.1", kAccessAllowed},
      {Context("alice"), kRead, ".1.3.6.1.2.1.2.1.0", kAccessAllowed},
      {Context("alice", kAuthNoPriv), kRead, ".1.3.6.1.2.1", kAccessAllowed},
      {Context("alice", kAuthPriv, "other"), kRead, ".1.3.6.1.2.1", kNoSuchContext},
      {Context("carol"), kRead, ".1.3.6.1.2.1", kNoGroupName},
      {Context(""), kRead, ".1.3.6.1.2.1", kNoGroupName},
      {Context("bob"), kRead, ".1.3.6.1.2.1", kNoAccessEntry},
      {Context("alice", kNoAuthNoPriv), kRead, ".1.3.6.1.2.1", kNoAccessEntry},
      {Context("alice"), kWrite, ".1.3.6.1.2.1", kNoSuchView},
      {Context("alice"), kNotify, ".1.3.6.1.2.1", kNoSuchView},
      {Context("alice"), static_cast<VACM_TYPE_T>(3), ".1.3.6.1.2.1", kNoSuchView},
      {Context("alice"), kRead, ".1.3.6.1.4.1", kNoSuchView},
      {Context("alice"), kRead, ".1.3.6.1.2", kNoSuchView},
      {Context("alice"), kRead, ".1.3.6.1.2.1.1.5.0", kNotInView},
  };
  // The loop variable must be a reference, because the failure message derives the case number
  // from its address.
  for (const auto& c : cases) {
    EXPECT_EQ(AccessAllowed(c.context, c.type, ObjectId(c.oid)), c.status) << "case " << &c - cases;
  }
  EXPECT_THAT(agent_.Log(), HasSubstr("[VACM] Could not find a group for tuple <3, carol>"));
  EXPECT_THAT(agent_.Log(), HasSubstr("passed all AccessGroup tests (group staff)"));
  // Bob has a group but no access row, so his group must not show up as having passed.
  EXPECT_THAT(agent_.Log(), ::testing::Not(HasSubstr("(group idle)")));
}

// Each row's read view is its index, so the view name tells which row was chosen. Every request is
// usm with authPriv. A row of any model at authPriv beside a usm row at noAuthNoPriv yields "no
// row": one is better in level, the other in model, and neither in both. For context "abc", an
// exact "abc" beats the prefix "ab", while an exact "a" does not match.
TEST_F(Decision, PrefersTheAccessRowThatIsBestInEveryRespect) {
  struct Row {
    SecModel model;
    snmp::SecLevel level;
    const char* prefix = "";
    VACM_CONTEXT_MATCH_T match = kExact;
  };
  constexpr auto kAny = SecModel::kAny, kUsm = SecModel::kUsm;
  const struct {
    std::vector<Row> rows;
    const char* context;
    const char* chosen;
  } cases[] = {
      {{{kUsm, kNoAuthNoPriv}, {kUsm, kAuthNoPriv}}, nullptr, "1"},
      {{{kUsm, kAuthNoPriv}, {kUsm, kNoAuthNoPriv}}, nullptr, "0"},
      {{{kAny, kNoAuthNoPriv}, {kUsm, kNoAuthNoPriv}}, nullptr, "1"},
      {{{kAny, kAuthPriv}, {kUsm, kNoAuthNoPriv}}, nullptr, "no row"},
      {{{SecModel::kV2c, kAuthPriv}, {kAny, kNoAuthNoPriv}}, nullptr, "1"},
      {{{kUsm, kAuthPriv, "", kPrefix}}, nullptr, "0"},
      {{{kUsm, kAuthPriv, "abc", kPrefix}}, nullptr, "no row"},
      {{{kUsm, kAuthPriv, "ab", kPrefix}, {kUsm, kAuthPriv, "a"}}, "abc", "0"},
      {{{kUsm, kAuthPriv, "ab", kPrefix}, {kUsm, kAuthPriv, "abc"}}, "abc", "1"},
  };
  for (const auto& c : cases) {
    // A new table for each case, or rows of earlier cases would compete for group g.
    AccessGroup table;
    for (size_t i = 0; i < c.rows.size(); ++i) {
      const Row& row = c.rows[i];
      ASSERT_TRUE(table.AddEntry("g", row.prefix, row.model, row.level, row.match,
                                 std::to_string(i), "", ""));
    }
    const AccessEntry* entry = table.GetAccessEntry("g", Context("alice", kAuthPriv, c.context));
    EXPECT_EQ(entry ? entry->readView : "no row", c.chosen) << "case " << &c - cases;
  }
}

// Each mask bit covers one arc, where 0 accepts any value and arcs past the mask must match. FFB0
// frees only the tenth arc, so 7.4 fits 0.4 but 7.5 does not. Mask 00 frees the first eight arcs
// and still compares the ninth to the eleventh.
TEST(ViewRows, TheLongestAndThenTheGreatestMatchingSubtreeDecides) {
  MibViewGroup views;
  const auto add = [&](const char* view, const char* subtree, const char* hex) {
    ObjectId mask;
    // The result goes unchecked because GetMask returns false for the empty text that some rows
    // use.
    MibViewGroup::GetMask(hex, mask);
    ASSERT_TRUE(views.AddView(view, ObjectId(subtree), mask, kIncluded));
  };
  add("row", ".1.3.6.1.2.1.2.2.1.0.4", "FFB0");
  add("short mask", ".1.3.6.1.2.1.2.2.1.0.4", "00");
  add("tie", ".1.3.6.1.2.1.2", "FC");
  // FC frees the seventh arc, so three subtrees of equal length match .1.3.6.1.2.1.2.1, and the
  // greatest decides, even over the literal .2. An arc of 4000000000 exceeds the signed 32-bit
  // range, so a signed comparison would rank it lowest.
  add("tie", ".1.3.6.1.2.1.4000000000", "FC");
  add("tie", ".1.3.6.1.2.1.5", "FC");
  add("tie", ".1.3.6.1.2.1.1.1", "");
  add("tie", "", "");

  const struct {
    const char *view, *oid, *decides;
  } cases[] = {
      {"row", ".1.3.6.1.2.1.2.2.1.7.4", ".1.3.6.1.2.1.2.2.1.0.4"},
      {"row", ".1.3.6.1.2.1.2.2.1.7.5", nullptr},
      {"row", ".1.3.6.1.2.1.2.2.1.7", nullptr},
      {"short mask", ".2.2.2.2.2.2.2.2.1.0.4.9", ".1.3.6.1.2.1.2.2.1.0.4"},
      {"short mask", ".1.3.6.1.2.1.2.2.1.7.4", nullptr},
      {"tie", ".1.3.6.1.2.1.2.1", ".1.3.6.1.2.1.4000000000"},
      {"tie", ".1.3.6.1.2.1.1.1.0", ".1.3.6.1.2.1.1.1"},
      {"tie", ".2.5", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.view) + " " + c.oid);
    const MibViewEntry* entry = nullptr;
    ASSERT_EQ(views.GetView(entry, c.view, ObjectId(c.oid)), c.decides != nullptr);
    // Compares addresses: the view must return the very row that Find knows, and leave the pointer
    // null when nothing matches.
    EXPECT_EQ(entry, c.decides ? views.Find(c.view, ObjectId(c.decides)) : nullptr);
  }
}

// Bits missing from the last octet count as ones. "8" therefore becomes 1000 1111, and 0001 01 is
// completed to 0001 0111, printed as 17. An empty mask gives false and clears the text.
TEST(ViewRows, MasksConvertBothWays) {
  ObjectId mask;
  std::string text;
  EXPECT_TRUE(MibViewGroup::GetMask("ffB0", mask));
  EXPECT_EQ(mask, ObjectId({1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0}));
  EXPECT_TRUE(MibViewGroup::GetMaskStr(mask, text));
  EXPECT_EQ(text, "FFB0");
  EXPECT_TRUE(MibViewGroup::GetMask("8", mask));
  EXPECT_EQ(mask, ObjectId({1, 0, 0, 0, 1, 1, 1, 1}));
  EXPECT_TRUE(MibViewGroup::GetMaskStr({0, 0, 0, 1, 0, 1}, text));
  EXPECT_EQ(text, "17");
  EXPECT_FALSE(MibViewGroup::GetMaskStr({}, text));
  EXPECT_EQ(text, "");
  for (const char* bad : {"", "FFFFF", "0x1", "G"}) EXPECT_FALSE(MibViewGroup::GetMask(bad, mask));
}

TEST_F(Decision, ModulesSeeAndChangeTheTablesOfTheCommands) {
  // Stays locked to the end of the test, which works directly on the tables and on row pointers
  // taken from them. AccessAllowed is also called under it.
  const velmora::MibLock lock;
  SecurityGroup& groups = *VACMGetSecurityGroup();
  EXPECT_FALSE(groups.AddTuple("staff", "aaron", SecModel::kV2c));
  EXPECT_FALSE(groups.AddTuple("staff", "aaron", static_cast<SecModel>(7)));
  EXPECT_THAT(agent_.Log(), HasSubstr("[VACM] Unsupported security model 2"));
  EXPECT_THAT(agent_.Log(), HasSubstr("[VACM] Unknown security model 7"));

  EXPECT_TRUE(groups.AddTuple("staff", "aaron", SecModel::kUsm));
  EXPECT_EQ(AccessAllowed(Context("aaron"), kRead, if_number_), kAccessAllowed);
  std::string name;
  // Staff now holds alice and aaron; the name that sorts first is returned, not the one added
  // first.
  EXPECT_TRUE(groups.FindGroup("staff", SecModel::kAny, &name));
  EXPECT_EQ(name, "aaron");
  EXPECT_TRUE(groups.GroupName(name, SecModel::kUsm, "bob"));
  EXPECT_EQ(name, "idle");
  const SecurityGroup::Map *v1, *v2c, *usm;
  EXPECT_TRUE(groups.GetData(v1, v2c, usm));
  // The refused v2c tuple left no map behind, and the usm map holds alice, bob and aaron.
  EXPECT_TRUE(v1 == nullptr && v2c == nullptr && usm->size() == 3);

  std::list<const AccessEntry*> access;
  ASSERT_TRUE(VACMGetAccessGroup()->AllEntries(access));
  // The word "none" in the configuration is stored as an empty view name.
  EXPECT_EQ(access.front()->writeView, "");
  std::list<const MibViewEntry*> views;
  ASSERT_TRUE(VACMGetMibViewGroup()->AllEntries(views));
  EXPECT_EQ(views.back()->type, kExcluded);
}

// With DisableVACM on, a request at authNoPriv passes whatever its context or type. At
// noAuthNoPriv the user decides: guest has no password and may write, while alice has one, so a
// read in her name is refused and only kNotify passes. Once she is removed, the unknown name is
// refused too.
TEST_F(Decision, WithoutViewsOnlyUnauthenticatedRequestsAreStillJudged) {
  agent_.Run("user add alice MD5 alice-password");
  agent_.Run("user add guest");
  ASSERT_TRUE(KWSetIniVar("DisableVACM", "yes"));
  const auto allowed = [&](const KW_QUERY_CONTEXT_T& context, VACM_TYPE_T type) {
    return AccessAllowed(context, type, if_number_) == kAccessAllowed;
  };
  EXPECT_TRUE(allowed(Context("alice", kAuthNoPriv, "other"), kWrite));
  EXPECT_TRUE(allowed(Context("guest", kNoAuthNoPriv), kWrite));
  EXPECT_TRUE(allowed(Context("alice", kNoAuthNoPriv), kNotify));
  EXPECT_FALSE(allowed(Context("alice", kNoAuthNoPriv), kRead));
  agent_.Run("user remove alice");
  EXPECT_FALSE(allowed(Context("alice", kNoAuthNoPriv), kWrite));

  ASSERT_TRUE(KWSetIniVar("DisableVACM", "no"));
  // With views back on, guest is refused for belonging to no group.
  EXPECT_FALSE(allowed(Context("guest", kNoAuthNoPriv), kWrite));
}

TEST_F(Decision, NeedsNoMibLockWhileCommandsChangeTheTables) {
  std::atomic<bool> done = false;
  std::atomic<int> decisions = 0;
  std::thread sender([&] {
    for (; !done; ++decisions) {
      // The object is under the excluded row, and every state between two commands refuses it as
      // well, though with different statuses. That is why the check is only for "not allowed".
      EXPECT_NE(AccessAllowed(Context("alice"), kRead, ObjectId(".1.3.6.1.2.1.1.5.0")),
                kAccessAllowed);
    }
  });
  {
    const velmora::MibLock lock;
    // The lock is held through all rounds. If a decision needed it, the count would never reach
    // 200 and the loop would not end.
    for (int round = 0; round < 200 || decisions < 200; ++round) {
      for (const char* line :
           {"vacm remove view mib2 .1.3.6.1.2.1", "vacm add view mib2 .1.3.6.1.2.1 included",
            "vacm remove entry staff usm authNoPriv",
            "vacm add entry staff usm authNoPriv mib2 none none",
            "vacm remove group staff alice usm", "vacm add group staff alice usm"}) {
        KWConsoleExecute(line);
      }
    }
  }
  // Must precede the join, as the sender loops until it sees this.
  done = true;
  sender.join();
  // The row that the rounds put back has no notify view.
  const velmora::MibLock lock;
  EXPECT_EQ(VACMGetAccessGroup()->GetAccessEntry("staff", Context("alice"))->notifyView, "");
}

}  // namespace
}  // namespace vacm
