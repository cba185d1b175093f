/*
 * Drives CIniFile against real files in an agent's directory: text is written, read with Rescan(),
 * changed in memory, saved, and then compared as text or read again. A key ending in __file names
 * the file that keeps the value of the key before that suffix, and many cases turn on how such
 * redirects are read, refused and written back. The fixture holds one agent and one CIniFile for
 * all steps of a test. Later cases add missing permissions, full disks and kills between two steps
 * of a save, and the last one reads on a second thread during saves.
 */
#include "foundation/ini_file.h"

#include <sys/stat.h>

#include <random>
#include <set>
#include <thread>

#include <gmock/gmock.h>

#include <velmora/master_agent.h>

#include "tests/support/agent.h"
#include "tests/support/crash_points.h"
#include "tests/support/faults.h"
#include "tests/support/ini_save_check.h"

namespace velmora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class IniFile : public ::testing::Test {
 protected:
  IniFile() { agent_.Create(); }

  // Replaces both the main file and what ini_ holds. The fatal assertion returns from this helper
  // alone, so a test goes on after a failed read.
  void Read(std::string_view content, bool override = true) {
    agent_.Write("test.cfg", content);
    ASSERT_TRUE(ini_.Rescan("test.cfg", override));
  }

  // Walks the settings by handing the last key back, starting from an empty one. They come in byte
  // order of their keys, not in file order, so two results can be compared whichever file gave a
  // value.
  std::string Entries() const {
    std::string entries;
    for (std::string key, value; ini_.GetNextValue(key, value);) entries += key + ':' + value + ' ';
    return entries;
  }

  Agent agent_;
  CIniFile ini_;
};

TEST_F(IniFile, ReadsEntriesAndLogsBadLines) {
  Read("# comment\n\r\n a = b = c \r\n#x=1\ngarbage\nPort=1\nPort=2\nlast=");
  // The first '=' splits a line and blanks around both parts go, so " a = b = c " gives a with "b
  // = c". A '#' line that has the form of a setting is one, the later Port wins, and "last=" is a
  // setting with an empty value.
  EXPECT_EQ(Entries(), "#x:1 Port:2 a:b = c last: ");
  EXPECT_THAT(agent_.Log(), HasSubstr("Bad line in test.cfg - 'garbage"));
  EXPECT_EQ(Count(agent_.Log(), "Bad line"), 1);
  EXPECT_FALSE(ini_.Rescan("missing.cfg", true));
  // A failed read leaves no settings of the file that was read before.
  EXPECT_EQ(Entries(), "");
}

TEST_F(IniFile, CollectsRepeatedKeysWithoutOverride) {
  Read("Many=0a 1b\nOne=ff\nMany=0a1b\nMany=c\n", false);
  std::vector<std::string> values = {"kept"};
  EXPECT_TRUE(ini_.GetMultipleHexValues("Many", values));
  EXPECT_TRUE(ini_.GetMultipleValues("One", values));
  // Results are added behind what the vector held. Octets need a blank between them: "0a 1b" gives
  // two, "0a1b" just 0a, and a lone "c" is 0c.
  EXPECT_THAT(values, ElementsAre("kept", "\x0a\x1b", "\x0a", "\x0c", "ff"));
  // Fetching with the GetMultiple calls takes the entries out, which is why One is missing from
  // the file saved below as well.
  EXPECT_EQ(Entries(), "");

  ini_.SetMultipleHexValues("Many", {"\x01\xff", "\x02"});
  ASSERT_TRUE(ini_.Save());
  EXPECT_EQ(agent_.Read("test.cfg"), "Many=01 ff\nMany=02\n");
}

TEST_F(IniFile, ConvertsValuesOrLeavesThemAlone) {
  Read("yes=On\nseven=7 days\nno=off\nminus=-1\nword=Local\nhuge=99999999999\n");
  EXPECT_TRUE(ini_.ValueOr("yes", false));
  EXPECT_TRUE(ini_.ValueOr("seven", false));
  EXPECT_FALSE(ini_.ValueOr("no", true));
  // For a bool, "-1" is a value and means false, so the default true gives way. For an unsigned
  // number the same text is no value, and the default 5 stays.
  EXPECT_FALSE(ini_.ValueOr("minus", true));
  EXPECT_TRUE(ini_.ValueOr("word", true));
  EXPECT_EQ(ini_.ValueOr("minus", 5u), 5u);
  // A number too large for int counts as unreadable; it is neither cut nor clamped.
  EXPECT_EQ(ini_.ValueOr("huge", 5), 5);
  EXPECT_EQ(ini_.ValueOr("word", 5), 5);

  // Names match without regard to case, so "Local" finds "LOCAL". Where two names share a number,
  // Name() gives the first, in lower case. A key takes one enum, and a second registration is
  // refused.
  const CEnum modes = {{"LOCAL", 2}, {"near", 2}};
  EXPECT_TRUE(ini_.RegisterEnum("word", modes));
  EXPECT_FALSE(ini_.RegisterEnum("word", modes));
  EXPECT_EQ(ini_.ValueOr("word", 5), 2);
  EXPECT_EQ(*modes.Name(2), "local");
}

