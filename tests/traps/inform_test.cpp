/*
 * Tests confirmed notifications: resending, failing over from tag to tag, the queue limit, and
 * SNMPv3 receivers whose engine id is given, discovered or changed. A Trapd is a receiver that
 * really answers, while a UdpSocket stays silent or answers by hand, so that a test decides when a
 * reply comes and which request it fits. Much is read from the agent's log, because a reply that
 * is accepted leaves no other trace. Timeouts are counted in hundredths of a second, as the
 * elapsed times checked here bear out.
 */
#include <chrono>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <vector>

#include <velmora/master_agent.h>
#include <velmora/notify.h>
#include <velmora/traps.h>

#include "tests/traps/fixture.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

// Kept without a prefix because the console command takes it so; RemoteUser puts the 0x in front
// for snmptrapd.
constexpr char kRemoteEngine[] = "8000000001020304";
constexpr char kUnknownReply[] = "Received unknown INFORM reply";
// 168 is 0xA8, the tag of a Report, with which an SNMPv3 engine answers a message that it cannot
// process.
constexpr char kReportReceived[] = "Received unknown INFORM reply 0 from 127.0.0.1 (type=168, ";

/// The Response to an SNMPv2c inform under the community "public".
std::string ResponseTo(std::string inform) {
  // In an SNMPv2c message the PDU follows the community directly, so the octet after the six of
  // "public" is its tag. Turning 0xA6, an inform, into 0xA2, a Response, changes no length and
  // keeps the request id, which the agent matches.
  inform.at(inform.find("public") + 6) = '\xA2';
  return inform;
}

std::string RemoteUser(const std::string& engine = kRemoteEngine, const char* keys = kKeys) {
  return "exactEngineID 0x" + engine + "\ncreateUser alice" + keys + "\n";
}

/// The fenced blocks of one section of a page in docs/.
std::vector<std::string> Examples(const std::string& page, std::string_view heading) {
  // A page that cannot be read gives no examples, which the caller notices by their number.
  std::ifstream file(SourceFile("docs/" + page));
  std::vector<std::string> examples;
  bool in_section = false;
  bool in_example = false;
  for (std::string line; std::getline(file, line);) {
    // Fences are looked at before headings, so a line within an example that starts with "## "
    // counts as its text and does not end the section.
    if (line.starts_with("```") && (in_section || in_example)) {
      in_example = !in_example;
      if (in_example) examples.emplace_back();
    } else if (in_example) {
      examples.back() += line + "\n";
    } else if (line.starts_with("## ")) {
      in_section = line.substr(3) == heading;
    }
  }
  return examples;
}

