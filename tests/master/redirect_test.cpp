// Redirects of init.cfg that name a file which the agent keeps for another purpose, with the
// example configuration and SNMPv3 users in it.

#include <unistd.h>

#include <map>
#include <string>

#include <velmora/master.h>

#include "tests/master/fixture.h"

namespace velmora::testing {
namespace {

// Takes an agent through one redirect per Case and checks that the file it names keeps its
// content. The test plants the redirect, either in init.cfg before the start or over the console
// afterwards, then compares the files after a save, a cold restart and a stop. SetUp prepares the
// directory, the test body fills kept_ and state_ with the expected contents, and
// ExpectNothingLost compares against them, so both must be filled before its first call. A last
// start shows that the users and the contact still load.
struct Case {
  const char* name;
  const char* line;     // as it stands in init.cfg, or as `set inivar` takes it
  bool by_hand;         // in init.cfg before the start, or set from the console after it
  bool users_first;     // whether users are added in a run before, or only after the line is met
  // Null in the by-hand cases, where no `set inivar` carries the redirect; the test reads it only
  // in its !by_hand branch.
  const char* console;  // what `set inivar` prints after "Cannot set ..." and the file's name
  const char* logged;   // once, in the log of the run
};

// Lets gtest print a failing parameter by its name instead of dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

class Redirect : public MasterTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    agent_.CopyExample();
    agent_.Append("agent.cfg", "community set system private RW\n");
    agent_.Write("script.sh", "#!/bin/sh\nLEVEL=3\nexec true\n");
  }

  // Goes through the console, so the agent has to be running. The end of the test looks for these
  // two names again.
  static void AddUsers() {
    Console("user add alice sha hunter2hunter2");
    Console("user add bob md5 12345678");
  }

  // After each step every file is as it was, and after a cycle has ended its state is saved.
  void ExpectNothingLost(const char* step, bool state_saved) {
    SCOPED_TRACE(step);
    for (const auto& [file, content] : kept_) EXPECT_EQ(agent_.Read(file), content) << file;
    if (state_saved) {
      EXPECT_THAT(agent_.Read("agent.state"), HasSubstr("6b 65 70 74"));  // "kept"
    } else {
      // Until a cycle has ended, agent.state must still equal the snapshot taken just after the
      // contact was set.
      EXPECT_EQ(agent_.Read("agent.state"), state_);
    }
    if (GetParam().by_hand) {
      // Compares the raw parameter, in which DIR has not been replaced; that works because no
      // by-hand case uses DIR.
      EXPECT_THAT(agent_.Read("init.cfg"), HasSubstr(std::string(GetParam().line) + "\n"));
    }
  }

  Agent agent_;
  // File name to the content it must have at every step; .users and .keys join last, once the
  // users exist.
  std::map<std::string, std::string> kept_;
  std::string state_;
};

TEST_P(Redirect, LosesNothingOfAFileThatTheAgentKeepsForAnotherPurpose) {
  const Case& c = GetParam();
  if (c.users_first) {
    agent_.Start();
    AddUsers();
    agent_.Stop();
    // A hard link needs an existing target, so this comes after a run that has added users. The
    // symbolic link below may dangle until .users is made.
    ASSERT_EQ(link(agent_.Path(".keys").c_str(), agent_.Path("keys.copy").c_str()), 0);
  }
  ASSERT_EQ(symlink(".users", agent_.Path("users.link").c_str()), 0);
  std::string line = c.line;
  // Replaces the three letters and keeps the slash, so K__file=DIR/.keys becomes K__file=, the
  // agent's directory, then /.keys.
  if (const size_t at = line.find("DIR/"); at != line.npos) line.replace(at, 3, agent_.Path());
  const std::string key = line.substr(0, line.find('='));
  const std::string file = line.substr(line.find('=') + 1);

  // A name that only a writer of the agent's own would make holds a setting of the user's.
  if (file.ends_with(".tmp") || file.ends_with(".bak")) {
    // Six is the length of "__file": K__file gives the line K=precious, a value for the very key
    // that is redirected here.
    agent_.Write(file, key.substr(0, key.size() - 6) + "=precious\n");
    kept_[file] = agent_.Read(file);
  }
  for (const char* name :
       {"agent.cfg", "oid/master.oid", "oid/system.oid", "pdir.cfg", "pdesc.cfg", "script.sh"}) {
    kept_[name] = agent_.Read(name);
  }
  if (c.by_hand) agent_.Append("init.cfg", line + "\n");
  agent_.Start();
  if (!c.by_hand) {
    // For S__file=agent.state this expects "Creating new variable 'S__file'", then "Cannot set
    // S__file to 'agent.state'", then "agent.state is the state script, which holds no settings".
    EXPECT_EQ(Console("set inivar " + line), "Creating new variable '" + key + "'\nCannot set " +
                                                 key + " to '" + file + "'\n" + file + c.console +
                                                 "\n");
  }
  if (!c.users_first) AddUsers();
  ASSERT_TRUE(SetContact(agent_, "kept"));
  // Adding users changes these two files, so their snapshot has to wait until AddUsers has run in
  // either order.
  for (const char* name : {".users", ".keys"}) kept_[name] = agent_.Read(name);
  state_ = agent_.Read("agent.state");
  // Holds for the ShellScript case alone: a file that is not written is still read for its
  // settings.
  if (c.by_hand && key == "X__file") {
    const char* level = nullptr;
    EXPECT_TRUE(KWGetIniString("LEVEL", &level) && level == std::string("3"));
  }

  Console("set inivar Saved=1");
  ExpectNothingLost("a save", false);
  agent_.ColdBoot();
  ExpectNothingLost("a cold restart", true);
  agent_.Stop();
  ExpectNothingLost("a stop", true);

  // The log already covers a cold restart, and the message must still stand there once. The count
  // is taken before the last start, which might add to the log.
  EXPECT_EQ(Count(agent_.Log(), c.logged), 1) << agent_.Log();
  agent_.Start();
  const std::string users = Console("user list");
  EXPECT_THAT(users, HasSubstr("alice"));
  EXPECT_THAT(users, HasSubstr("bob"));
  EXPECT_EQ(Contact(agent_), "\"kept\"\n");
}