TEST_F(IniFile, WhatIsSavedReadsBack) {
  Read("");
  // An '=' in a key or a line break in either part would be read back as a different setting or as
  // two, so such a call is refused. One bad value refuses the whole list.
  EXPECT_FALSE(ini_.SetValue("a=b", "c"));
  EXPECT_FALSE(ini_.SetValue("a\nb", "c"));
  EXPECT_FALSE(ini_.SetValue("a", "c\nUdpPort=1"));
  EXPECT_FALSE(ini_.SetMultipleValues("a", {"b", "c\nd"}));
  const std::string long_value = std::string(5000, 'x') + "=y";
  ini_.SetValue("long", long_value);
  ini_.SetHexValue("id", std::string(400, '\xab'));
  // Although one key is named, the file is expected to hold the long value too, which is read back
  // from it below.
  ASSERT_TRUE(ini_.SaveValue("id"));

  // The constructor reads the file, so this object sees what is on disk and nothing of the memory
  // of ini_.
  const CIniFile again("test.cfg");
  std::string id;
  EXPECT_TRUE(again.GetHexValue("id", id));
  EXPECT_EQ(id, std::string(400, '\xab'));
  EXPECT_EQ(again.GetValue("long"), long_value);
}

TEST_F(IniFile, KeepsRedirectedValuesInTheirOwnFile) {
  agent_.Write("other.cfg", "Foo=1\nBar=2\nBack__file=./test.cfg\n");
  Read("Foo__file=other.cfg\nBaz__file=./other.cfg\nNew__file=new.cfg\nBaz=3\nNew=4\nBack=5\n");
  const std::string entries = Entries();
  // Baz moves to other.cfg, which two spellings name but which is written as one file, and New
  // moves to a file that the save creates. Back stays, since its redirect, found inside other.cfg,
  // points to the main file.
  ASSERT_TRUE(ini_.Save());

  // A file keeps what it held besides, in its order, and takes the values redirected to it.
  EXPECT_EQ(agent_.Read("other.cfg"), "Foo=1\nBar=2\nBack__file=./test.cfg\nBaz=3\n");
  EXPECT_EQ(agent_.Read("new.cfg"), "New=4\n");
  EXPECT_EQ(agent_.Read("test.cfg"),
            "Foo__file=other.cfg\nBaz__file=./other.cfg\nNew__file=new.cfg\nBack=5\n");
  ini_.Rescan("test.cfg", true);
  EXPECT_EQ(Entries(), entries);
}

TEST_F(IniFile, ARedirectReadsItsFileFirstAndLosesNothingOfIt) {
  agent_.Write("victim.txt", "# kept as settings are\nA=1\nB=2\nBack__file=test.cfg\n");
  Read("Main=1\nA=0\n");
  ini_.SetValue("Main", "changed");
  // Accepting a redirect reads its file at once, so A becomes 1 and B appears, while the unsaved
  // change to Main survives. Without that read, the save would write victim.txt without its A and
  // B.
  ASSERT_TRUE(ini_.SetValue("Victim__file", "victim.txt"));
  ini_.SetValue("Victim", "v");
  EXPECT_EQ(Entries(),
            "A:1 B:2 Back__file:test.cfg Main:changed Victim:v Victim__file:victim.txt ");
  ini_.SetValue("A", "2");
  // This is the same file under another spelling. Reading it again here would put the old A=1 over
  // the 2 just set.
  ASSERT_TRUE(ini_.SetValue("Victim__file", "./victim.txt"));
  EXPECT_TRUE(ini_.SetValue("Victim__file", "./victim.txt"));
  EXPECT_EQ(ini_.ValueOr<std::string>("A", ""), "2");
  ASSERT_TRUE(ini_.Save());
  EXPECT_EQ(agent_.Read("victim.txt"), "A=2\nB=2\nBack__file=test.cfg\nVictim=v\n");
  EXPECT_THAT(agent_.Read("test.cfg"), Not(HasSubstr("B=")));

  const std::string entries = Entries();
  ini_.Rescan("test.cfg", true);
  EXPECT_EQ(Entries(), entries);
  // A redirect may name a file that does not exist yet. The save makes it even though New has no
  // value.
  ASSERT_TRUE(ini_.SetValue("New__file", "new.cfg"));
  ASSERT_TRUE(ini_.Save());
  EXPECT_TRUE(agent_.Has("new.cfg"));
}

