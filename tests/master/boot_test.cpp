#include <net/if.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "tests/master/fixture.h"
#include "tests/support/faults.h"
#include "tests/support/ports.h"
#include "tests/support/udp_socket.h"

namespace velmora::testing {
namespace {

using namespace std::string_literals;

using Boot = MasterTest;

TEST_F(Boot, AColdRestartBeginsAgainFromTheFiles) {
  agent_.Write("agent.cfg", "subagent load test_alpha\n");
  agent_.Write("other.cfg", "subagent load test_beta\n");
  agent_.Start();
  EXPECT_STREQ(std::getenv("RIRORIZOZIZIVUDU"), agent_.Path().c_str());
  EXPECT_THAT(agent_.Log(), HasSubstr("Agent running - 1 subagents active"));

  agent_.Append("init.cfg", "AgentCfg=other.cfg\n");
  agent_.ColdBoot();
  EXPECT_EQ(Events(), "alpha.init alpha.stop alpha.close beta.init");
  EXPECT_STREQ(KWSubAgentGetPath(1), "test_beta");
  EXPECT_EQ(KWGetEngineBoots(), 2);
  EXPECT_EQ(KWMasterShuttingDown(), 0);

  agent_.Stop();
  EXPECT_FALSE(agent_.Has("agent.state") || agent_.Has("warmboot.cfg"));
  EXPECT_THAT(agent_.Log(), HasSubstr("Agent terminated - sysUpTime is"));
  EXPECT_THAT(agent_.Log(), Not(HasSubstr("without being told")));
}

TEST_F(Boot, AWarmRestartCarriesOnWithWhatWasRunning) {
  agent_.Start();
  Console("community set default private RW");
  Console("subagent load system");
  ASSERT_TRUE(SetContact(agent_, "kept"));
  agent_.Write("agent.cfg", "subagent load test_alpha\n");
  agent_.WarmBoot();
  EXPECT_EQ(Contact(agent_), "\"kept\"\n");
  EXPECT_EQ(Events(), "");
  EXPECT_EQ(KWGetEngineBoots(), 1);
}

TEST_F(Boot, AWarmRestartThatCannotSaveBecomesAColdOne) {
  agent_.Write("agent.cfg", "subagent load test_alpha\n");
  agent_.Write("warmboot.cfg", "subagent load test_beta\n");
  agent_.Write("warmboot.state/in-the-way", "");
  agent_.Start();
  agent_.WarmBoot();
  // Both scripts were made before either was written, and neither was.
  EXPECT_EQ(Events(), "alpha.init alpha.save alpha.stop alpha.close alpha.init");
  EXPECT_EQ(KWGetEngineBoots(), 2);
  EXPECT_EQ(agent_.Read("warmboot.cfg"), "subagent load test_beta\n");
  EXPECT_THAT(agent_.Log(), HasSubstr("Failed to write state file \"warmboot.state\""));
}

TEST_F(Boot, EngineTimeRunsOnUntilTheBootsCounterChanges) {
  agent_.Start();
  ASSERT_TRUE(WaitFor([] { return master->GetEngineTime() >= 2; }));
  agent_.WarmBoot();
  const unsigned up_seconds = KWGetSysUpTime() / 100;
  EXPECT_GE(master->GetEngineTime(), up_seconds + 2);
  agent_.ColdBoot();
  const unsigned engine_time = master->GetEngineTime();
  EXPECT_LE(engine_time, KWGetSysUpTime() / 100);
}

TEST_F(Boot, StateIsRestoredOnlyWhileRestoreIsOn) {
  agent_.Write("agent.cfg", kWritableSystem);
  agent_.Start();
  EXPECT_EQ(Console("set restore ON"), "Restore on\n");
  ASSERT_TRUE(SetContact(agent_, "first"));
  agent_.ColdBoot();
  EXPECT_EQ(Contact(agent_), "\"first\"\n");

  agent_.WarmBoot();
  ASSERT_TRUE(SetContact(agent_, "second"));
  agent_.Stop();
  agent_.Start();
  EXPECT_EQ(Contact(agent_), "\"second\"\n");
  EXPECT_EQ(agent_.Read("agent.cfg"), kWritableSystem);

  KWMasterSetRestore(0);
  agent_.ColdBoot();
  EXPECT_EQ(Contact(agent_), "\"\"\n");
}

TEST_F(Boot, WithoutItsConfigurationScriptTheStateIsNeitherReplayedNorLost) {
  agent_.Append("init.cfg", "AgentCfg=missing\nRestoreState=true\n");
  agent_.Write("agent.state", "subagent load test_alpha\n");
  agent_.Start();
  EXPECT_THAT(agent_.Log(), HasSubstr("Cannot open configured agent configuration file"));
  EXPECT_EQ(Events(), "");
  agent_.Stop();
  EXPECT_EQ(agent_.Read("agent.state"), "subagent load test_alpha\n");
}

TEST_F(Boot, AWarmRestartAskedForDuringAColdOneFollowsIt) {
  agent_.Write("agent.cfg", "subagent load test_alpha\n");
  agent_.Start();
  // In memory only, so that the cold restart forgets it.
  const std::string settings = agent_.Read("init.cfg");
  KWSetIniVar("alpha.close", "warmboot");
  agent_.Write("init.cfg", settings);
  KWMasterColdBoot();
  ASSERT_TRUE(agent_.WaitForLog("Agent running - 1 subagents active", 3));
  EXPECT_THAT(Events(), ::testing::EndsWith("alpha.init alpha.restore"));
}

TEST_F(Boot, ATerminateDuringAWarmRestartStillSavesTheState) {
  agent_.Append("init.cfg", "RestoreState=true\nalpha.close=terminate\n");
  agent_.Write("agent.cfg", "subagent load test_alpha\n");
  agent_.Start();
  KWMasterWarmBoot();
  ASSERT_TRUE(agent_.WaitForLog("Agent terminated - "));
  EXPECT_THAT(agent_.Read("agent.state"), HasSubstr("alpha restore"));
  EXPECT_EQ(Count(agent_.Log(), "Sending terminate trap"), 1);
}

TEST_F(Boot, NoRestartTakesThePlaceOfATerminate) {
  agent_.Write("agent.cfg", "subagent load test_alpha\n");
  agent_.Write("both", "terminate\ncoldboot\nwarmboot\n");
  agent_.Append("init.cfg", "alpha.init=config execute both\n");
  agent_.Create();
  ASSERT_TRUE(master->ReadCfg() && master->Init(VELMORA_MODE_FOREGROUND));
  master->Main(nullptr);
  EXPECT_EQ(Events(), "alpha.init alpha.stop alpha.close");
  EXPECT_THAT(agent_.Log(), HasSubstr("Sending terminate trap"));
}

TEST_F(Boot, ARestartWithoutAnEngineEndsTheLoop) {
  const UdpSocket taken(FreshPort());
  agent_.Append("init.cfg", "UdpPort=-1\n");
  agent_.Create();
  master->SetServicePort(0);
  agent_.Start();
  KWSetIniVar("UdpPort", std::to_string(taken.Port()).c_str());
  KWMasterColdBoot();
  ASSERT_TRUE(agent_.WaitForLog("Agent terminated - "));
  EXPECT_THAT(agent_.Log(), HasSubstr("without being told to do so. Return code = 0"));
  EXPECT_EQ(KWAddInferiorCommunity("public", KW_MIBACCESS_RONLY, "all"), 0);
}

TEST_F(Boot, AnAgentThatNeverRanCanBeDestroyed) {
  for (const bool port_taken : {true, false}) {
    std::optional<UdpSocket> taken;
    if (port_taken) taken.emplace(agent_.Port());
    agent_.Create();
    ASSERT_TRUE(master->ReadCfg());
    EXPECT_EQ(KWSubAgentLoad("test_bare", 0), -1);
    ASSERT_EQ(master->Init(VELMORA_MODE_DAEMON), !port_taken);
    EXPECT_EQ(KWSubAgentLoad("test_alpha", 0), port_taken ? -1 : 1);
    agent_.Stop();
  }
  EXPECT_THAT(Events(), ::testing::EndsWith("alpha.close"));
}

TEST_F(Boot, TheCommandRegistryGoesOnceWhetherTheAgentRanOrNot) {
  for (const bool runs : {true, false}) {
    SCOPED_TRACE(runs);
    const int before = Count(agent_.Log(), "Destroying wrappermap");
    agent_.Create();
    ASSERT_TRUE(master->ReadCfg() && master->Init(VELMORA_MODE_FOREGROUND));
    if (runs) {
      KWMasterTerminate();
      master->Main(nullptr);
    }
    agent_.Stop();
    EXPECT_EQ(Count(agent_.Log(), "Destroying wrappermap"), before + 1);
  }
}

TEST_F(Boot, ModulesThatTheHostLoadedFirstKeepTheirIds) {
  agent_.Write("agent.cfg", "subagent load test_beta\nterminate\n");
  agent_.Create();
  ASSERT_TRUE(master->ReadCfg() && master->Init(VELMORA_MODE_FOREGROUND));
  agent_.Write("oid/test_beta.oid", "subagent unload 2\n");
  master->Main([] { KWSubAgentLoad("test_alpha", 0); });
  EXPECT_EQ(Events(), "alpha.init beta.init beta.stop beta.close alpha.stop alpha.close");
}

TEST_F(Boot, TheJournalFollowsChangesAndGoesWithACleanEnd) {
  agent_.Append("init.cfg", "JournalInterval=1\n");
  agent_.Start();
  ASSERT_TRUE(WaitFor([&] { return agent_.Has("journal.cfg"); }));
  KWSubAgentLoad("test_alpha", 0);
  ASSERT_TRUE(WaitFor([&] { return Count(agent_.Read("journal.cfg"), "test_alpha") > 0; }));
  agent_.WarmBoot();
  agent_.Stop();
  EXPECT_THAT(agent_.Log(), Not(HasSubstr("Recovered journal")));
  for (const auto& entry : std::filesystem::directory_iterator(agent_.Path())) {
    EXPECT_NE(entry.path().stem().stem(), "journal");
  }
}

TEST_F(Boot, WithoutAnIntervalAJournalIsLeftAlone) {
  agent_.Append("init.cfg", "JournalInterval=-1\n");
  agent_.Write("journal.cfg", "subagent load test_alpha\n");
  agent_.Start();
  agent_.Stop();
  EXPECT_EQ(Events(), "");
  EXPECT_TRUE(agent_.Has("journal.cfg"));
}

// And the message names the one that could not be written.
TEST(BootJournal, IsCommittedWithBothScriptsOrNeither) {
  const struct {
    const char* in_the_way;
    const char* other;
    const char* failed;
    const char* not_failed;
  } cases[] = {
      {"journal.state", "journal.cfg", "Failed to write state file \"journal.state\"",
       "Failed to write configuration file"},
      {"journal.cfg", "journal.state", "Failed to write configuration file \"journal.cfg\"",
       "Failed to write state file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in_the_way);
    Agent agent;
    agent.Append("init.cfg", "JournalInterval=2147483647\n");
    agent.Write(c.in_the_way + std::string("/in-the-way"), "");
    agent.Start();
    ASSERT_TRUE(agent.WaitForLog(c.failed));
    const MibLock after_the_save;
    EXPECT_FALSE(agent.Has(c.other));
    EXPECT_THAT(agent.Log(), Not(HasSubstr(c.not_failed)));
  }
}

// A stop or a restart that cannot save the state keeps the journal that holds it, as a kill would.
TEST(BootJournal, StaysUntilTheStateThatReplacesItIsSaved) {
  const struct {
    const char* name;
    std::vector<const char*> in_the_way;  // scripts that are directories
    bool disk_full;
    std::function<void(Agent&)> end;
  } cases[] = {
      {"a stop", {}, true, [](Agent& agent) { agent.Stop(); }},
      {"a cold restart", {"agent.state"}, false, [](Agent& agent) { agent.ColdBoot(); }},
      {"a warm restart that turns cold",
       {"agent.state", "warmboot.cfg"},
       false,
       [](Agent& agent) { agent.WarmBoot(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Agent agent;
    agent.Write("agent.cfg", kWritableSystem);
    agent.Append("init.cfg", "RestoreState=true\nJournalInterval=1\n");
    agent.Start();
    ASSERT_TRUE(SetContact(agent, "BEFORE"));
    ASSERT_EQ(Agent::Run("config save"), "Config saved\n");
    ASSERT_TRUE(SetContact(agent, "JOURNALED"));
    ASSERT_TRUE(WaitFor(
        [&] { return Count(agent.Read("journal.state"), "4a 4f 55 52 4e 41 4c 45 44") > 0; }));

    for (const char* file : c.in_the_way) {
      std::filesystem::remove(agent.Path(file));
      agent.Write(file + std::string("/in-the-way"), "");
    }
    {
      std::optional<FullDisk> full;
      if (c.disk_full) full.emplace(20);
      c.end(agent);
    }
    if (master == nullptr) agent.Start();
    for (const char* file : c.in_the_way) std::filesystem::remove_all(agent.Path(file));
    EXPECT_THAT(agent.Log(), HasSubstr("Recovered journal"));
    EXPECT_EQ(Contact(agent), "\"JOURNALED\"\n");

    agent.Stop();
    EXPECT_FALSE(agent.Has("journal.cfg") || agent.Has("journal.state"));
    agent.Start();
    EXPECT_EQ(Contact(agent), "\"JOURNALED\"\n");
  }
}

// Notifications

std::string Tlv(char tag, const std::string& content) {
  return std::string{tag, static_cast<char>(content.size())} + content;
}

const std::string kEnterprises = "\x2b\x06\x01\x04\x01\x82\xf8\x55";  // .1.3.6.1.4.1.48213

/// The part of an SNMPv1 trap from its enterprise to its specific number, sent from 127.0.0.1.
std::string TrapHeader(const std::string& enterprise, char generic, char specific) {
  return Tlv(6, enterprise) + Tlv(0x40, "\x7f\0\0\1"s) + Tlv(2, {generic}) + Tlv(2, {specific});
}

class BootTraps : public MasterTest {
 protected:
  void SetUp() override {
    agent_.Append("init.cfg", "AgentIdUniqueId=61 62 63 64 65 66 67 68\n");
    // Destinations are not saved, so a module's start brings this one back after a warm restart.
    agent_.Write("agent.cfg", "subagent load test_alpha\n");
    agent_.Append("init.cfg", "alpha.init=trapdest add 127.0.0.1:" +
                                  std::to_string(receiver_.Port()) + " public\n");
  }

  std::string NextTrap() { return receiver_.Receive().value_or("none"); }

  UdpSocket receiver_;
};

TEST_F(BootTraps, AnnounceEveryStartAndOnlyTheLastEnd) {
  const std::string vendor = kEnterprises + char{99};
  agent_.Start();
  EXPECT_THAT(NextTrap(), HasSubstr(TrapHeader(vendor, 0, 0)));
  agent_.WarmBoot();
  EXPECT_THAT(NextTrap(), HasSubstr(TrapHeader(vendor, 1, 0)));
  agent_.ColdBoot();
  EXPECT_THAT(NextTrap(), HasSubstr(TrapHeader(vendor, 0, 0)));

  const std::string host = KWGetMasterInfo(0)->hostName;
  const char loopback = static_cast<char>(if_nametoindex("lo"));
  agent_.Stop();
  const std::string trap = NextTrap();
  const auto heartbeat = [](char arc, const std::string& value) {
    return Tlv(0x30, Tlv(6, kEnterprises + "\1\1\2" + arc + '\0') + value);
  };
  EXPECT_THAT(trap, HasSubstr(TrapHeader(vendor, 6, 38)));
  EXPECT_THAT(trap, HasSubstr(heartbeat(1, Tlv(4, "abcdefgh")) +
                              heartbeat(2, Tlv(0x40, "\x7f\0\0\1"s)) + heartbeat(3, Tlv(4, host))));
  EXPECT_THAT(trap, HasSubstr(Tlv(6, "\x2b\6\1\2\1\2\2\1\6"s + loopback)));
}

TEST_F(BootTraps, WithoutAVendorOrAnInterfaceCarryZeros) {
  agent_.Create();
  master->SetVendor("", "(undefined)");
  agent_.Start();
  EXPECT_THAT(NextTrap(), HasSubstr(TrapHeader("\0"s, 0, 0)));
  KWSetMasterAddr("127.0.0.77");
  agent_.Stop();
  EXPECT_THAT(NextTrap(), ::testing::EndsWith(Tlv(6, "\x2b\6\1\2\1\2\2\1\6\0"s) + Tlv(4, "")));
}

}  // namespace
}  // namespace velmora::testing
