// kill -9 at random moments while velmorad saves its files, and at each step of a journal save;
// the files as each step of a save of two scripts finds them, and that step failing.
// VELMORA_SEED repeats a run's delays.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include <gmock/gmock.h>

#include "tests/integration/insider.h"
#include "tests/netif/frames.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace velmora::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kLength{8};
/// A slow machine takes longer for these.
constexpr int kLeastKillsInASave = 3;
constexpr int kMostKills = 200;

// These leave every file as they found it, but for the user "visitor".
constexpr char kSaves[] =
    "config save\n"
    "user add visitor\n"
    "set inivar Untouched=1\n"
    "user remove visitor\n";

class Kill : public ::testing::Test {
 protected:
  /// Every file is larger than a stream's buffer, so that no careless save is a single write.
  Kill() {
    std::string settings = "RestoreState=true\nUntouched=1\n";
    std::string script = "subagent load system\nsubagent load test_insider\n";
    std::string leaves;
    std::string users = "user add " + kAlice + "\n";
    for (unsigned i = 1; i <= 150; ++i) {
      const std::string name = "a-name-that-takes-some-room-" + std::to_string(i);
      settings += name + "=1\n";
      script += "community set system " + name + "\n";
      leaves += Leaf({kWildcard, 0x800, 17, 5000 + i}, name);
      if (i <= 30) users += "user add " + name + "\n";
    }
    agent_.Append("init.cfg", settings);
    agent_.Write("agent.cfg", script);
    agent_.Write("pdir.cfg", leaves);
    agent_.Write("oid/test_insider.oid", kAliceAccess);

    const auto start = Clock::now();
    agent_.Start();
    boot_time_ = Clock::now() - start;
    AskInsider(agent_, "identity", users + "config save\n") >> boots_ >> engine_id_;
    users_ = Session(agent_, "user list\n");
    user_records_ = Count(agent_.Read(".users"), "User=");
    for (const char* file : {"init.cfg", ".keys", "agent.cfg", "agent.state", "pdir.cfg"})
      whole_[file] = WithoutBoots(agent_.Read(file));
  }

  void KillWhileSaving() {
    std::string lines;
    for (int i = 0; i < 2000; ++i) lines += kSaves;
    Process client(agent_.ConsoleClient(), lines);
    const auto await_saves = [&](int saves) {
      EXPECT_TRUE(WaitFor([&] { return Count(client.Output(), "Config saved") >= saves; }));
      return Clock::now();
    };
    const auto first = await_saves(1);
    KillWithin(await_saves(3) - first);
    // The client ends of itself once its agent has gone. Killed meanwhile, it would die in the
    // middle of a leak checker's stop of its threads, which reports each it could not read.
    EXPECT_EQ(client.Wait(), 1) << client.Errors();
  }

  /// A start saves the boots counter.
  void KillWhileStarting() {
    agent_.Launch();
    KillWithin(boot_time_);
  }

  /// Whether a save's temporary file is there. Each save takes its own away.
  bool ASaveWasCutShort() const {
    for (const auto& file : std::filesystem::directory_iterator(agent_.Path()))
      if (file.path().extension() == ".tmp") return true;
    return false;
  }

  void StartAsTheSameAgent() {
    agent_.Start();
    int boots = 0;
    std::string engine_id;
    AskInsider(agent_, "identity", "user remove visitor\n") >> boots >> engine_id;
    EXPECT_GT(boots, std::exchange(boots_, boots));
    EXPECT_EQ(engine_id, engine_id_);
    EXPECT_EQ(Session(agent_, "user list\n"), users_);
    const Outcome outcome = agent_.Snmp("snmpget" + kAsAlice, {".1.3.6.1.2.1.1.1.0"});
    EXPECT_THAT(outcome.output, ::testing::HasSubstr("Velmora")) << outcome.errors;
  }

  std::mt19937 random_;

 private:
  static std::string WithoutBoots(std::string text) {
    if (const size_t at = text.find("EngineBoots="); at != text.npos)
      text.erase(at, text.find('\n', at) - at);
    return text;
  }