TEST_F(IniFile, ARedirectToWhatIsNoSettingsIsRefused) {
  agent_.Write("agent.cfg", "subagent load system\nset inivar Key=1\n");
  agent_.Write("nested.cfg", "Fine=1\nInner__file=agent.cfg\n");
  agent_.Write("locked.cfg", "Key=1\n");
  mkdir(agent_.Path("directory").c_str(), 0700);
  // Root passes over permission bits, so a file made unreadable needs an ordinary user to be
  // unreadable in fact.
  const OrdinaryUser user(agent_.Path(".."));
  chmod(agent_.Path("locked.cfg").c_str(), 0200);
  for (const char* target : {"agent.cfg", "nested.cfg", "locked.cfg", "directory"}) {
    SCOPED_TRACE(target);
    Read("Main=1\n");
    EXPECT_FALSE(ini_.SetValue("Key__file", target));
    // A refusal leaves nothing behind, neither the redirect nor what was already read on the way:
    // for nested.cfg, Fine would otherwise show up here although its inner redirect was the reason
    // to refuse.
    EXPECT_EQ(Entries(), "Main:1 ");
    EXPECT_TRUE(ini_.Save());
    EXPECT_THAT(agent_.Log(), HasSubstr("Cannot redirect Key to \"" + std::string(target)));
  }
  // A redirect names one file, which only SetValue() checks.
  EXPECT_FALSE(ini_.SetMultipleValues("Key__file", {"agent.cfg", "agent.cfg"}));
  EXPECT_TRUE(ini_.Save());
  chmod(agent_.Path("locked.cfg").c_str(), 0600);
  EXPECT_EQ(agent_.Read("agent.cfg"), "subagent load system\nset inivar Key=1\n");
  EXPECT_EQ(agent_.Read("nested.cfg"), "Fine=1\nInner__file=agent.cfg\n");
  EXPECT_EQ(agent_.Read("locked.cfg"), "Key=1\n");
}