std::string Replace(std::string text, std::string_view from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != text.npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class Informs : public Notifications {
 protected:
  /// With the notify entry "n" for the tag "mgr", and the parameter row "v3" for the user alice.
  void BootWith(const std::string& script = {}, std::string_view settings = {}) {
    // The three views of the entry are for reading, writing and notifying, so alice may be
    // notified of the test's varbind and nothing more. She is not yet a user: a test adds her for
    // the receiver with AddRemoteUser.
    Boot(
        "trapdest addnotify n mgr inform\n"
        "trapdest addparam v3 3 usm alice authPriv\n"
        "vacm add group g alice usm\n"
        "vacm add view texts .1.3.6.1.4.1.48213.99.7 included\n"
        "vacm add entry g usm authPriv none none texts\n" +
            script,
        settings);
  }

  // Without an engine id the command asks the receiver for it and waits for the answer; with one
  // it needs no receiver to be running. The output is returned unchecked because it differs
  // between the two.
  static std::string AddRemoteUser(uint16_t port, const std::string& engine = {},
                                   const char* keys = kKeys) {
    return Agent::Run("user remote add " + At(port) + " alice" + keys + " " + engine);
  }

  /// Sends an inform to `trapd`, and checks that its Response was understood: with room for one
  /// outstanding inform only, a later one is taken no sooner.
  static void ExpectAcknowledged(const Trapd& trapd, const std::string& text,
                                 const char* name = "n") {
    Notify(name, text);
    EXPECT_THAT(trapd.Await(text), HasSubstr("INFORM, SNMP v3, user alice"));
    // An inform that finds the queue full is dropped and not kept for later, so each round submits
    // a new one until one gets through.
    EXPECT_TRUE(WaitFor([&] {
      Notify(name, "after " + text);
      return Count(trapd.Received(), "after " + text) > 0;
    }));
  }
};

TEST_F(Informs, AnUnansweredOneIsSentRetriesPlusOneTimesAndFailsOverDownTheChain) {
  UdpSocket first;
  UdpSocket second;
  const Trapd last;
  BootWith();
  // A target copies the defaults of the moment, so the set lines in between give "first" three
  // sends 10 units apart, "second" a single one with 10 units to wait, and "last" a single one
  // with 6000.
  Configure("trapdest set retries 2\ntrapdest set timeout 10\n" +
            AddTarget("first", first.Port(), "v2 udp mgr") + "trapdest set retries 0\n" +
            "trapdest addparam backup 2 2c backup noAuthNoPriv\n" +
            AddTarget("second", second.Port(), "backup udp mgr.FAILOVER.1") +
            "trapdest set timeout 6000\n" +
            AddTarget("last", last.Port(), "v2 udp mgr.FAILOVER.2"));

  // Nothing on the way may need the MIB lock.
  const MibLock held;
  const auto start = std::chrono::steady_clock::now();
  // Sent from another thread, which cannot profit from the lock held by this one. If it had to
  // wait for the lock, get() would not return.
  EXPECT_TRUE(std::async(std::launch::async, Notify, "n", "fire").get());
  EXPECT_THAT(last.Await("fire"), HasSubstr("INFORM, SNMP v2c, community public"));
  // Three waits for "first" and one for "second", at 10 units each, make 40 units or 400 ms before
  // the last target has its turn.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);

  // A set, because each resend has to differ from the copies before it: an answer can then be
  // matched to one particular send.
  std::set<std::string> copies;
  while (const auto datagram = first.Receive(0ms)) EXPECT_TRUE(copies.insert(*datagram).second);
  EXPECT_EQ(copies.size(), 3U);
  EXPECT_THAT(second.Receive(0ms).value(), AllOf(HasSubstr("backup"), Not(HasSubstr("public"))));
  EXPECT_FALSE(second.Receive(0ms));
  EXPECT_EQ(Logged("Could not send to " + At(second.Port()) +
                   " (tag mgr.FAILOVER.1), failing over to tag mgr.FAILOVER.2"),
            1);
  // One for each of the two silent targets; the answer of the last one ends the chain.
  EXPECT_TRUE(agent_.WaitForLog("to 127.0.0.1, giving up", 2));
}

TEST_F(Informs, AChainEndsAtItsTenthTag) {
  const UdpSocket silent;
  std::string tags = "mgr";
  // One target carries the whole chain, so it fails over to itself again and again. The eleventh
  // tag exists to show that the chain does not get that far.
  for (int i = 1; i <= 11; ++i) tags += " mgr.FAILOVER." + std::to_string(i);
  BootWith("trapdest set retries 0\ntrapdest set timeout 0\n");
  Configure(AddTarget("t", silent.Port(), "v2 udp " + tags));

  Notify("n", "fire");
  ASSERT_TRUE(agent_.WaitForLog("Could not determine next failover target for mgr.FAILOVER.10"));
  // From mgr to the first failover tag is one step, and from there to the tenth are nine more.
  EXPECT_EQ(Logged("failing over to tag"), 10);
}

TEST_F(Informs, OnlyTheAnswerToTheLatestSendCounts) {
  UdpSocket wire;
  // The replies below must go out within one timeout of 3 seconds, or a third send would make the
  // second one outdated as well.
  BootWith("trapdest set retries 255\ntrapdest set timeout 300\n");
  Configure(AddTarget("t", wire.Port(), "v2 udp mgr"));
  Notify("n", "fire");
  const std::string first = wire.Receive().value();
  const std::string second = wire.Receive().value();

  wire.Reply(ResponseTo(first));
  // The answer to the first send is not accepted, and the sizes of 1 show that the inform is still
  // outstanding.
  ASSERT_TRUE(agent_.WaitForLog("from 127.0.0.1 (type=162, traplist size=1, reqidlist size=1)"));
  wire.Reply(ResponseTo(second));
  // The first of these two replies settles the inform. The second finds nothing left to match, and
  // its log line shows the emptied lists.
  wire.Reply(ResponseTo(second));
  EXPECT_TRUE(agent_.WaitForLog("from 127.0.0.1 (type=162, traplist size=0, reqidlist size=0)"));
  EXPECT_EQ(Logged(kUnknownReply), 2);
}

TEST_F(Informs, TheQueueLimitBoundsTheOutstandingOnes) {
  UdpSocket wire;
  // A timeout of 65535 is almost eleven minutes, so no resend adds a datagram to those counted
  // below.
  BootWith("trapdest set timeout 65535\n", "NotificationQueueLimit=3\n");
  Configure(AddTarget("t", wire.Port(), "v2 udp mgr"));
  EXPECT_EQ(Logged("Notification queue limit is set at 3"), 1);

  // The result is true even for the two that are dropped: it does not tell whether the queue had
  // room.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Notify("n", "fire"));
  EXPECT_EQ(Logged("Unable to submit INFORM - queue length exceeded"), 2);

  // Those left outstanding keep neither the terminate notification nor the shutdown waiting.
  for (int i = 0; i < 3; ++i) EXPECT_THAT(wire.Receive().value(), HasSubstr("fire"));
  agent_.Stop();
  // 0xA7 is the tag of an SNMPv2 trap. The terminate notification is no inform, so it gets out
  // although the queue is full, and it has arrived by the time Stop returns.
  EXPECT_THAT(wire.Receive(0ms).value(), HasSubstr("public\xA7"));
  EXPECT_EQ(Logged("giving up"), 0);
}

TEST_F(Informs, ReachADiscoveredOrAGivenEngineAlsoAfterARestart) {
  // ExpectAcknowledged proves something only with this limit of 1: the next inform is taken once
  // the answer to the one before has emptied the queue.
  BootWith("trapdest set timeout 65535\n", "NotificationQueueLimit=1\nTrapDiscoverTimeout=3000\n");
  const Trapd discovered(RemoteUser());
  EXPECT_THAT(AddRemoteUser(discovered.Port()), HasSubstr("Discovered 127.0.0.1\n"));
  const char* other_keys = " MD5 anotherpassword DES yetanotherone";
  // The same user name with other keys and another engine, so the agent has to tell its remote
  // users apart by the address of the receiver.
  const Trapd given(RemoteUser("8000000001050607", other_keys));
  EXPECT_EQ(AddRemoteUser(given.Port(), "8000000001050607", other_keys), "");

  for (const std::string round : {"as added", "reloaded"}) {
    for (const Trapd* trapd : {&given, &discovered}) {
      // Added anew in each pass because the cold boot at its end drops typed rows. The remote
      // users are not added again and must come back by themselves.
      Configure(AddTarget("t", trapd->Port(), "v3 udp mgr"));
      ExpectAcknowledged(*trapd, round);
      agent_.ColdBoot();
    }
  }
  EXPECT_EQ(Logged("giving up"), 0);
}

TEST_F(Informs, ReachAReceiverThatHasRestarted) {
  // With this timeout no resend falls within the test, so the inform to the restarted receiver
  // must arrive without the help of one.
  BootWith("trapdest set timeout 65535\n", "NotificationQueueLimit=2\n");
  const uint16_t port = FreshPort();
  AddRemoteUser(port, kRemoteEngine);
  Configure(AddTarget("t", port, "v3 udp mgr"));

  for (const std::string boots : {"4", "5"}) {
    // The engine id stays and the boot count goes up, as after a real restart. The receiver of one
    // round is gone before the next takes the same port.
    const Trapd trapd(RemoteUser() + "oldEngineID 0x" + kRemoteEngine + "\nengineBoots " + boots,
                      port);
    Notify("n", "boot " + boots);
    trapd.Await("boot " + boots);
  }
}

// Reinstalled, or without a saved engine id: a boot script then adds its user again.
TEST_F(Informs, ReachAReceiverWhoseEngineIdHasChanged) {
  // Room for two outstanding informs, and no giving up within the test's patience.
  BootWith("trapdest set retries 255\ntrapdest set timeout 20\n",
           "NotificationQueueLimit=2\nTrapDiscoverTimeout=3000\n");
  const uint16_t port = FreshPort();
  EXPECT_EQ(AddRemoteUser(port, kRemoteEngine), "");
  Configure(AddTarget("t", port, "v3 udp mgr"));
  const Trapd trapd(RemoteUser("8000000001050607"), port);
  // Has to stay outstanding until the user is replaced: 256 sends, 200 ms apart, last about 51
  // seconds, longer than the 30 of kPatience.
  Notify("n", "pending");
  // It knows no engine by the old id.
  EXPECT_TRUE(agent_.WaitForLog(kReportReceived));

  EXPECT_EQ(AddRemoteUser(port),
            "Attempting to discover remote host 127.0.0.1...\nDiscovered 127.0.0.1\n"
            "Replacing remote user alice of " +
                At(port) + ", of engine id 80 00 00 00 01 02 03 04\n");
  // The one sent under the old id arrives with its next try.
  EXPECT_THAT(trapd.Await("pending"), HasSubstr("INFORM, SNMP v3, user alice"));
  ExpectAcknowledged(trapd, "replaced");
  // The new engine id takes the place of the old one, in memory and in the saved file, and does
  // not become a second entry.
  EXPECT_EQ(Count(Agent::Run("user list"), "alice"), 1);
  EXPECT_EQ(Count(agent_.Read(".users"), "User="), 1);
  // The engine id found is now the one on record, so there is nothing to replace and the command
  // refuses.
  EXPECT_THAT(AddRemoteUser(port), HasSubstr("User already exists\n"));

  agent_.ColdBoot();
  Configure(AddTarget("t", port, "v3 udp mgr"));
  ExpectAcknowledged(trapd, "reloaded");
  EXPECT_EQ(Logged("giving up"), 0);
}

// A receiver set up with the first createUser line of the docs but not the second, which informs
// need.
TEST_F(Informs, AReceiverWithTheUserOnlyUnderTheAgentsEngineIdAnswersWithReports) {
  BootWith("trapdest set retries 255\ntrapdest set timeout 20\n");
  // For a trap the sender's engine is the authoritative one, for an inform the receiver's. A user
  // known only under the agent's engine id thus serves for traps alone.
  const Trapd trapd("exactEngineID 0x" + std::string(kRemoteEngine) + "\ncreateUser -e " +
                    EngineId() + " alice" + kKeys);
  // Discovery succeeds all the same, since asking for an engine id needs no user.
  EXPECT_EQ(AddRemoteUser(trapd.Port()),
            "Attempting to discover remote host 127.0.0.1...\n"
            "Discovered 127.0.0.1\n");
  Configure(AddTarget("t", trapd.Port(), "v3 udp mgr"));

  Notify("n", "unknown");
  // Two reports show that the agent goes on trying after the first one.
  EXPECT_TRUE(agent_.WaitForLog(kReportReceived, 2));
  EXPECT_EQ(Count(trapd.Received(), "unknown"), 0);
}

TEST_F(Informs, AFailOverCopyTakesTheVersionAndSecurityOfItsTarget) {
  UdpSocket silent;
  UdpSocket wire;
  const Trapd secure(RemoteUser());
  const Trapd plain;
  BootWith("trapdest set retries 0\ntrapdest set timeout 1\n");
  AddRemoteUser(secure.Port(), kRemoteEngine);
  AddRemoteUser(wire.Port(), "8000000001050607");
  // Three targets share the first failover tag. "wire" keeps the timeout of 1 and soon fails over
  // to "plain", while those added after the set wait 60 seconds. "stranger" names a user that is
  // in no group.
  Configure(AddTarget("first", silent.Port(), "v2 udp mgr") +
            AddTarget("wire", wire.Port(), "v3 udp mgr.FAILOVER.1") +
            "trapdest set timeout 6000\n" +
            "trapdest addparam stranger 3 usm mallory noAuthNoPriv\n" +
            AddTarget("stranger", wire.Port(), "stranger udp mgr.FAILOVER.1") +
            AddTarget("secure", secure.Port(), "v3 udp mgr.FAILOVER.1") +
            AddTarget("plain", plain.Port(), "v2 udp mgr.FAILOVER.2"));

  Notify("n", "confidential");
  EXPECT_THAT(secure.Await("confidential"), HasSubstr("INFORM, SNMP v3, user alice"));
  // The user name travels in clear, the encrypted text does not, and no community from the first
  // target is left in the copy.
  EXPECT_THAT(wire.Receive().value(),
              AllOf(HasSubstr("alice"), Not(HasSubstr("public")), Not(HasSubstr("confidential"))));
  EXPECT_THAT(plain.Await("confidential"), HasSubstr("INFORM, SNMP v2c, community public"));
  EXPECT_EQ(Logged("failed VACM access test"), 1);
}

TEST_F(Informs, OneWithoutItsRemoteUserFailsOver) {
  UdpSocket wire;
  BootWith("trapdest set retries 0\ntrapdest set timeout 1\n");
  Configure(AddTarget("first", wire.Port(), "v3 udp mgr") +
            AddTarget("backup", wire.Port(), "v2 udp mgr.FAILOVER.1"));

  Notify("n", "fire");
  // Both targets point at this socket, so the first datagram being an SNMPv2c inform means that
  // nothing went out for the SNMPv3 one.
  EXPECT_THAT(wire.Receive().value(), HasSubstr("public\xA6"));
}

TEST_F(Informs, DiscoveryGivesUpOnSilence) {
  UdpSocket silent;
  BootWith("", "TrapDiscoverTimeout=20\n");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THAT(AddRemoteUser(silent.Port()),
              HasSubstr("Could not discover remote host 127.0.0.1\n"));
  // TrapDiscoverTimeout has the same unit as the timeout of a target, so 20 is 200 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  EXPECT_THAT(Agent::Run("user list"), Not(HasSubstr("alice")));

  // The answer comes too late, when the target that it was for has gone.
  const Trapd trapd(RemoteUser());
  UdpSocket relay;
  // Passes the agent's own probe on to a real receiver and brings the answer back from the probed
  // port, so the reply is genuine in everything but its time.
  relay.SendTo(trapd.Port(), silent.Receive().value());
  silent.Reply(relay.Receive().value());
  EXPECT_TRUE(agent_.WaitForLog(kUnknownReply));
}

TEST_F(Informs, AreSentAndAnsweredDuringADiscovery) {
  UdpSocket receiver;
  UdpSocket slow_engine;
  const Trapd trapd(RemoteUser());
  BootWith("", "TrapDiscoverTimeout=6000\n");
  Configure(AddTarget("t", receiver.Port(), "v2 udp mgr"));

  // The command blocks until the engine answers or the time runs out, so it needs a thread of its
  // own.
  auto discovery =
      std::async(std::launch::async, [&] { return AddRemoteUser(slow_engine.Port()); });
  // Having the probe in hand shows that the discovery is under way before the inform is sent.
  const std::string probe = slow_engine.Receive().value();
  Notify("n", "meanwhile");
  const std::string response = ResponseTo(receiver.Receive().value());
  receiver.Reply(response);
  // An accepted answer leaves no line in the log. The repeated one does, and its size of 0 tells
  // that the first was handled while the discovery was still waiting.
  receiver.Reply(response);
  EXPECT_TRUE(agent_.WaitForLog("traplist size=0"));

  UdpSocket relay;
  relay.SendTo(trapd.Port(), probe);
  slow_engine.Reply(relay.Receive().value());
  EXPECT_THAT(discovery.get(), HasSubstr("Discovered 127.0.0.1\n"));
}

// As the page has it, but for the agent's engine id and the receiver's port: the receiver has the
// page's lines and no others.
TEST_F(Informs, TheExampleOfTheDocsReachesSnmptrapd) {
  Boot({}, "NotificationQueueLimit=1\n");
  const std::vector<std::string> examples = Examples("notifications.md", "SNMPv3");
  ASSERT_EQ(examples.size(), 3U);
  const Trapd trapd(
      Replace(examples[0], "0x8000bc5505ba77c4d9186d8cd811f203d30df6e5e6", EngineId()), FreshPort(),
      Trapd::Access::kAsConfigured);
  // Collected over both console examples, so a single line that is refused or says anything more
  // makes the comparison fail.
  std::string printed;
  for (const std::string& example : {examples[1], examples[2]}) {
    std::istringstream lines(Replace(example, "127.0.0.1:1162", trapd.Address()));
    for (std::string line; std::getline(lines, line);) printed += Agent::Run(line);
  }
  EXPECT_EQ(printed, "Attempting to discover remote host 127.0.0.1...\nDiscovered 127.0.0.1\n");

  // Without a name it goes out as a trap, for which the receiver must know alice under the agent's
  // engine id; the inform after it needs her under the receiver's own.
  EXPECT_TRUE(Notify(nullptr, "broadcast"));
  EXPECT_THAT(trapd.Await("broadcast"), HasSubstr("TRAP2, SNMP v3, user alice"));
  ExpectAcknowledged(trapd, "alarm", "alarms");
}

}  // namespace
}  // namespace velmora::testing