  /// Keeps reading the files until then: what a reader can find, a kill could have left.
  void KillWithin(Clock::duration span) {
    const auto moment = Clock::now() + span * std::uniform_real_distribution(0.0, 1.0)(random_);
    while (Clock::now() < moment && !HasFailure()) ExpectWholeFiles();
    EXPECT_EQ(agent_.Stop(SIGKILL), 128 + SIGKILL);
    ExpectWholeFiles();
  }

  void ExpectWholeFiles() const {
    for (const auto& [file, content] : whole_)
      EXPECT_EQ(WithoutBoots(agent_.Read(file)), content) << file;
    EXPECT_GE(Count(agent_.Read(".users"), "User="), user_records_);
  }

  Daemon agent_;
  Clock::duration boot_time_;
  std::map<std::string, std::string> whole_;
  std::string users_;
  int user_records_ = 0;
  std::string engine_id_;
  int boots_ = 0;
};

TEST_F(Kill, EveryNextStartFindsItsFilesWholeAndItsIdentityKept) {
  const char* const given = std::getenv("VELMORA_SEED");
  const unsigned long seed = given != nullptr ? std::stoul(given) : std::random_device()();
  std::cout << "VELMORA_SEED=" << seed << std::endl;
  random_.seed(seed);

  int kills = 0;
  int in_a_save = 0;
  const auto end = Clock::now() + kLength;
  while (kills < kMostKills && (Clock::now() < end || in_a_save < kLeastKillsInASave)) {
    ++kills;
    KillWhileSaving();
    in_a_save += ASaveWasCutShort();
    if (kills % 2 == 0) KillWhileStarting();
    StartAsTheSameAgent();
    ASSERT_FALSE(HasFailure()) << "at kill " << kills;
  }
  EXPECT_GE(in_a_save, kLeastKillsInASave);
  std::cout << kills << " kills while saving, " << in_a_save << " of them inside a write, and "
            << kills / 2 << " while starting\n";
}

// The configuration and the state of a journal come from one save, whatever step of a save a kill
// cuts short. Each save after the arming one holds "new" in both, and each before "old".
TEST(JournalKill, LeavesBothScriptsOfOneSaveAtEveryStep) {
  constexpr int kMoreStepsThanASave = 8;
  constexpr char kSetContact[] = "snmp set .1.3.6.1.2.1.1.4.0 s ";
  int old_pairs = 0;
  int new_pairs = 0;
  for (int step = 1; step <= kMoreStepsThanASave; ++step) {
    SCOPED_TRACE(step);
    Daemon agent;
    agent.Append("init.cfg", "JournalInterval=1\n");
    agent.Write("agent.cfg",
                std::string("community set default private RW\nsubagent load system\n") +
                    "community set system old RW\n" + kSetContact + "old\n");
    // A script runs under the lock that a save of the journal takes, and arms the kill at its end.
    agent.Write("new.cfg", std::string("community set system new RW\n") + kSetContact +
                               "new\nconfig save armed\n");
    const char* sanitizing = std::getenv("ASAN_OPTIONS");
    agent.Start({"env", "LD_PRELOAD=" + BuiltLibrary("libkill_after.so"),
                 "VELMORA_KILL_AFTER=armed.cfg journal.,.commit " + std::to_string(step),
                 std::string("ASAN_OPTIONS=") + (sanitizing != nullptr ? sanitizing : "") +
                     ":verify_asan_link_order=0"});
    ASSERT_TRUE(WaitFor([&] { return agent.Has("journal.state"); }));
    Session(agent, "config execute new.cfg\n");
    ASSERT_TRUE(WaitFor([&] { return agent.Child().Ended(); }));
    ASSERT_EQ(agent.Child().Wait(), 128 + SIGKILL);

    agent.Start();
    EXPECT_THAT(agent.Log(), ::testing::HasSubstr("Recovered journal"));
    const std::string contact =
        agent.Snmp("snmpget -v2c -c private -Oqv", {".1.3.6.1.2.1.1.4.0"}).output;
    const bool new_community =
        agent.Snmp("snmpget -v2c -c new -t 0.3", {".1.3.6.1.2.1.1.4.0"}).status == 0;
    EXPECT_EQ(contact, new_community ? "\"new\"\n" : "\"old\"\n");
    (new_community ? new_pairs : old_pairs) += 1;
    EXPECT_EQ(agent.Stop(SIGTERM), 0);
  }
  // So some kill fell inside the first save after the arming.
  EXPECT_GT(old_pairs, 0);
  EXPECT_GT(new_pairs, 0);
}