TEST_F(IniFile, NeverWritesARedirectsFileThatWouldLoseWhatItHolds) {
  const struct {
    const char* held;
    const char* why;
  } cases[] = {
      {"A=1\nexec true\n", "line 2 holds no setting"},
      {"A=1\nB=2\nA=3\n", "it holds A twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held);
    agent_.Write("other.cfg", c.held);
    Read("Key__file=other.cfg\nMain=1\n");
    const std::string held = c.held;
    ini_.SetValue("A", "changed");
    ini_.SetValue("Key", "new");
    // The second save must leave the same text as the first and add no second warning, which the
    // count of 1 below checks.
    for (int save = 0; save < 2; ++save) ASSERT_TRUE(ini_.Save());
    EXPECT_EQ(agent_.Read("other.cfg"), held);
    // After the redirect's file, which is read where its line stands, so that they win.
    EXPECT_EQ(agent_.Read("test.cfg"), "Key__file=other.cfg\nMain=1\nKey=new\nA=changed\n");
    ini_.Rescan("test.cfg", true);
    EXPECT_EQ(ini_.ValueOr<std::string>("A", ""), "changed");
    EXPECT_EQ(ini_.ValueOr<std::string>("Key", ""), "new");
    EXPECT_EQ(Count(agent_.Log(), std::string("\"other.cfg\" is never written, since ") + c.why +
                                      "; a change to its settings is saved in test.cfg"),
              1);
  }
  // A value that is set again in the main file, after the redirect, is kept there.
  agent_.Write("other.cfg", "A=1\nB=2\n");
  // The main file's A stands after the redirect line and so wins over A=1 from other.cfg. Writing
  // "main" into other.cfg would change a value that nobody set there.
  Read("Key__file=other.cfg\nA=main\n");
  ASSERT_TRUE(ini_.Save());
  EXPECT_EQ(agent_.Read("other.cfg"), "A=1\nB=2\n");
  ini_.Rescan("test.cfg", true);
  EXPECT_EQ(ini_.ValueOr<std::string>("A", ""), "main");
}

TEST_F(IniFile, NeitherReadsNorWritesTheOwnersFilesWhateverNamesThem) {
  // The owner names its files through a callback that can look up settings, so the answer follows
  // the Script setting and falls back to script.cfg. The third member marks a directory, and what
  // lies below it has the same role.
  ini_.SetOwnFiles([this](const CIniFile::Lookup& setting) {
    return std::vector<CIniFile::OwnFile>{
        {agent_.Path(setting("Script").value_or("script.cfg")), "the script"},
        {agent_.Path("kept"), "a kept file", true}};
  });
  agent_.Write("script.cfg", "A=1\n");
  agent_.Write("renamed.cfg", "A=2\n");
  mkdir(agent_.Path("kept").c_str(), 0700);
  agent_.Write("kept/names.cfg", "A=3\n");
  // The targets below reach the owner's files through "./", a symbolic link and "..", so comparing
  // names as text would miss them.
  ASSERT_EQ(symlink("script.cfg", agent_.Path("link.cfg").c_str()), 0);
  // The setting that names a file may come after the redirect to it.
  for (const auto& [target, more] : {std::pair{"./script.cfg", ""},
                                     {"link.cfg", ""},
                                     {"renamed.cfg", "Script=renamed.cfg\n"},
                                     {"kept/../kept/names.cfg", ""}}) {
    SCOPED_TRACE(target);
    const std::string line = "X__file=" + std::string(target) + "\n";
    Read(line + more + "X=main\n");
    // The redirect found in the file is not followed, so the owner's A never becomes a setting.
    // Its line still survives the save, and X stays in the main file beside it.
    EXPECT_EQ(ini_.GetValue("A"), nullptr);
    EXPECT_FALSE(ini_.SetValue("Y__file", target));
    ASSERT_TRUE(ini_.Save());
    EXPECT_THAT(agent_.Read("test.cfg"), HasSubstr(line + more + "X=main\n"));
    EXPECT_THAT(agent_.Log(), HasSubstr("X__file names \"" + std::string(target) + "\", which is"));
  }
  EXPECT_EQ(ini_.OwnFileRole("./kept/names.cfg"), "a kept file");
  EXPECT_EQ(agent_.Read("script.cfg"), "A=1\n");
  EXPECT_EQ(agent_.Read("renamed.cfg"), "A=2\n");
  EXPECT_EQ(agent_.Read("kept/names.cfg"), "A=3\n");
}

TEST_F(IniFile, AValueSetForNowIsNeverSaved) {
  Read("Address=file\nOther=1\n");
  // A value set this way hides the file's value for readers, while a save goes on writing the one
  // from the file, or nothing for a key such as Fresh that no file has.
  ini_.SetUnsavedValue("Address", "memory");
  ini_.SetUnsavedValue("Fresh", "memory");
  ini_.SetUnsavedValue("Address", "again");
  EXPECT_EQ(ini_.ValueOr<std::string>("Address", ""), "again");
  EXPECT_EQ(ini_.ValueOr<std::string>("Fresh", ""), "memory");
  ASSERT_TRUE(ini_.Save());
  EXPECT_EQ(agent_.Read("test.cfg"), "Address=file\nOther=1\n");

  // An ordinary set of the same key ends its unsaved state, and the next save appends it.
  ini_.SetValue("Fresh", "saved");
  ASSERT_TRUE(ini_.Save());
  EXPECT_EQ(agent_.Read("test.cfg"), "Address=file\nOther=1\nFresh=saved\n");
  ini_.SetUnsavedValue("Address", "memory");
  // Without arguments, Rescan() reads the same file again and drops the values that were set for
  // now.
  ini_.Rescan();
  EXPECT_EQ(ini_.ValueOr<std::string>("Address", ""), "file");
}

TEST_F(IniFile, AFailedSaveSaysSoAndLosesNothing) {
  Read("Key=old\n");
  ini_.SetValue("Key", std::string(9000, 'x'));
  // The temporary lives until the end of the full expression. The limit of 4096 bytes is therefore
  // in force during Save(), which has over 9000 to write, and is gone before the files and the log
  // are looked at.
  const bool saved = (FullDisk(4096), ini_.Save());
  EXPECT_FALSE(saved);
  EXPECT_EQ(agent_.Read("test.cfg"), "Key=old\n");
  EXPECT_THAT(agent_.Log(), HasSubstr("Failed to write configuration to \"test.cfg\""));

  EXPECT_THAT(agent_.Log(), HasSubstr("Failed to write test.cfg (File too large): the settings"));
  // Whatever failed before, the next save writes all that memory holds.
  EXPECT_TRUE(ini_.Save());
  // A save that succeeds clears the text of the last failure.
  EXPECT_EQ(ini_.LastFailure(), "");
  ini_.Rescan("test.cfg", true);
  EXPECT_EQ(ini_.ValueOr<std::string>("Key", ""), std::string(9000, 'x'));

  // A redirect's file that cannot be made, and one that exists but is no file to read or write,
  // are left alone, their values kept where they were.
  mkdir(agent_.Path("directory").c_str(), 0700);
  for (const char* redirect : {"no/such/directory", "directory"}) {
    SCOPED_TRACE(redirect);
    Read("Key=old\nKey__file=" + std::string(redirect) + "\n");
    ini_.SetValue("Other", "new");
    ini_.SetValue("Key", "changed");
    // Neither target can take the value, but the main file can, so the save counts as a success
    // with Key=changed kept there.
    EXPECT_TRUE(ini_.Save());
    ini_.Rescan("test.cfg", true);
    EXPECT_EQ(ini_.ValueOr<std::string>("Key", ""), "changed");
    EXPECT_EQ(ini_.ValueOr<std::string>("Other", ""), "new");
  }
  // A save creates a missing file, but not the directories above it.
  EXPECT_FALSE(agent_.Has("no"));
  EXPECT_EQ(Count(agent_.Log(),
                  "\"no/such/directory\" is never written, since it cannot be "
                  "written (No such file or directory); a change to its settings is "
                  "saved in test.cfg"),
            1);
}

TEST_F(IniFile, NeverOverwritesAFileThatItCouldNotRead) {
  agent_.Write("test.cfg", "Key__file=other.cfg\n");
  agent_.Write("other.cfg", "Key=precious\n");
  const OrdinaryUser user(agent_.Path(".."));
  // A redirect's file that cannot be read is left alone, which is no failure.
  for (const auto& [name, saved] : {std::pair{"test.cfg", false}, {"other.cfg", true}}) {
    SCOPED_TRACE(name);
    // Taken before the mode changes, since with 0200 the file can be written but not read, by the
    // test either.
    const std::string before = agent_.Read(name);
    chmod(agent_.Path(name).c_str(), 0200);
    ini_.Rescan("test.cfg", true);
    ini_.SetValue("Boots", 1);
    // An unreadable main file fails the save, because the settings it holds are unknown and would
    // be lost. With other.cfg unreadable, Boots still has a place in the main file, so the save
    // succeeds.
    EXPECT_EQ(ini_.Save(), saved);
    chmod(agent_.Path(name).c_str(), 0600);
    EXPECT_EQ(agent_.Read(name), before);
    // Once it can be read, a save reads it first.
    EXPECT_TRUE(ini_.Save());
    EXPECT_THAT(agent_.Read(name), HasSubstr(before));
    ini_.Rescan("test.cfg", true);
    EXPECT_EQ(ini_.ValueOr<std::string>("Key", ""), "precious");
    EXPECT_EQ(ini_.ValueOr("Boots", 0), 1);
    // Both files go back to their first text, so that the second name starts from the same state
    // as the first.
    agent_.Write("test.cfg", "Key__file=other.cfg\n");
    agent_.Write("other.cfg", "Key=precious\n");
  }
}

TEST_F(IniFile, ASaveKeepsWhicheverFileGaveAValue) {
  // A redirect's file is read where its line stands and a later value wins. In the first case
  // b.cfg is read before a.cfg, so K is "a", and a save that changed K in b.cfg alone would read
  // back the old value.
  const struct {
    const char* name;
    const char* main;
    std::vector<std::pair<const char*, const char*>> files;
    const char* key;
    const char* read;  // before the change
  } cases[] = {
      {"two files, one key",
       "Y__file=b.cfg\nX__file=a.cfg\n",
       {{"a.cfg", "K=a\n"}, {"b.cfg", "K=b\n"}},
       "K",
       "a"},
      {"a file that names itself",
       "S__file=site.cfg\n",
       {{"site.cfg", "LogLevel=3\nS__file=site.cfg\n"}},
       "LogLevel",
       "3"},
      {"a cycle",
       "A__file=a.cfg\n",
       {{"a.cfg", "B__file=b.cfg\n"}, {"b.cfg", "A__file=a.cfg\nKb=2\n"}},
       "Kb",
       "2"},
      {"a copy of the main file",
       "EngineBoots=1\nS__file=site.cfg\n",
       {{"site.cfg", "EngineBoots=1\nS__file=site.cfg\n"}},
       "EngineBoots",
       "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, text] : c.files) agent_.Write(name, text);
    Read(c.main);
    EXPECT_EQ(ini_.ValueOr<std::string>(c.key, ""), c.read);
    // Setting the value that was read must change nothing a reader sees. The two after it are
    // saved in a row, so the last save starts from whatever files the one before it left.
    for (const char* value : {c.read, "2", "3"}) {
      ini_.SetValue(c.key, value);
      ASSERT_TRUE(ini_.Save());
      ini_.Rescan("test.cfg", true);
      EXPECT_EQ(ini_.ValueOr<std::string>(c.key, ""), value);
    }
  }
  // A second name of the main file, which a save's rename parts from it.
  Read("EngineBoots=1\nS__file=site.cfg\n");
  unlink(agent_.Path("site.cfg").c_str());
  // Both names now lead to one file. After a save renames a new file to test.cfg, site.cfg may
  // still hold the old number, and as its redirect stands after EngineBoots, that old number would
  // win on the next read.
  ASSERT_EQ(link(agent_.Path("test.cfg").c_str(), agent_.Path("site.cfg").c_str()), 0);
  ini_.Rescan("test.cfg", true);
  for (const char* boots : {"2", "3"}) {
    ini_.SetValue("EngineBoots", boots);
    ASSERT_TRUE(ini_.Save());
    // A new object reads from disk, so a right value that exists merely in the memory of ini_ does
    // not pass.
    EXPECT_EQ(CIniFile("test.cfg").ValueOr<std::string>("EngineBoots", ""), boots);
  }
}

TEST_F(IniFile, ARedirectThatCannotBeWrittenLosesNoValue) {
  agent_.Write("r.cfg", "J=1\n");
  const OrdinaryUser user(agent_.Path(".."));
  // Readable but not writable: the redirect is accepted and J is read, while K has to stay in the
  // main file.
  chmod(agent_.Path("r.cfg").c_str(), 0400);
  Read("K=keepme\n");
  ASSERT_TRUE(ini_.SetValue("K__file", "r.cfg"));
  EXPECT_TRUE(ini_.Save());
  EXPECT_EQ(agent_.Read("r.cfg"), "J=1\n");
  EXPECT_THAT(agent_.Log(), HasSubstr("\"r.cfg\" is never written, since it may not be written"));
  ini_.Rescan("test.cfg", true);
  EXPECT_EQ(ini_.ValueOr<std::string>("K", ""), "keepme");
  EXPECT_EQ(ini_.ValueOr<std::string>("J", ""), "1");

  // Where the redirect's file is to be made and cannot be, nothing is written.
  chmod(agent_.Path("r.cfg").c_str(), 0600);
  Read("K=keepme\n");
  ASSERT_TRUE(ini_.SetValue("K__file", "new.cfg"));
  // The save has to change both new.cfg and test.cfg, so it first writes its record. With room for
  // one byte that fails, and neither of the two files has been touched by then.
  const bool saved = (FullDisk(1), ini_.Save());
  EXPECT_FALSE(saved);
  EXPECT_EQ(ini_.LastFailure(),
            "Failed to write .commit (where a save of several files records itself: File too "
            "large)");
  EXPECT_EQ(agent_.Read("test.cfg"), "K=keepme\n");
  EXPECT_FALSE(agent_.Has("new.cfg"));
}

// A kill at any instant of a save leaves files that the next start, once it has finished or
// forgotten what the save recorded, reads as all the old values or all the new ones.
TEST_F(IniFile, AKillAtAnyStepOfASaveLeavesTheOldValuesOrTheNew) {
  // Each case changes at least two files in one save. In the first, X leaves a.cfg for b.cfg while
  // test.cfg gains the redirect; a stop between these writes could lose X or leave the redirect
  // without its value.
  const struct {
    const char* name;
    std::map<std::string, std::string> files;
    std::vector<std::pair<const char*, const char*>> changes;
  } cases[] = {
      {"a value moves between redirects",
       {{"test.cfg", "Y__file=a.cfg\n"}, {"a.cfg", "Y=1\nX=keep\n"}},
       {{"X__file", "b.cfg"}}},
      {"a value moves back into the main file",
       {{"test.cfg", "X__file=a.cfg\nZ=1\n"}, {"a.cfg", "X=keep\n"}},
       {{"X__file", "b.cfg"}, {"Z", "2"}}},
      {"values change in three files",
       {{"test.cfg", "A__file=a.cfg\nB__file=b.cfg\nM=1\n"},
        {"a.cfg", "A=1\n"},
        {"b.cfg", "B=1\n"}},
       {{"A", "2"}, {"B", "2"}, {"M", "2"}}},
  };
  const std::string record = master->SaveRecordPath();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, text] : c.files) agent_.Write(name, text);
    ASSERT_TRUE(ini_.Rescan("test.cfg", true));
    const std::string before = Entries();
    for (const auto& [key, value] : c.changes) ASSERT_TRUE(ini_.SetValue(key, value));
    std::vector<CrashPoints::Tree> points;
    {
      const CrashPoints watch(agent_.Path());
      ASSERT_TRUE(ini_.Save());
      points = watch.Points();
    }
    const std::string after = Entries();
    const CrashPoints::Tree saved = CrashPoints::Take(agent_.Path());
    EXPECT_THAT(Leftovers(saved), ElementsAre());
    std::set<std::string> seen;
    for (size_t i = 0; i < points.size(); ++i) {
      SCOPED_TRACE(i);
      CrashPoints::Put(agent_.Path(), points[i]);
      // This is what the next start does first: it finishes or drops the save that the record
      // describes. Reading the settings before it could mix old and new files.
      kwrt::FinishReplace(record);
      EXPECT_THAT(Leftovers(CrashPoints::Take(agent_.Path())), ElementsAre());
      ASSERT_TRUE(ini_.Rescan("test.cfg", true));
      const std::string read = Entries();
      EXPECT_TRUE(read == before || read == after) << read;
      seen.insert(read == before ? "old" : "new");
    }
    // Both outcomes have to occur. If the watch had caught no step, or steps on one side of the
    // switch alone, the loop above would pass without having shown anything.
    EXPECT_THAT(seen, ElementsAre("new", "old"));
    // Puts back the finished save, so the next case does not begin from the last step that was
    // replayed.
    CrashPoints::Put(agent_.Path(), saved);
  }
}

