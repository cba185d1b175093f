// The `community` and `module` commands, and the lines that they are saved as.

#include <deque>

#include <gmock/gmock.h>

#include <velmora/console.h>

#include "tests/support/agent.h"
#include "tests/support/scripted_object.h"

namespace velmora::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class Communities : public ::testing::Test {
 protected:
  void SetUp() override { agent_.Start(); }

  int AddModule(const char* name) {
    return modules_.emplace_back("1.3." + std::to_string(modules_.size())).Register(name);
  }

  std::string Saved() const {
    Agent::Run("config save");
    return agent_.Read("agent.cfg");
  }

  /// Without the ids and their padding, which differ from cycle to cycle.
  static std::string Listing() {
    std::string listing = Agent::Run("community list");
    std::erase_if(listing, [](char c) { return c == ' ' || (c >= '0' && c <= '9'); });
    return listing;
  }

  Agent agent_;
  std::deque<ScriptedObject> modules_;
};

TEST_F(Communities, AreChangedAndListed) {
  Agent::Run("community set default public");
  ASSERT_EQ(AddModule("first"), 1);
  ASSERT_EQ(AddModule("1"), 2);
  const std::pair<const char*, const char*> dialogue[] = {
      {"community add first public rw", "Community \"public\" added to first\n"},
      {"community add first public ro", "Community \"public\" added to first\n"},
      {"community set 1 \"by name\" rc", "Community \"by name\" set for 1\n"},
      {"community set 2 \"by name\" typo", "Community \"by name\" set for 1\n"},
      {"community set 7 x", "Module not found\n"},
      {"community set all x",
       "Community \"x\" set for default\nCommunity \"x\" set for first\n"
       "Community \"x\" set for 1\n"},
      {"community remove -1 x RO", "default: removed\n"},
      {"community remove all x", "default: ignored\nfirst: removed\n1: removed\n"},
      {"community list nothing", "Cannot find module\n"},
      {"community list",
       "\n\tID   MODULE                   COMMUNITY           ACCESS"
       "\n\t--   ------                   ---------           -----\n"
       "\t-1   default                  public              (RO)\n\n"
       "\t1    first                    public              (RW)\n\n"
       "\t2    1                        public              (RO)\n"
       "\t                              by name             (NOACCESS)\n\n"},
      {"module list",
       "\n\tINDEX   MODULE NAME\n\t-----   -----------\n"
       "\t-1      default\n\t1       first\n\t2       1\n\n"}};
  for (const auto& [line, answer] : dialogue) EXPECT_EQ(Agent::Run(line), answer) << line;
  EXPECT_THAT(Agent::Run("community set first"), HasSubstr("community set {<module>"));
}

TEST_F(Communities, AreOnlyRaisedByModules) {
  Agent::Run("community set default shared rw");
  AddModule("first");
  EXPECT_EQ(KWAddInferiorCommunity("shared", KW_MIBACCESS_RWRITE, "all"), 0);
  EXPECT_EQ(KWAddInferiorCommunity("shared", KW_MIBACCESS_RCREATE, "1"), 0);
  EXPECT_EQ(KWAddInferiorCommunity("shared", KW_MIBACCESS_RCREATE, "first"), 1);
  EXPECT_EQ(KWAddInferiorCommunity("new", KW_MIBACCESS_RONLY, "all"), 1);
  AddModule("later");
  EXPECT_THAT(Agent::Run("community list first"), HasSubstr("shared              (RC)"));
  EXPECT_THAT(Agent::Run("community list later"), HasSubstr("new                 (RO)"));
}

TEST_F(Communities, AreSavedAsDifferencesFromTheTemplate) {
  Agent::Run("community set default public");
  AddModule("same");
  AddModule("other");
  Agent::Run("community set other private rw");
  Agent::Run("community remove other public");
  const std::string script = Saved();
  EXPECT_THAT(script, HasSubstr("# Default Community Assignment(s)\n"
                                "community set default \"public\" RO\n\n"));
  EXPECT_THAT(script, HasSubstr("# Specific Community Assignments\n"
                                "community set other \"private\" RW\n"
                                "community remove other \"public\" RO\n\n\n"));
}

TEST_F(Communities, ReplayWhateverTheirNamesHold) {
  const std::vector<const char*> names = {"two words",   "\"quoted\"",     "$HOME", "#hash",
                                          "back\\slash", "line\ncoldboot", "",      "?",
                                          "-1",          "tab\there",      "all"};
  KWAddInferiorCommunity("public", KW_MIBACCESS_RONLY, "default");
  for (const char* name : names) {
    const std::string id = std::to_string(AddModule(name));
    if (name == names.back()) {
      Agent::Run("community set " + id + " mine rc");
    } else {
      KWAddInferiorCommunity(name, KW_MIBACCESS_RWRITE, name);
    }
  }
  const std::string before = Listing();
  const std::string script = Saved();

  // The modules are this program's, so it takes the place of the lines that load them.
  const size_t specific = script.find("# Specific Community Assignments");
  agent_.Write("agent.cfg", script.substr(0, specific));
  agent_.Write("specific.cfg", script.substr(specific));
  agent_.ColdBoot();
  for (const char* name : names) AddModule(name);
  ASSERT_NE(Listing(), before);
  Agent::Run("config execute specific.cfg");
  EXPECT_EQ(Listing(), before);
}

TEST_F(Communities, OfAShadowedModuleAreNotSavedForItsNamesake) {
  const int earlier = AddModule("twin");
  AddModule("twin");
  Agent::Run("community set " + std::to_string(earlier) + " private rw");
  EXPECT_THAT(Saved(), Not(HasSubstr("private")));
  EXPECT_THAT(agent_.Log(), HasSubstr("not saved: its name is not unique"));
}

}  // namespace
}  // namespace velmora::testing