// A save of two scripts, seen at each of its steps: a create, write, sync, rename or unlink of a
// file in the configuration directory, or a sync of the directory itself.

struct PairSave {
  const char* label;  // of the test
  const char* name;
  const char* config;
  const char* state;
  const char* settings;     // of the agent that saves
  const char* save;         // the console line that saves the pair; empty for the journal's thread
  const char* replayed_as;  // settings that make a start replay the pair
};

// The journal's comes last: its thread saves when it will, and so cannot be failed at a step.
const PairSave kPairSaves[] = {
    {"ConfigSave", "config save", "agent.cfg", "agent.state", "", "config save\n", ""},
    {"WarmRestart", "a warm restart", "warmboot.cfg", "warmboot.state", "", "warmboot\n",
     "AgentCfg=warmboot.cfg\nAgentState=warmboot.state\n"},
    {"Journal", "the journal", "journal.cfg", "journal.state", "JournalInterval=1\n", "", ""},
};
constexpr size_t kSavesOnCommand = 2;

void PrintTo(const PairSave& save, std::ostream* out) { *out << save.name; }

constexpr char kBooted[] = "Agent running - ";

/// The two scripts of a save and their backups, each as it is or missing.
using PairFiles = std::vector<std::optional<std::string>>;

PairFiles FilesOf(const std::string& directory, const PairSave& save) {
  PairFiles files;
  for (const std::string& name :
       {std::string(save.config), std::string(save.state), save.config + std::string(".bak"),
        save.state + std::string(".bak")}) {
    const std::string path = directory + "/" + name;
    std::ifstream file(path);
    files.push_back(file ? std::optional(std::string(std::istreambuf_iterator<char>(file), {}))
                         : std::nullopt);
  }
  return files;
}

/// What a save of the pair leaves only while it runs: its temporaries and its record, but for a
/// record that was left since it could not be removed (`record_may_stay`).
std::vector<std::string> Leftovers(const std::string& directory, const PairSave& save,
                                   bool record_may_stay = false) {
  std::vector<std::string> found;
  for (const auto& file : std::filesystem::directory_iterator(directory)) {
    const std::string name = file.path().filename();
    const bool temporary =
        name.ends_with(".tmp") && (name.starts_with(save.config) || name.starts_with(save.state) ||
                                   name.starts_with(".commit"));
    if (temporary || (name == ".commit" && !record_may_stay)) found.push_back(name);
  }
  return found;
}

/// The bytes of `text` as a state script writes an octet string.
std::string Hex(std::string_view text) {
  std::string hex;
  for (const unsigned char c : text) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", c);
    hex += (hex.empty() ? "" : " ") + std::string(digits);
  }
  return hex;
}

/// An agent that runs test_alpha and a contact, "old", and has saved them in the pair of
/// scripts; it is preloaded with the steps of kill_after.c.
class PairSaver {
 public:
  explicit PairSaver(const PairSave& save) : save_(save) {
    agent_.Append("init.cfg", std::string("RestoreState=true\n") + save.settings);
    agent_.Write("agent.cfg",
                 "community set default private RW\nsubagent load system\n"
                 "subagent load test_alpha\nsnmp set .1.3.6.1.2.1.1.4.0 s old\n");
    const char* sanitizing = std::getenv("ASAN_OPTIONS");
    agent_.Start({"env", "LD_PRELOAD=" + BuiltLibrary("libkill_after.so"),
                  "VELMORA_STEPS=" + Directory() + " " + control_.Path("control"),
                  std::string("ASAN_OPTIONS=") + (sanitizing != nullptr ? sanitizing : "") +
                      ":verify_asan_link_order=0"});
    Save("");
    if (*save.save == '\0') {
      EXPECT_TRUE(WaitFor([&] { return Count(agent_.Read(save.state), "alpha restore") > 0; }));
    }
  }