// Where the main file can only be written in place, a save that would change other files as well
// cannot be one step: it changes nothing, and says why. One that changes a single file goes on.
TEST_F(IniFile, ASaveOfSeveralFilesThatCannotBeOneStepChangesNothing) {
  mkdir(agent_.Path("sub").c_str(), 0700);
  agent_.Write("sub/a.cfg", "Y=1\nX=keep\n");
  Read("Y__file=sub/a.cfg\n");
  const OrdinaryUser user(agent_.Path(".."));
  // No file can be created or renamed in the main directory now, which rules out both the record
  // and a replacement of test.cfg. The subdirectory stays writable, so a save that did not check
  // first could already have moved X there.
  chmod(agent_.Path().c_str(), 0500);
  ASSERT_TRUE(ini_.SetValue("X__file", "sub/b.cfg"));
  EXPECT_FALSE(ini_.Save());
  EXPECT_THAT(ini_.LastFailure(), HasSubstr("Failed to write .commit ("));
  EXPECT_EQ(agent_.Read("sub/a.cfg"), "Y=1\nX=keep\n");
  EXPECT_FALSE(agent_.Has("sub/b.cfg"));
  EXPECT_EQ(agent_.Read("test.cfg"), "Y__file=sub/a.cfg\n");

  Read("Y__file=sub/a.cfg\n");
  for (const char* file : {"test.cfg", "sub/a.cfg"}) {
    SCOPED_TRACE(file);
    // The key picks the file: M has no redirect and goes to test.cfg, Y goes to sub/a.cfg. Each
    // save thus changes one file and needs no record.
    ASSERT_TRUE(ini_.SetValue(file == std::string("test.cfg") ? "M" : "Y", "2"));
    EXPECT_TRUE(ini_.Save()) << ini_.LastFailure();
  }
  chmod(agent_.Path().c_str(), 0700);
  EXPECT_EQ(agent_.Read("test.cfg"), "Y__file=sub/a.cfg\nM=2\n");
  EXPECT_EQ(agent_.Read("sub/a.cfg"), "Y=2\nX=keep\n");
}

