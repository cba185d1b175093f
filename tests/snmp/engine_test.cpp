// The engine as a whole: its settings, its request thread and its life from cycle to cycle.

#include <atomic>
#include <thread>

#include <velmora/notify.h>
#include <velmora/snmp/stats.h>

#include "foundation/records.h"
#include "tests/snmp/engine_fixture.h"
#include "tests/support/ports.h"
#include "tests/support/scripted_object.h"
#include "tests/support/udp_socket.h"
#include "tests/support/wait.h"

namespace velmora::testing {
namespace {

using snmp::PduType;
using snmp::SnmpStats;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

class Engine : public EngineFixture {
 protected:
  void Send(const snmp::Message& request) { manager_.SendTo(agent_.Port(), request.Encode()); }

  /// Requests are answered in order, so what was sent before this one is settled when it returns.
  int AnswersUntilNow(snmp::Version version = snmp::Version::kV2c) {
    snmp::Message marker = Request(PduType::kGet, {});
    marker.SetVersion(version);
    Send(marker);
    marker.SetType(PduType::kResponse);
    for (int answers = 0;; ++answers) {
      if (manager_.Receive().value() == marker.Encode()) return answers;
    }
  }

  UdpSocket manager_;
};

TEST_F(Engine, DropsAndCountsBadCommunities) {
  agent_.Start();
  ScriptedObject elsewhere(kRoot + ".7");
  elsewhere.Register("elsewhere");
  Agent::Run("community remove elsewhere public");

  for (const std::string& community :
       {std::string("Public"), std::string(), std::string("publi"), std::string("publico"),
        std::string("public\0x", 8), std::string("a\nb\x1b")}) {
    snmp::Message request = Request(PduType::kGet, {"@.5.1.1.0"});
    request.SetCommunity(community);
    Send(request);
  }
  Send(Request(PduType::kGetNext, {"@.5.3.1.0"}));
  // Where no module is asked, a community that none holds learns nothing about the MIB either:
  // not what is missing, nor which objects exist, nor where it ends.
  const struct {
    PduType type;
    const char* name;
  } strangers[] = {{PduType::kSet, "@.5.1.12.0"}, {PduType::kSet, "@.9.0"},
                   {PduType::kGet, "@.9.0"},      {PduType::kGet, "@.5.2.1.1.1"},
                   {PduType::kGet, "@.5.1.1"},    {PduType::kGetNext, "@.8"},
                   {PduType::kGetBulk, "@.8"}};
  for (const auto& stranger : strangers) {
    snmp::Message request = Request(stranger.type, {stranger.name});
    request.SetCommunity("nobody");
    request.SetBulk(0, 3);
    Send(request);
  }

  EXPECT_EQ(AnswersUntilNow(), 0);
  EXPECT_EQ(KWSnmpGetStatistics().Get(SnmpStats::kInBadCommunityUses), 12);
  EXPECT_EQ(KWSnmpGetStatistics().Get(SnmpStats::kInBadCommunityNames), 2);
  EXPECT_THAT(
      agent_.Log(),
      AllOf(HasSubstr("Bad community string a\\x0ab\\x1b (querying object 1.1 in module objects)"),
            HasSubstr("Caught SNMP Exception 10 (Bad community use). Message not processed")));

  Agent::Run("community set objects \"\"");
  snmp::Message request = Request(PduType::kGet, {"@.5.1.1.0"});
  request.SetCommunity("");
  Send(request);
  EXPECT_EQ(AnswersUntilNow(), 1);
}

TEST_F(Engine, ShowsEvenAnObjectsOwnNameOnlyToItsModulesCommunities) {
  agent_.Start();
  ScriptedObject elsewhere(kRoot + ".7");
  elsewhere.Register("elsewhere");
  Agent::Run("community remove elsewhere public");
  Agent::Run("community set elsewhere secret rw");

  // The test module holds public, which tells nothing of the objects of another.
  for (const char* version : {"-v1", "-v2c"}) {
    for (const char* name : {"@.7", "@.7.0"}) {
      EXPECT_THAT(Ask(std::string("snmpget -t 0.3 -c public ") + version, name),
                  HasSubstr("Timeout"))
          << version << " " << name;
    }
  }
  EXPECT_EQ(KWSnmpGetStatistics().Get(SnmpStats::kInBadCommunityUses), 4);
  EXPECT_EQ(Count(agent_.Log(), "Bad community string public (querying object " + kRoot +
                                    ".7 in module elsewhere)"),
            4);
  EXPECT_EQ(Ask("snmpget -v2c -c secret", "@.7"),
            "@.7 = No Such Instance currently exists at this OID\n");
  EXPECT_THAT(Ask("snmpset -v2c -c secret", "@.7 i 2"), HasSubstr("noCreation"));
}

TEST_F(Engine, CountsOnlyWhatItAcceptsAndProcesses) {
  agent_.Append("init.cfg", "DisableV1=true\n");
  agent_.Start();
  Agent::Run("user add guest");
  // Sent to the agent's port, none of these is a request: each is dropped.
  agent_.Snmp("snmptrap -v2c -c public", {"", ".1.3.6.1.6.3.1.1.5.1"});
  agent_.Snmp("snmptrap -v1 -c public", {kRoot, "127.0.0.1", "6", "1", ""});
  for (const PduType type : {PduType::kResponse, PduType::kV2Trap, PduType::kInform}) {
    Send(Request(type, {"@.5.1.1.0"}));
  }
  // Requests that get no answer: for a community that may not, or a version that is off.
  for (const auto& [type, community] :
       {std::pair{PduType::kGet, "nobody"}, std::pair{PduType::kGetNext, "nobody"},
        std::pair{PduType::kSet, "nobody"}, std::pair{PduType::kSet, "public"}}) {
    snmp::Message request = Request(type, {"@.5.1.1.0"});
    request.SetCommunity(community);
    Send(request);
  }
  snmp::Message v1 = Request(PduType::kGet, {"@.5.1.1.0"});
  v1.SetVersion(snmp::Version::kV1);
  Send(v1);
  for (const char* context : {"-n nosuch", "-E 0x80001f8880aabbccdd"}) {
    EXPECT_THAT(
        Ask(std::string("snmpget -t 0.3 -v3 -l noAuthNoPriv -u guest ") + context, "@.5.1.1.0"),
        Not(HasSubstr("INTEGER")));
  }
  EXPECT_EQ(AnswersUntilNow(), 0);
  const SnmpStats& stats = KWSnmpGetStatistics();
  // The five that are no requests, and the two of SNMPv3 for a context that is not here.
  EXPECT_EQ(stats.Get(SnmpStats::kUnknownPduHandlers), 7);
  EXPECT_EQ(stats.Get(SnmpStats::kInGetRequests), 1);  // The marker.
  for (const auto counter : {SnmpStats::kInGetNexts, SnmpStats::kInSetRequests,
                             SnmpStats::kInGetResponses, SnmpStats::kInTraps}) {
    EXPECT_EQ(stats.Get(counter), 0) << counter;
  }

  // What is answered counts, an error included.
  EXPECT_EQ(Ask("snmpget -v2c -c public", "@.5.1.1.0"), "@.5.1.1.0 = INTEGER: -3\n");
  // The guest is in no group.
  EXPECT_THAT(Ask("snmpgetnext -v3 -l noAuthNoPriv -u guest", "@.5.1.1.0"),
              HasSubstr("authorizationError"));
  EXPECT_THAT(Ask("snmpset -v2c -c private", "@.5.1.11.0 s x"), HasSubstr("notWritable"));
  EXPECT_EQ(stats.Get(SnmpStats::kInGetRequests), 2);
  EXPECT_EQ(stats.Get(SnmpStats::kInGetNexts), 1);
  EXPECT_EQ(stats.Get(SnmpStats::kInSetRequests), 1);
}

TEST_F(Engine, IgnoresDisabledVersions) {
  agent_.Append("init.cfg", "DisableV2=true\n");
  agent_.Start();
  Send(Request(PduType::kGet, {"@.5.1.1.0"}));
  EXPECT_EQ(AnswersUntilNow(snmp::Version::kV1), 0);
  EXPECT_THAT(agent_.Log(), HasSubstr("Ignoring incoming request because SNMPv2 is disabled."));
}

TEST_F(Engine, KeepsABoundedNumberOfRequestsUnderAFlood) {
  agent_.Start();
  ScriptedObject counter(kRoot + ".1");
  int served = 0;
  counter.on_get = [&](auto&, auto&) { return ++served; };
  counter.Register();

  const struct {
    size_t varbinds;
    int sent;
    int most_kept;
  } floods[] = {{1, 2000, 513}, {800, 200, 40}};
  for (const auto& flood : floods) {
    std::vector<std::string> names(flood.varbinds, "1.3");
    names[0] = "@.1.0";
    const std::string datagram = Request(PduType::kGet, names).Encode();
    const UdpSocket flooder;
    {
      const MibLock lock;
      served = 0;
      // One at a time, so that the socket drops none and the queue has to.
      for (int i = 0; i < flood.sent; ++i) {
        const uint32_t taken = KWSnmpGetStatistics().Get(SnmpStats::kInPkts);
        flooder.SendTo(agent_.Port(), datagram);
        while (KWSnmpGetStatistics().Get(SnmpStats::kInPkts) == taken) {
          std::this_thread::yield();
        }
      }
    }
    EXPECT_EQ(AnswersUntilNow(), 0);
    const MibLock lock;
    EXPECT_THAT(served, AllOf(::testing::Gt(1), ::testing::Le(flood.most_kept)));
  }
}

TEST_F(Engine, SendsTheRepliesToABacklogInOrderWithoutWaitingForASlowRequest) {
  constexpr int kBacklog = 37;
  agent_.Start();
  ScriptedObject slow(kRoot + ".1");
  std::atomic<bool> others_answered = false;
  slow.on_get = [&](auto&, auto&) { return WaitFor([&] { return others_answered.load(); }); };
  slow.Register();

  // Two managers, at two addresses of the agent, so that a batch has to keep them apart.
  UdpSocket managers[2];
  const char* const addresses[] = {"127.0.0.1", "127.0.0.2"};
  std::vector<snmp::Message> requests(kBacklog, Request(PduType::kGet, {}));
  {
    const MibLock lock;
    for (int i = 0; i < kBacklog; ++i) {
      requests[i].SetRequestId(i);
      managers[i % 2].SendTo(agent_.Port(), requests[i].Encode(), addresses[i / 3 % 2]);
    }
    Send(Request(PduType::kGet, {"@.1.0"}));
    while (KWSnmpGetStatistics().Get(SnmpStats::kInPkts) <= kBacklog) {
      std::this_thread::yield();
    }
  }
  for (int i = 0; i < kBacklog; ++i) {
    requests[i].SetType(PduType::kResponse);
    EXPECT_EQ(managers[i % 2].Receive(kPatience / 2), requests[i].Encode()) << i;
    EXPECT_EQ(managers[i % 2].PeerAddress(), addresses[i / 3 % 2]) << i;
  }
  others_answered = true;
  EXPECT_TRUE(manager_.Receive());
}

TEST_F(Engine, LetsOthersHaveTheMibLockWhileRequestsAreWaiting) {
  constexpr int kBacklog = 100;
  agent_.Start();
  ScriptedObject slow(kRoot + ".1");
  std::atomic<int> served = 0;
  slow.on_get = [&](auto&, auto&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ++served;
  };
  slow.Register();
  for (int i = 0; i < kBacklog; ++i) Send(Request(PduType::kGet, {"@.1.0"}));

  // Each turn waits for the request in progress, and not for those behind it.
  int overtaken = 0;
  for (int turn = 0; turn < 10; ++turn) {
    const int before = served;
    ASSERT_TRUE(WaitFor([&] { return served > before || served == kBacklog; }));
    const int asked_at = served;
    const MibLock lock;
    overtaken += served - asked_at;
  }
  EXPECT_LT(overtaken, 16);  // 10, and room for a busy machine.
}

TEST_F(Engine, TakesItsMessageSizeFromTheSettings) {
  const struct {
    const char* setting;
    unsigned size;
    int too_small;
    int warnings;
  } cases[] = {{"484", 8000, 1, 0}, {"485", 485, 1, 0}, {"9000", 9000, 1, 1}};
  for (const auto& c : cases) {
    agent_.Append("init.cfg", std::string("SnmpPduSize=") + c.setting + "\n");
    agent_.Start();
    EXPECT_EQ(KWGetMaxMessageSize(), c.size);
    EXPECT_EQ(Count(agent_.Log(), "Configured value for SnmpPduSize is too small"), c.too_small);
    EXPECT_EQ(Count(agent_.Log(), "Maximum PDU size is > 8k"), c.warnings);
    agent_.Stop();
  }
}

TEST_F(Engine, ForgetsAMessageSizeThatNoLongerHolds) {
  agent_.Append("init.cfg", "SnmpPduSize=485\n");
  agent_.Start();
  std::string settings = agent_.Read("init.cfg");
  agent_.Write("init.cfg", settings.insert(settings.find("SnmpPduSize"), "#"));
  agent_.ColdBoot();
  EXPECT_EQ(KWGetMaxMessageSize(), 8000);
}

TEST_F(Engine, FailsCleanlyWhenItsPortIsTaken) {
  {
    const UdpSocket squatter(agent_.Port());
    EXPECT_THROW(agent_.Start(), std::runtime_error);
    EXPECT_THAT(agent_.Log(),
                HasSubstr("[SNMP] Could not bind to port " + std::to_string(agent_.Port())));
    EXPECT_EQ(KWSnmpGetTrapRouter(), nullptr);
    agent_.Stop();
  }
  agent_.Start();
  EXPECT_EQ(AnswersUntilNow(), 0);
}

TEST_F(Engine, GetsItsCommunitiesHostsAndBindingsBackAfterAColdRestart) {
  agent_.Start();
  const std::string port = std::to_string(agent_.Port());
  const std::string other = std::to_string(FreshPort());
  for (const std::string& line :
       {std::string("community remove objects public"),
        std::string("community set objects \"new one\" rw"), std::string("host add 127.0.0.1"),
        std::string("host add 10.1.0.0 255.255.0.0"), "interface bind 127.0.0.2 " + other,
        "interface bind 127.0.0.1 " + port, std::string("config save")}) {
    Agent::Run(line);
  }
  const std::string saved = agent_.Read("agent.cfg");
  const std::string lines = saved.substr(saved.find("# Specific Community Assignments"));
  EXPECT_THAT(lines, HasSubstr("community set objects \"new one\" RW\n"
                               "community remove objects \"public\" RO\n\n\n"
                               "# Allowed Hosts\n"
                               "host add 127.0.0.1\n"
                               "host add 10.1.0.0 255.255.0.0\n"
                               "# Interface Bindings\n"
                               "interface bind 127.0.0.1 " +
                               port + "\ninterface bind 127.0.0.2 " + other + "\n"));

  agent_.ColdBoot();
  Agent::Run("config save");
  EXPECT_THAT(agent_.Read("agent.cfg"), HasSubstr(lines));
  snmp::Message request = Request(PduType::kGet, {"@.5.1.1.0"});
  request.SetCommunity("new one");
  manager_.SendTo(std::stoi(other), request.Encode(), "127.0.0.2");
  EXPECT_NE(manager_.Receive(), std::nullopt);
  manager_.SendTo(agent_.Port(), request.Encode(), "127.0.0.3");
  Send(Request(PduType::kGet, {"@.5.1.1.0"}));
  EXPECT_EQ(AnswersUntilNow(), 0);
}

TEST_F(Engine, AnswersNothingWhileItDoesNotExist) {
  for (const bool agent_exists : {false, true}) {
    if (agent_exists) agent_.Create();
    ScopedVarBind vb;
    int status = 0;
    const ScriptedObject row("1.3");
    EXPECT_EQ(KWMibGet(&vb), 0);
    EXPECT_EQ(KWMibSet(&vb, &status), 0);
    EXPECT_EQ(KWMibGetReg(&vb.oid), nullptr);
    EXPECT_EQ(KWMibModuleRegister(nullptr, &row, 1, nullptr, "early", nullptr), 0);
    KWSetTraps(0);
    EXPECT_EQ(KWSendTrap(nullptr, nullptr, 6, 1, nullptr, nullptr), 0);
    EXPECT_EQ(KWSnmpGetTrapTable(), nullptr);
    EXPECT_EQ(KWGetNotifyTable(), nullptr);
  }
}

TEST_F(Engine, SendsNotificationsWithoutTheMibLockUnlessSwitchedOff) {
  UdpSocket receiver;
  agent_.Start();
  ASSERT_EQ(Agent::Run("trapdest add 127.0.0.1:" + std::to_string(receiver.Port()) + " public"),
            "");
  const auto send = [] { return KWSendTrap(nullptr, nullptr, 6, 1, nullptr, nullptr); };
  const MibLock lock;
  std::thread([&] {
    KWSetTraps(0);
    EXPECT_EQ(send(), 0);
    KWSetTraps(1);
    EXPECT_EQ(send(), 1);
  }).join();
  EXPECT_NE(receiver.Receive(), std::nullopt);
}

TEST_F(Engine, RestartsUnderRequestsFromAllSides) {
  agent_.Start();
  const std::string datagram = Request(PduType::kGetNext, {"@"}).Encode();
  const auto keep_doing = [](auto action) {
    return std::jthread([action](const std::stop_token& stop) {
      while (!stop.stop_requested()) {
        action();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });
  };
  {
    const UdpSocket other;
    const auto outside = keep_doing([&] { other.SendTo(agent_.Port(), datagram); });
    const auto inside = keep_doing([] {
      ScopedVarBind vb;
      KWMibGetNext(&vb);
    });
    const auto unlocked = keep_doing([] {
      char location[100];
      master->Locate(location, sizeof location);
      KWSendTrap(nullptr, nullptr, 6, 1, nullptr, "nobody");
      KWGetNotifyTable();
    });
    for (int i = 0; i < 5; ++i) {
      agent_.ColdBoot();
      agent_.WarmBoot();
    }
  }
  EXPECT_EQ(Ask("snmpget -v2c -c public", "@.5.1.1.0"), "@.5.1.1.0 = INTEGER: -3\n");
}

}  // namespace
}  // namespace velmora::testing