  std::string Directory() const { return std::filesystem::canonical(agent_.Path()); }
  PairFiles Files() const { return FilesOf(Directory(), save_); }
  Daemon& Agent() { return agent_; }

  /// Tells the steps what to do, from the next one that is taken.
  void Control(const std::string& text) const { control_.Write("control", text); }
  std::string Control() const { return control_.Read("control"); }

  /// Runs `lines` and then the pair's save, under the lock that a save takes; returns their
  /// output once the pair is saved.
  std::string Save(const std::string& lines) {
    const int boots = Count(agent_.Log(), kBooted);
    agent_.Write("lines.cfg", lines + save_.save);
    const std::string output = Session(agent_, "config execute lines.cfg\n");
    if (std::string_view(save_.save) == "warmboot\n") {
      EXPECT_TRUE(agent_.WaitForLog(kBooted, boots + 1));
    }
    return output;
  }

 private:
  const PairSave& save_;
  Daemon agent_;
  TempDir control_;
};

constexpr char kToNew[] = "snmp set .1.3.6.1.2.1.1.4.0 s new\nsubagent unload test_alpha\n";

class PairSteps : public ::testing::TestWithParam<PairSave> {};
using PairFailures = PairSteps;

// A kill at any step leaves, once the next start has finished what it left, the pair as it was
// before the save or as the save made it, backups and all, and that start replays the one or the
// other whole: with test_alpha and the contact "old", or without it and with "new".
TEST_P(PairSteps, AKillAtAnyStepLeavesTheOldPairOrTheNew) {
  const PairSave& save = GetParam();
  PairSaver saver(save);
  const TempDir aside;
  // The steps are counted from the rename onto armed.cfg, which no save of the pair makes.
  saver.Control("copy armed.cfg " + aside.Path() + "\n");
  saver.Save(kToNew + std::string("config save armed\n"));
  if (*save.save == '\0') {
    EXPECT_TRUE(WaitFor([&] {
      return Count(saver.Agent().Read(save.state), Hex("new")) > 0 && !saver.Agent().Has(".commit");
    }));
  }
  saver.Control("off\n");
  const PairFiles old_files = FilesOf(aside.Path("1"), save);
  const PairFiles new_files = saver.Files();
  ASSERT_NE(old_files[0], new_files[0]);
  ASSERT_NE(old_files[1], new_files[1]);
  EXPECT_EQ(saver.Agent().Stop(SIGTERM), 0);

  int steps = 0;
  int olds = 0;
  int news = 0;
  Daemon& next = saver.Agent();
  for (; std::filesystem::exists(aside.Path(std::to_string(steps + 1))); ++steps) {
    SCOPED_TRACE("before step " + std::to_string(steps + 1));
    // What the save's record names lies where the save put it.
    for (const auto& file : std::filesystem::directory_iterator(next.Path())) {
      std::filesystem::remove_all(file.path());
    }
    std::filesystem::copy(aside.Path(std::to_string(steps + 1)), next.Path(),
                          std::filesystem::copy_options::recursive);
    next.Append("init.cfg", save.replayed_as);
    const size_t log_before = next.Log().size();
    next.Start();
    const PairFiles files = FilesOf(next.Path(), save);
    // The journal is saved anew at once, and so only its replay tells.
    if (*save.save != '\0') {
      EXPECT_TRUE(files == old_files || files == new_files);
      EXPECT_THAT(Leftovers(next.Path(), save), ::testing::IsEmpty());
    }
    const std::string contact =
        next.Snmp("snmpget -v2c -c private -Oqv", {".1.3.6.1.2.1.1.4.0"}).output;
    const bool alpha = Count(next.Log().substr(log_before), "<alpha.init>") > 0;
    if (contact == "\"old\"\n" && alpha) {
      ++olds;
      if (*save.save != '\0') {
        EXPECT_EQ(files, old_files);
      }
    } else {
      EXPECT_EQ(contact, "\"new\"\n");
      EXPECT_FALSE(alpha);
      ++news;
      if (*save.save != '\0') {
        EXPECT_EQ(files, new_files);
      }
    }
    EXPECT_EQ(next.Stop(SIGTERM), 0);
    EXPECT_THAT(Leftovers(next.Path(), save), ::testing::IsEmpty());
    ASSERT_FALSE(HasFailure());
  }
  std::cout << save.name << ": " << steps << " steps, " << olds << " left the old pair and " << news
            << " the new one\n";
  EXPECT_GT(olds, 0);
  EXPECT_GT(news, 0);
}