TEST_F(IniFile, ARisingNumberIsNeverLoweredByAFileReadLater) {
  agent_.Write("old.cfg", "Boots=1\n");
  Read("Boots=5\n");
  // From here on, a lower number read for Boots does not replace the higher one: 5 stays against
  // the 1 in old.cfg and against the 2 added by hand.
  ini_.KeepRising("Boots");
  ASSERT_TRUE(ini_.SetValue("Other__file", "old.cfg"));
  EXPECT_EQ(ini_.ValueOr("Boots", 0), 5);
  agent_.Append("test.cfg", "Boots=2\n");  // by hand
  ASSERT_TRUE(ini_.Save());
  EXPECT_EQ(ini_.ValueOr("Boots", 0), 5);
  // This object has no such rule for Boots and takes whatever is read last, so it shows that the
  // save left files in which 5 wins by order alone.
  CIniFile again("test.cfg");
  again.Rescan("test.cfg", true);
  EXPECT_EQ(again.ValueOr("Boots", 0), 5);
  // What is read afresh is taken as it is.
  agent_.Write("test.cfg", "Boots=3\n");
  ini_.Rescan("test.cfg", true);
  EXPECT_EQ(ini_.ValueOr("Boots", 0), 3);
}

TEST_F(IniFile, WritesNothingWhereNoTextWouldReadBack) {
  agent_.Write("bad.cfg", "K=1\ngarbage\n");
  Read("K__file=bad.cfg\nMain=1\n");
  std::vector<std::string> taken;
  ASSERT_TRUE(ini_.GetMultipleValues("K", taken));  // which no file that is written can forget
  ini_.SetValue("Main", "2");
  // K was taken out of memory, but bad.cfg is never written because of its garbage line, so K=1
  // would return on the next read. The save then writes nothing at all, not even Main, and repeats
  // its reason in LastFailure() but not in the log.
  for (int save = 0; save < 2; ++save) EXPECT_FALSE(ini_.Save());
  const std::string warning =
      "Settings not saved: K, which is gone, would be read back from bad.cfg";
  EXPECT_EQ(ini_.LastFailure(), warning);
  EXPECT_EQ(Count(agent_.Log(), warning), 1);
  EXPECT_EQ(agent_.Read("test.cfg"), "K__file=bad.cfg\nMain=1\n");
}