// The name of a Case becomes the suffix of its test, so names must be unique and hold nothing but
// letters, digits and underscores. KeyFileByAbsolutePath matches just the tail of its log line,
// since the directory in it is not known here.
INSTANTIATE_TEST_SUITE_P(
    Files, Redirect,
    ::testing::Values(
        Case{"ConfigurationScript", "AgentCfg__file=agent.cfg", true, false, nullptr,
             "AgentCfg__file names \"agent.cfg\", which is the configuration script: it is "
             "neither read nor written as settings"},
        Case{"ShellScript", "X__file=script.sh", true, false, nullptr,
             "\"script.sh\" is never written, since line 3 holds no setting; a change to its "
             "settings is saved in init.cfg"},
        Case{"StateScript", "S__file=agent.state", false, false,
             " is the state script, which holds no settings",
             "Cannot redirect S to \"agent.state\", which is the state script"},
        Case{"UserFile", "W__file=.users", false, true,
             " is the user file, which holds no settings",
             "Cannot redirect W to \".users\", which is the user file"},
        Case{"UserFileByHand", "W__file=./.users", true, false, nullptr,
             "W__file names \"./.users\", which is the user file"},
        Case{"UserFileByLink", "W__file=users.link", false, true,
             " is the user file, which holds no settings",
             "Cannot redirect W to \"users.link\", which is the user file"},
        Case{"KeyFile", "K__file=.keys", false, false, " is the key file, which holds no settings",
             "Cannot redirect K to \".keys\", which is the key file"},
        Case{"KeyFileByAbsolutePath", "K__file=DIR/.keys", false, true,
             " is the key file, which holds no settings", "\", which is the key file"},
        Case{"KeyFileByHardLink", "K__file=keys.copy", false, true,
             " is the key file, which holds no settings",
             "Cannot redirect K to \"keys.copy\", which is the key file"},
        Case{"ObjectNames", "O__file=oid/master.oid", false, false,
             " is a script that names objects, which holds no settings",
             "Cannot redirect O to \"oid/master.oid\", which is a script that names objects"},
        Case{"ObjectNamesByHand", "O__file=oid/../oid/system.oid", true, false, nullptr,
             "O__file names \"oid/../oid/system.oid\", which is a script that names objects"},
        Case{"TemporaryOfTheSettings", "K__file=init.cfg.tmp", true, false, nullptr,
             "K__file names \"init.cfg.tmp\", which is the name of a temporary: it is neither "
             "read nor written as settings"},
        Case{"TemporaryOfAScript", "K__file=agent.cfg.tmp", false, false,
             " is the name of a temporary, which holds no settings",
             "Cannot redirect K to \"agent.cfg.tmp\", which is the name of a temporary"},
        Case{"BackupOfAScript", "K__file=site.cfg.bak", true, false, nullptr,
             "K__file names \"site.cfg.bak\", which is the name of a backup"},
        Case{"TemporaryOfTheUserFile", "K__file=.users.tmp", false, true,
             " is the name of a temporary, which holds no settings",
             "Cannot redirect K to \".users.tmp\", which is the name of a temporary"},
        Case{"RecordOfASave", "K__file=.commit", false, false,
             " is the record of a save, which holds no settings",
             "Cannot redirect K to \".commit\", which is the record of a save"}),
    [](const ::testing::TestParamInfo<Case>& test) { return test.param.name; });

}  // namespace
}  // namespace velmora::testing