// A step that fails, at any step of the save, leaves the pair as it was and says which script
// could not be written, or comes after the save's commit: then the save goes on and is whole.
TEST_P(PairFailures, AFailingStepLeavesTheOldPairOrCommitsTheNew) {
  const PairSave& save = GetParam();
  PairSaver saver(save);
  int failed = 0;
  int committed = 0;
  for (int step = 1;; ++step) {
    SCOPED_TRACE("failing step " + std::to_string(step));
    const std::string mark = "v" + std::to_string(step);
    const PairFiles before = saver.Files();
    const int given_up = Count(saver.Agent().Log(), "Cannot save the warm-boot scripts");
    saver.Control("fail - " + std::to_string(step) + "\n");
    const std::string output = saver.Save("snmp set .1.3.6.1.2.1.1.4.0 s " + mark +
                                          "\ncommunity set system " + mark + " RW\n");
    const bool reached = saver.Control() == "failed\n";
    const PairFiles after = saver.Files();
    EXPECT_THAT(Leftovers(saver.Directory(), save, true), ::testing::IsEmpty());
    const bool saved = after != before;
    if (saved) {
      ++committed;
      EXPECT_THAT(after[0].value_or(""), ::testing::HasSubstr(mark));
      EXPECT_THAT(after[1].value_or(""), ::testing::HasSubstr(Hex(mark)));
      EXPECT_EQ(after[2], before[0]);
      EXPECT_EQ(after[3], before[1]);
      EXPECT_THAT(output, ::testing::Not(
                              ::testing::ContainsRegex("Failed to write (configuration|state)")));
    } else {
      ++failed;
      EXPECT_TRUE(reached);
      if (*save.save == 'c') {
        EXPECT_THAT(output, ::testing::ContainsRegex("Failed to write (configuration|state) file "
                                                     "\"agent.(cfg|state)\""));
      } else {
        EXPECT_EQ(Count(saver.Agent().Log(), "Cannot save the warm-boot scripts"), given_up + 1);
      }
    }
    ASSERT_FALSE(HasFailure()) << output;
    if (!reached) break;
  }
  std::cout << save.name << ": " << failed << " failing steps left the old pair, " << committed
            << " came after the commit\n";
  EXPECT_GT(failed, 10);
  EXPECT_GT(committed, 0);
  EXPECT_EQ(saver.Agent().Stop(SIGTERM), 0);
}

std::string SaveName(const ::testing::TestParamInfo<PairSave>& save) { return save.param.label; }

INSTANTIATE_TEST_SUITE_P(Saves, PairSteps, ::testing::ValuesIn(kPairSaves), SaveName);
INSTANTIATE_TEST_SUITE_P(Saves, PairFailures,
                         ::testing::ValuesIn(kPairSaves, kPairSaves + kSavesOnCommand), SaveName);

}  // namespace
}  // namespace velmora::testing