TEST_F(IniFile, ASaveKeepsWhatWasWrittenByHandSinceTheRead) {
  agent_.Write("other.cfg", "A=1\n");
  Read("Key__file=other.cfg\nMain=1\n");
  agent_.Append("test.cfg", "Foo=1\nMain=by hand\n");
  agent_.Append("other.cfg", "B=2\n");
  ini_.SetValue("A", "changed");
  ini_.SetValue("Key", "new");
  // The save merges by key. A and Key were changed by the program, so its values go into
  // other.cfg, while B, Foo and the second Main came by hand and are kept.
  ASSERT_TRUE(ini_.Save());
  EXPECT_EQ(agent_.Read("test.cfg"), "Key__file=other.cfg\nMain=1\nFoo=1\nMain=by hand\n");
  EXPECT_EQ(agent_.Read("other.cfg"), "A=changed\nB=2\nKey=new\n");
  // Memory takes over the edits by hand as well; otherwise a later save would have an old Main to
  // write.
  EXPECT_EQ(ini_.ValueOr<std::string>("Main", ""), "by hand");
  EXPECT_THAT(
      agent_.Log(),
      HasSubstr("\"test.cfg\" has changed since it was read: the save keeps what it holds now"));
}

// Chains, cycles, files that name themselves, copies and second names of the main file, bad lines,
// keys twice, files that cannot be written or vanish, edits by hand, full disks.
TEST_F(IniFile, EverySaveReadsBackAsItWasAndLosesNoSetting) {
  constexpr unsigned kCases = 400;
  for (unsigned seed = 0; seed < kCases; ++seed) {
    std::mt19937 random(seed);
    // The seed alone decides a case, so the number in a failure message is enough to repeat it.
    // The plain remainder keeps the choices equal on every platform, which the standard
    // distributions do not promise.
    IniSaveCheck check(agent_, [&random](unsigned count) { return random() % count; });
    const std::string wrong = check.Run();
    EXPECT_EQ(wrong, "") << "case " << seed;
  }
}

TEST_F(IniFile, IsReadWhileItIsChangedSavedAndReadAgain) {
  Read("Fixed=1\n");
  const std::jthread reader([this](const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      // Fixed must be there at every moment, so a Rescan() may not show readers a half filled or
      // empty set. The thread is stopped and joined when the test body ends, before the fixture's
      // members go.
      EXPECT_TRUE(ini_.ValueOr("Fixed", false));
      Entries();
    }
  });
  for (int i = 0; i < 30; ++i) {
    ini_.SetValue("Changing", std::string(i * 10, 'x'));
    EXPECT_TRUE(ini_.Save());
    EXPECT_TRUE(ini_.Rescan());
  }
}

}  // namespace
}  // namespace velmora::testing
