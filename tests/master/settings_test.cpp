/*
 * Tests how the agent reads, keeps and saves its settings, above all that identity, boots counter
 * and values survive failed or interrupted saves. Tests of reading alone mostly use Read(), which
 * makes an agent object without starting it; the others go through Start and Stop, with a console
 * in between. The rename() defined here stands in for the C library's throughout the test program
 * and obeys two switches, kill_at_rename and renames_fail. A test that sets a switch must clear it
 * again, since both outlive the test.
 */
#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

#include "tests/master/fixture.h"
#include "tests/support/faults.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A kill of the agent in the middle of a save, which leaves the files as they are at one rename.
struct Kill {
  // Renames to let through before the copy is taken; -1 means off. With 2, the first two calls
  // count down to 0 and the third copies the directory before it renames anything, so the copy
  // shows the state after exactly two renames.
  std::atomic<int> renames_before{-1};
  std::string directory;  // to keep aside at that instant
  std::string aside;
} kill_at_rename;

// While set, every save fails where it would put a file in place, as on a full disk.
std::atomic<bool> renames_fail{false};

}  // namespace
}  // namespace velmora::testing

// C linkage and default visibility export this under the plain name, so that calls to rename from
// the agent's code can bind to it. With both switches off it merely passes the call on.
extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to) {
  auto& kill = velmora::testing::kill_at_rename;
  if (kill.renames_before.load() == 0) {
    std::filesystem::copy(
        kill.directory, kill.aside,
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    // Disarms itself, so one arming yields one copy; a second copy would run into the files of the
    // first.
    kill.renames_before = -1;
  } else if (kill.renames_before.load() > 0) {
    --kill.renames_before;
  }
  if (velmora::testing::renames_fail) {
    // Fails before anything is moved, so both files stay as they were, as with a real failed
    // rename.
    errno = ENOSPC;
    return -1;
  }
  // Does what rename does for paths relative to the working directory. Calling rename here would
  // call this function again without end.
  return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

namespace velmora::testing {
namespace {

// Copies the octets by length, not as a C string, because an engine ID has a zero octet in second
// place.
std::string IdFrom(int (*get)(const unsigned char**)) {
  const unsigned char* id = nullptr;
  const int length = get(&id);
  return {id, id + length};
}

class Settings : public MasterTest {
 protected:
  /// A new agent object that has read these lines.
  bool Read(const std::string& lines) {
    // Any running agent is stopped before init.cfg is replaced, so that its last save cannot
    // overwrite the new lines.
    agent_.Stop();
    agent_.Write("init.cfg", "DefaultAddress=127.0.0.1\n" + lines + "\n");
    agent_.Create();
    // Zero stands for no port from the host, which makes ReadCfg judge the UdpPort key.
    master->SetServicePort(0);
    return master->ReadCfg();
  }
};

TEST_F(Settings, ThePortIsCheckedUnlessTheHostGaveOne) {
  for (const char* port : {"1", "65534", "1161 or so", "-1"}) {
    EXPECT_TRUE(Read("UdpPort="s + port)) << port;
    EXPECT_EQ(master->IsSnmpDisabled(), port[0] == '-');
  }
  // The last value is 2^32 + 161: cut to 32 bits it would pass as port 161. The accepted range is
  // 1 to 65534, with -1 to switch SNMP off, and trailing words after a number are tolerated.
  for (const char* port : {"0", "65535", "-2", "none", "4294967457"}) {
    EXPECT_FALSE(Read("UdpPort="s + port)) << port;
  }
  EXPECT_EQ(Count(agent_.Log(), "Missing or invalid UDP port"), 5);
  // The file still holds the last bad port, yet the read succeeds now that the host names one.
  master->SetServicePort(agent_.Port());
  EXPECT_TRUE(master->ReadCfg());
}

TEST_F(Settings, IndexAccessAndVersionsFollowTheirKeys) {
  Read("");
  EXPECT_EQ(master->GetForcedIndexAccess(), KW_MIBACCESS_NOACCESS);
  Read("ForceIndexesReadable=true");
  EXPECT_EQ(master->GetForcedIndexAccess(), KW_MIBACCESS_RONLY);
  // An explicit false differs from an absent key: absent gives no access, false gives the INDEX
  // level.
  Read("ForceIndexesReadable=false\nDisableV1=true\nDisableV2=false\nDisableV3=true");
  EXPECT_EQ(master->GetForcedIndexAccess(), KW_MIBACCESS_INDEX);
  for (unsigned version = 0; version < 5; ++version) {
    // These are the numbers in SNMP messages, where 0 is v1, 1 is v2c and 3 is v3. So 0 and 3 are
    // refused by their keys, 4 is refused as unknown, and 1 and 2 pass.
    EXPECT_EQ(master->AllowVersion(version), version == 1 || version == 2) << version;
  }
}

TEST_F(Settings, TheConfigurationDirectoryLiesUnderTheRoot) {
  agent_.Create();
  EXPECT_FALSE(master->SetConfigDir("missing"));
  EXPECT_TRUE(master->SetConfigDir("../config/oid"));
  // The directory is joined to the root as given, with the ".." left in it.
  EXPECT_EQ(KWGetConfigDir(), agent_.RootDir() + "/../config/oid");
  EXPECT_THAT(agent_.Log(), HasSubstr("/root/missing) does not exist"));
  EXPECT_THAT(agent_.Log(), HasSubstr("[MASTER] Cannot read " + agent_.RootDir()));
}

TEST_F(Settings, TheLogFollowsItsKeysEvenWhenItWasOpenBefore) {
  agent_.Append("init.cfg", "LogFile=other.log\n");
  agent_.Create();
  master->SetRootUser(false);
  master->ReadCfg();
  // What is logged before the settings are read stays in the first log; the line about reading
  // init.cfg must already be in the new one.
  EXPECT_THAT(agent_.Log(), HasSubstr("Running as non root"));
  EXPECT_THAT(agent_.Log("other.log"), HasSubstr("[MASTER] Reading init.cfg"));
}

TEST_F(Settings, TheEngineIdIsMadeOnceAndKept) {
  agent_.Start();
  const std::string id = IdFrom(KWGetEngineId);
  // Five fixed octets and then the agent ID of 16 make the 21 below. The s suffix matters: as a
  // plain C string the prefix would end at its zero octet.
  EXPECT_EQ(id, "\x80\x00\xBC\x55\x05"s + IdFrom(KWGetAgentId));
  EXPECT_EQ(id.size(), 21u);
  agent_.Stop();
  agent_.Start();
  EXPECT_EQ(IdFrom(KWGetEngineId), id);
  EXPECT_EQ(KWGetEngineBoots(), 2);
  EXPECT_THAT(agent_.Log(), Not(HasSubstr("unexpected length")));
}

TEST_F(Settings, AnAgentIdOfAnotherLengthIsRepeatedOrCut) {
  const struct {
    const char* hex;
    // The ID is brought to 16 octets: ten digits start over with 012345, "abc" runs five times
    // plus one "a", and the 17 octets lose their last, "g".
    const char* octets;
  } cases[] = {{"30 31 32 33 34 35 36 37 38 39", "0123456789012345"},
               {"61 62 63", "abcabcabcabcabca"},
               {"30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 67", "0123456789abcdef"}};
  for (const auto& c : cases) {
    // Lines pile up in init.cfg from round to round, and the latest one has to win.
    agent_.Append("init.cfg", "AgentIdUniqueId="s + c.hex + "\n");
    agent_.Start();
    EXPECT_EQ(IdFrom(KWGetEngineId).substr(5), c.octets);
    agent_.Stop();
  }
  EXPECT_THAT(agent_.Log(), HasSubstr("agentId has unexpected length 10"));
}

TEST_F(Settings, TheBootsCounterContinuesAndLatches) {
  // The old counter file counts only while init.cfg has no EngineBoots: 41 there gives 42 in the
  // first case.
  agent_.Write(".boots", "Boots=41\n");
  const struct {
    const char* line;
    int boots;
  } cases[] = {{"", 42},
               {"EngineBoots=7", 8},
               {"EngineBoots=2147483647", 2147483647},
               {"EngineBoots=4294967295", 2147483647}};
  for (const auto& c : cases) {
    Read(c.line);
    EXPECT_EQ(KWGetEngineBoots(), c.boots);
    EXPECT_THAT(agent_.Read("init.cfg"), HasSubstr("EngineBoots=" + std::to_string(c.boots)));
  }
}

TEST_F(Settings, IdentitySurvivesFailedReadsAndWrites) {
  // Each ReadCfg below counts a boot, whether or not it succeeds: 11 here and saved, 12 and 13 on
  // the full disk, 14 with the file unreadable, 15 with the file gone.
  Read("AgentIdUniqueId=61 62\nEngineBoots=10");
  const std::string saved = agent_.Read("init.cfg");
  {
    const FullDisk full(0);
    master->ReadCfg();
    master->ReadCfg();
  }
  EXPECT_EQ(KWGetEngineBoots(), 13);
  {
    // Root may read a file whatever its mode, so the refusal needs an ordinary user. The mode is
    // put back before the block ends, as the file is compared next.
    const OrdinaryUser user(fs::path(agent_.Path()).parent_path());
    fs::permissions(agent_.Path("init.cfg"), fs::perms::owner_write);
    EXPECT_FALSE(master->ReadCfg());
    fs::permissions(agent_.Path("init.cfg"), fs::perms::owner_all);
  }
  EXPECT_EQ(agent_.Read("init.cfg"), saved);

  fs::remove(agent_.Path("init.cfg"));
  // The read fails for want of a file, but a new init.cfg is written from the identity held in
  // memory.
  EXPECT_FALSE(master->ReadCfg());
  EXPECT_EQ(IdFrom(KWGetAgentId), "ab");
  EXPECT_THAT(agent_.Read("init.cfg"), HasSubstr("AgentIdUniqueId=61 62"));
  EXPECT_THAT(agent_.Read("init.cfg"), HasSubstr("EngineBoots=15"));
}

TEST_F(Settings, AnExplicitAddressLastsUntilTheFileIsReadAgain) {
  // Replaces the whole file with a line that holds no address, so an "Address" found in it later
  // must have been written by the agent.
  agent_.Write("init.cfg", "LogLevel=debug\n");
  agent_.Start();
  const KW_MASTERINFO_T& info = *KWGetMasterInfo(1);
  const char* host = info.hostName;
  EXPECT_EQ(info.flags, 0u);

  KWSetMasterAddr("127.0.0.77");
  // Called for its effect: it refreshes the structure that info refers to.
  KWGetMasterInfo(1);
  EXPECT_THAT(info.ipAddress, ::testing::ElementsAre(127, 0, 0, 77));
  EXPECT_EQ(info.flags, KW_MASTERINFO_EXPLICIT_ADDRESS);

  // Each of these writes init.cfg, and none may write the address into it.
  EXPECT_EQ(KWSetIniVar("Other", "1"), 1);
  Console("set inivar Other=2");
  EXPECT_THAT(Console("config save"), HasSubstr("Config saved"));
  agent_.WarmBoot();
  EXPECT_EQ(info.flags, KW_MASTERINFO_EXPLICIT_ADDRESS);
  const char* address = nullptr;
  // In memory the explicit address does answer for DefaultAddress, though the file must not show
  // it.
  EXPECT_TRUE(KWGetIniString("DefaultAddress", &address) && address == "127.0.0.77"s);
  EXPECT_THAT(agent_.Read("init.cfg"),
              ::testing::AllOf(HasSubstr("Other=2"), Not(HasSubstr("Address"))));

  agent_.ColdBoot();
  EXPECT_EQ(info.flags, 0u);
  EXPECT_STREQ(info.hostName, host);
  EXPECT_THAT(agent_.Read("init.cfg"), Not(HasSubstr("Address")));
}

TEST_F(Settings, ModulesReadAndWalkThem) {
  // The s suffix keeps the zero octet inside the key; without it the text would end there and the
  // lines after it would be lost.
  Read("Flag=true\nLongerThanEight=-5\nNul=1\nNul\0x=2\nText=some words"s);
  int number = 7;
  const char* text = nullptr;
  // An absent key returns 0 and leaves the caller's variable alone, hence the 7 below.
  EXPECT_EQ(KWGetIniFlag("Absent", &number) + KWGetIniString("Absent", &text), 0);
  EXPECT_EQ(number, 7);
  EXPECT_TRUE(KWGetIniFlag("Flag", &number) && number == 1);
  EXPECT_TRUE(KWGetIniInteger("LongerThanEight", &number) && number == -5);
  EXPECT_TRUE(KWGetIniString("Text", &text) && text == "some words"s);

  // A key cut to the buffer would sort before itself, and come back for ever.
  char name[8] = "";
  // Values, unlike keys, are cut to fit: four characters and the terminator, so "some words" comes
  // back as "some".
  char value[5];
  std::vector<std::string> walked;
  // Each call continues from the name the last one left in the buffer, starting from the empty
  // name. The bound of 10 ends the loop should a key come back again.
  while (walked.size() < 10 && KWGetNextIniVar(name, sizeof name, value, sizeof value) == 1) {
    walked.push_back(name + "="s + value);
  }
  // Keys of more than seven characters are passed over, such as LongerThanEight, and so is the one
  // with a zero octet, which would read as "Nul" again.
  EXPECT_THAT(walked, ::testing::ElementsAre("Flag=true", "Nul=1", "Text=some"));
}

TEST_F(Settings, AFailedWriteIsReported) {
  agent_.Start();
  EXPECT_EQ(KWSetIniVar("Key", "1"), 1);
  // A line break in a value would add a setting of its own to the file, so the call must refuse
  // it.
  EXPECT_EQ(KWSetIniVar("Key", "1\nInjected=1"), 0);
  const std::string saved = agent_.Read("init.cfg");
  int result = 1;
  std::string output;
  {
    const FullDisk full(0);
    result = KWSetIniVar("Key", "2");
    output = Console("set inivar Key=3") + Console("set restore on");
  }
  EXPECT_EQ(result, 0);
  // Both console commands have to report the failure, while the function call reports it by its
  // result.
  EXPECT_EQ(Count(output, "Failed to write init.cfg"), 2);
  EXPECT_EQ(agent_.Read("init.cfg"), saved);
}

TEST_F(Settings, EveryStartReadsTheSettingsAsTheFirstDid) {
  // The later redirect wins.
  agent_.Append("init.cfg", "System__file=system.cfg\nLocal__file=local.cfg\n");
  agent_.Write("system.cfg", "DisableV1=false\nTrapVersion=1\n");
  agent_.Write("local.cfg", "DisableV1=true\nTrapVersion=2\n");
  // A save at one stop could change what the next start reads, so the order of the redirects must
  // hold over several cycles.
  for (int start = 1; start <= 3; ++start) {
    SCOPED_TRACE(start);
    agent_.Start();
    EXPECT_FALSE(master->AllowVersion(0));
    int version = 0;
    EXPECT_TRUE(KWGetIniInteger("TrapVersion", &version) && version == 2);
    agent_.Stop();
  }
}

TEST_F(Settings, TheBootsCounterAdvancesWithACopyOfInitCfgAmongTheRedirects) {
  agent_.Start();
  agent_.Stop();
  agent_.Append("init.cfg", "S__file=site.cfg\n");
  // The copy holds the counter of the first run, the identity and even the redirect to itself. The
  // counter must still rise by one per start, not fall back to the copied value.
  agent_.Write("site.cfg", agent_.Read("init.cfg"));
  for (int start = 2; start <= 4; ++start) {
    agent_.Start();
    EXPECT_EQ(KWGetEngineBoots(), start);
    agent_.Stop();
  }
  EXPECT_THAT(agent_.Log(), Not(HasSubstr("Cannot save")));
}

TEST_F(Settings, TheBootsCounterIsSavedPastARedirectThatMayNotBeWritten) {
  agent_.Append("init.cfg", "R__file=r.cfg\n");
  agent_.Write("r.cfg", "EngineBoots=5\nOther=1\n");
  const OrdinaryUser user(fs::path(agent_.Path()).parent_path());
  // The counter is found in a file that cannot take the new value. The first round reads 5 and
  // gives 6; the second gives 7 only if 6 was saved elsewhere.
  fs::permissions(agent_.Path("r.cfg"), fs::perms::owner_read);
  for (int boots = 6; boots <= 7; ++boots) {
    agent_.Create();
    EXPECT_TRUE(master->ReadCfg());
    EXPECT_EQ(KWGetEngineBoots(), boots);
    KWMasterDestroy();
  }
  EXPECT_EQ(agent_.Read("r.cfg"), "EngineBoots=5\nOther=1\n");
  EXPECT_THAT(agent_.Log(), Not(HasSubstr("Cannot save")));
  EXPECT_THAT(agent_.Log(), HasSubstr("\"r.cfg\" is never written, since it may not be written"));
}

// Nothing about one redirect stops the counter or the identity from being saved.
TEST_F(Settings, ARedirectToAFileThatCannotBeMadeStopsNoSave) {
  agent_.Append("init.cfg", "X__file=nodir/x.cfg\n");
  std::string id;
  for (int start = 1; start <= 3; ++start) {
    agent_.Start();
    EXPECT_EQ(KWGetEngineBoots(), start);
    if (start == 1) id = IdFrom(KWGetAgentId);
    EXPECT_EQ(IdFrom(KWGetAgentId), id);
    // The variable is new in the first run only; later starts find X in init.cfg, where it was
    // saved in place of the redirect's file.
    EXPECT_EQ(Console("set inivar X=1"), start == 1 ? "Creating new variable 'X'\n" : "");
    agent_.Stop();
  }
  EXPECT_FALSE(agent_.Has("nodir"));
  EXPECT_THAT(agent_.Read("init.cfg"), HasSubstr("X__file=nodir/x.cfg\n"));
  EXPECT_THAT(agent_.Read("init.cfg"), HasSubstr("\nX=1\n"));
  EXPECT_THAT(agent_.Log(), Not(HasSubstr("Cannot save")));
  EXPECT_THAT(agent_.Log(),
              HasSubstr("\"nodir/x.cfg\" is never written, since it cannot be written "
                        "(No such file or directory)"));
}

// A counter that could not be saved is saved by the next save that can, so that no start counts
// the same boot again.
TEST_F(Settings, TheBootsCounterThatCouldNotBeSavedIsSavedByTheNextSave) {
  agent_.Start();
  EXPECT_EQ(KWGetEngineBoots(), 1);
  renames_fail = true;
  // The restart counts 2 in memory while init.cfg keeps 1. The stop then saves the 2, so the next
  // start gives 3 and not 2 again.
  agent_.ColdBoot();
  renames_fail = false;
  EXPECT_EQ(KWGetEngineBoots(), 2);
  EXPECT_THAT(agent_.Read("init.cfg"), HasSubstr("EngineBoots=1\n"));
  agent_.Stop();
  EXPECT_THAT(agent_.Read("init.cfg"), HasSubstr("EngineBoots=2\n"));
  agent_.Start();
  EXPECT_EQ(KWGetEngineBoots(), 3);
}

TEST_F(Settings, TheBootsCounterNeverFalls) {
  agent_.Append("init.cfg", "EngineBoots__file=old.cfg\n");
  agent_.Start();
  EXPECT_EQ(Console("set inivar EngineBoots__file=new.cfg"), "");
  agent_.Stop();
  // Moving the redirect takes the counter out of the old file, so the value written there next is
  // a stale one.
  EXPECT_THAT(agent_.Read("old.cfg"), Not(HasSubstr("EngineBoots")));
  agent_.Write("old.cfg", "EngineBoots=1\n");  // left over, or put back by hand
  int boots = 1;
  // An empty entry sends no command. The second entry brings old.cfg back among the redirects, so
  // the starts after it meet the stale counter there as well.
  for (const char* line : {"", "set inivar Other__file=old.cfg", "", ""}) {
    agent_.Start();
    EXPECT_GT(KWGetEngineBoots(), boots) << line;
    boots = KWGetEngineBoots();
    if (*line != '\0') Console(line);
    agent_.Append("init.cfg", "EngineBoots=1\n");  // by hand, while it runs
    // Forces a save that meets the lower counter just added by hand; the next start must still
    // count higher than this one.
    Console("set inivar Edited=1");
    agent_.Stop();
  }
}

TEST_F(Settings, AChangeSurvivesFilesThatAreNeverWritten) {
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;
    const char* line;  // for init.cfg
    const char* key;
  } cases[] = {
      {"a file that names itself",
       {{"site.cfg", "LogLevel=3\nS__file=site.cfg\n"}},
       "S__file=site.cfg",
       "LogLevel"},
      {"a cycle",
       {{"a.cfg", "B__file=b.cfg\n"}, {"b.cfg", "A__file=a.cfg\nKb=2\n"}},
       "A__file=a.cfg",
       "Kb"},
      {"a file with a bad line", {{"bad.cfg", "Kb=2\nnot a setting\n"}}, "B__file=bad.cfg", "Kb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, text] : c.files) agent_.Write(name, text);
    agent_.Append("init.cfg", std::string(c.line) + "\n");
    agent_.Start();
    EXPECT_EQ(Console("set inivar "s + c.key + "=4"), "");
    agent_.Stop();
    agent_.Start();
    int value = 0;
    // The redirected files still hold 3 or 2, so reading 4 after the restart shows that the change
    // was saved elsewhere and takes precedence.
    EXPECT_TRUE(KWGetIniInteger(c.key, &value) && value == 4);
    agent_.Stop();
  }
}

TEST_F(Settings, ASaveThatCannotWriteARedirectsFileLosesNothing) {
  agent_.Append("init.cfg", "K=keepme\n");
  agent_.Start();
  std::string output;
  {
    const FullDisk full(0);
    // The redirect moves K out of init.cfg into r.cfg, so two files change together. The record of
    // the save is written first, and its failure must leave both untouched.
    output = Console("set inivar K__file=r.cfg");
  }
  EXPECT_EQ(
      output,
      "Creating new variable 'K__file'\nFailed to write .commit (where a save of several files "
      "records itself: File too large): K__file is set but not saved\n");
  EXPECT_FALSE(agent_.Has("r.cfg"));
  // Once it can, the stop writes what the set could not.
  agent_.Stop();
  EXPECT_EQ(agent_.Read("r.cfg"), "K=keepme\n");
  agent_.Start();
  const char* value = nullptr;
  EXPECT_TRUE(KWGetIniString("K", &value) && value == "keepme"s);
}

TEST_F(Settings, AKillAtAnyRenameOfASaveLosesNoValue) {
  const std::string init = agent_.Read("init.cfg") + "X=keep\nA=main\nA__file=a.cfg\n";
  int renames = 0;
  // Each round interrupts the save one rename later and ends when no copy was taken, so the final
  // value of renames is the number of renames in one save.
  for (;; ++renames) {
    SCOPED_TRACE(renames);
    agent_.Write("init.cfg", init);
    agent_.Write("a.cfg", "A=old\nB=old\n");
    agent_.Write("x.cfg", "J=1\n");  // where X is to go
    agent_.Start();
    const int boots = KWGetEngineBoots();
    // Lies beside the agent's directory, not in it, or the recursive copy would take in itself.
    const std::string aside = fs::path(agent_.Path()).parent_path() / "aside";
    fs::remove_all(aside);
    kill_at_rename.directory = agent_.Path();
    kill_at_rename.aside = aside;
    // Armed last, once both paths are set, because the next rename may already use them.
    kill_at_rename.renames_before = renames;
    Console("set inivar X__file=x.cfg");
    // Disarmed before the stop, whose own save renames files too and would be taken for part of
    // this one.
    kill_at_rename.renames_before = -1;
    agent_.Stop();
    if (!fs::exists(aside)) break;

    // Puts the copy in place of the finished directory, so that the next start finds what an
    // interrupted run would have left.
    fs::remove_all(agent_.Path());
    fs::copy(aside, agent_.Path(), fs::copy_options::recursive);
    agent_.Start();
    EXPECT_GT(KWGetEngineBoots(), boots);
    // A is "old" and not "main" because the redirected a.cfg outranks init.cfg, before the
    // interruption as after it.
    for (const auto& [key, value] : {std::pair{"X", "keep"}, {"A", "old"}, {"B", "old"}}) {
      const char* read = nullptr;
      EXPECT_TRUE(KWGetIniString(key, &read) && read == std::string(value)) << key;
    }
    agent_.Stop();
  }
  EXPECT_EQ(renames, 4);  // the plan, the commit, x.cfg, init.cfg
}

TEST_F(Settings, AnEditByHandWhileTheAgentRunsIsKept) {
  agent_.Start();
  agent_.Append("init.cfg", "Edited=by hand\n");
  EXPECT_EQ(Console("set inivar Foo=1"), "Creating new variable 'Foo'\n");
  EXPECT_EQ(KWSetIniVar("Bar", "2"), 1);
  agent_.Stop();
  // The edit comes first and the later settings follow it: a save merges into the changed file
  // instead of writing back what was read at the start.
  EXPECT_THAT(agent_.Read("init.cfg"), HasSubstr("Edited=by hand\nFoo=1\nBar=2\n"));
  EXPECT_THAT(agent_.Log(), HasSubstr("\"init.cfg\" has changed since it was read"));
}

TEST_F(Settings, LogVarsNamesTheFirstReaderOfEachKey) {
  agent_.Append("init.cfg", "LogVars=true\n");
  agent_.Write("agent.cfg", "subagent load test_alpha\n");
  agent_.Start();
  int flag = 0;
  // The test reads this key as well, yet the log must credit test_alpha; Ours, which no subagent
  // reads, goes to the master agent.
  KWGetIniFlag("alpha.Fails", &flag);
  KWGetIniFlag("Ours", &flag);
  agent_.Stop();
  EXPECT_THAT(agent_.Log(), HasSubstr("IniVar alpha.Fails was used by test_alpha\n"));
  EXPECT_THAT(agent_.Log(), HasSubstr("IniVar Ours was used by Master agent\n"));
}

TEST_F(Settings, FilesOpenedForWritingBelongToTheOwnerAlone) {
  agent_.Create();
  agent_.Write("file", "old text");
  for (const char* mode : {"w", "a"}) {
    FILE* file = KWOpenConfigFile("file", mode);
    ASSERT_NE(file, nullptr);
    // Writes the mode's own letter: "w" drops the old text and leaves "w", then "a" adds to it,
    // which gives "wa".
    std::fputs(mode, file);
    KWCloseConfigFile(file);
  }
  EXPECT_EQ(agent_.Read("file"), "wa");
  // The file existed before it was opened, so the mode has to be tightened on old files too, not
  // just set on new ones.
  EXPECT_EQ(fs::status(agent_.Path("file")).permissions(), fs::perms(0600));
  EXPECT_EQ(KWOpenConfigFile("", "r"), nullptr);
  EXPECT_EQ(KWOpenConfigFile("missing", "r+"), nullptr);
}

}  // namespace
}  // namespace velmora::testing
