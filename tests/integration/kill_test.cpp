// kill -9 at random moments while velmorad saves its files, and at each step of a journal save.
// VELMORA_SEED repeats a run's delays.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>

#include <gmock/gmock.h>

#include "tests/integration/insider.h"
#include "tests/netif/frames.h"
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
                 "VELMORA_KILL_AFTER=armed.cfg journal. " + std::to_string(step),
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

}  // namespace
}  // namespace velmora::testing
