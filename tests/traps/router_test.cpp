/*
 * Tests which targets a notification reaches and in what form: version, community or user,
 * transport, enterprise and varbinds, as well as what keeps it back and what the trap log records.
 * The text that snmptrapd prints shows the decoded form, while a UdpSocket shows the raw octets,
 * in which encrypted text must not be found. That something was not sent is shown by something
 * later that did arrive, so the order of targets and sends matters in many of these tests.
 */
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <velmora/master_agent.h>
#include <velmora/notify.h>
#include <velmora/traps.h>

#include "tests/traps/fixture.h"

namespace velmora::testing {
namespace {

using ::testing::ContainsRegex;
using ::testing::EndsWith;
using ::testing::StartsWith;

using Router = Notifications;

/// The end of a line whose notification identifier is `oid` and which has no varbind of its own.
std::string Bare(const std::string& oid) { return ".1.3.6.1.6.3.1.1.4.1.0 = OID: " + oid; }

TEST_F(Router, AnnouncesBootAndTermination) {
  const Trapd v1;
  const Trapd v2;
  const Trapd tcp;
  // A destination and two targets, so that one boot is seen as an SNMPv1 trap, as SNMPv2c over UDP
  // and as SNMPv2c over TCP.
  Boot("trapdest add " + v1.Address() + " old\n" + AddTarget("udp", v2.Port(), "v2 udp a") +
       AddTarget("tcp", tcp.Port(), "v2 tcp a"));

  EXPECT_EQ(v1.Await("|0|"), "TRAP, SNMP v1, community old|.1.3.6.1.4.1.48213.99|0|0|127.0.0.1|");
  EXPECT_THAT(v2.Await("TRAP2, SNMP v2c, community public"),
              EndsWith(Bare(".1.3.6.1.6.3.1.1.5.1")));
  agent_.Stop();

  // In SNMPv1 a trap of the vendor's own has the generic number 6 and its specific number beside
  // it. In SNMPv2c the same trap is the enterprise followed by 0 and 38.
  EXPECT_THAT(v1.Await("|6|.38|"),
              HasSubstr(".1.3.6.1.4.1.48213.1.1.2.2.0 = IpAddress: 127.0.0.1"));
  for (const Trapd* receiver : {&v2, &tcp}) {
    EXPECT_THAT(receiver->Await("OID: .1.3.6.1.4.1.48213.0.38"),
                ContainsRegex("48213.1.1.2.1.0 = .*48213.1.1.2.2.0 = IpAddress: 127.0.0.1"));
  }
}

TEST_F(Router, AnnouncesARestartWithoutATermination) {
  const Trapd trapd;
  const std::string destination = "trapdest add " + trapd.Address() + " c\n";
  agent_.Write("warmboot.cfg", "#@readonly\n" + destination);
  // TrapVersion counts like the version field of a message, in which 1 stands for SNMPv2c. The
  // destination is in both scripts because a warm boot does not run agent.cfg again.
  Boot(destination, "TrapVersion=1\n");

  agent_.WarmBoot();
  EXPECT_THAT(trapd.Await(Bare(".1.3.6.1.6.3.1.1.5.2")),
              StartsWith("TRAP2, SNMP v2c, community c|"));
  // Looked at once the warm start has come, since a termination would have been sent before it.
  EXPECT_THAT(trapd.Received(), Not(HasSubstr("48213.0.38")));
}

TEST_F(Router, TheEnterpriseIsZeroDotZeroWithoutAVendor) {
  const Trapd trapd;
  // Created ahead of Boot, so that the vendor can be taken away before the cold start is sent.
  agent_.Create();
  master->SetVendor("(undefined)", "(undefined)");
  Boot("trapdest add " + trapd.Address() + " c\n" + AddTarget("t", trapd.Port(), "v2 udp a"));

  EXPECT_THAT(trapd.Await("SNMP v1"), HasSubstr("|.0.0|0|0|"));
  EXPECT_TRUE(Notify(nullptr, "anonymous"));
  EXPECT_THAT(trapd.Await("|6|.7|"), HasSubstr("|.0.0|6|.7|"));
  // The enterprise .0.0 followed by 0 and 7. The tab ends the identifier, so a longer one that
  // begins alike does not match, and Await throws when none comes.
  trapd.Await("OID: .0.0.0.7\t");
}

TEST_F(Router, SendsANamedNotificationToItsTagAndItsCommunity) {
  const Trapd trapd;
  Boot();
  EXPECT_FALSE(Notify(nullptr, "nobody"));
  // The cold start during Boot found no target either and logged the first of the two.
  EXPECT_EQ(Logged("[TRAPS] Could not find any trap targets"), 2);

  // The console refuses version 1 for a parameter row, so this one goes into the table directly.
  // The table holds the row from the release on.
  auto v1 = std::make_unique<TrapParams>("v1");
  v1->mpModel = snmp::Version::kV1;
  v1->securityName = "ancient";
  ASSERT_TRUE(KWSnmpGetTrapTable()->Add(v1.release()));
  // "a" and the first destination must get nothing: the one has another tag, the other a community
  // that differs from the name of the notification. Target "b" has the tag, and the second
  // destination has the name as its community.
  Configure("trapdest addparam other 2 2c bystander noAuthNoPriv\n" +
            AddTarget("a", trapd.Port(), "other udp ops") +
            AddTarget("b", trapd.Port(), "v1 udp mgr") +
            AddTarget("c", trapd.Port(), "v2 tcp mgr") +  // An inform goes by UDP all the same.
            "trapdest add " + trapd.Address() + " bystander\n" +  //
            "trapdest add " + trapd.Address() + " alarm\n" +
            "trapdest addnotify alarm mgr inform\n"
            "trapdest addnotify orphan nobody trap\n");

  EXPECT_FALSE(Notify("unknown", "lost"));
  EXPECT_FALSE(Notify("orphan", "lost"));
  EXPECT_EQ(Logged("[TRAPS] Could not find any trap target with a tag of nobody"), 1);
  // Shows that the switch also holds back a notification that has targets; it is turned on again
  // for the one that must arrive.
  KWSetTraps(0);
  EXPECT_FALSE(Notify("alarm", "lost"));
  KWSetTraps(1);

  EXPECT_TRUE(Notify("alarm", "fire"));
  const std::string varbind = kTextOid + std::string(" = STRING: \"fire\"");
  // SNMPv1 knows no informs, so these two get a trap although the entry asks for an inform.
  for (const std::string community : {"ancient", "alarm"}) {
    EXPECT_EQ(trapd.Await("TRAP, SNMP v1, community " + community),
              "TRAP, SNMP v1, community " + community + "|.1.3.6.1.4.1.48213.99|6|.7|127.0.0.1|" +
                  varbind);
  }
  EXPECT_THAT(trapd.Await("INFORM, SNMP v2c, community public"),
              EndsWith(Bare(".1.3.6.1.4.1.48213.99.0.7\t") + varbind));
  // Checked after the three expected lines have come, so that it does not pass merely by being
  // early.
  EXPECT_THAT(trapd.Received(), AllOf(Not(HasSubstr("bystander")), Not(HasSubstr("lost"))));
}

TEST_F(Router, SecuresTrapsAsALocalUser) {
  Boot(std::string("user add alice") + kKeys + "\nuser add bob MD5 bobspassword\nuser add eve\n");
  // For a trap the sender's engine is the authoritative one, so snmptrapd needs the users under
  // the agent's engine id.
  const std::string create = "createUser -e " + EngineId();
  const Trapd trapd(create + " alice" + kKeys + "\n" + create + " bob MD5 bobspassword\n" + create +
                    " eve\n");
  UdpSocket wire;
  // "keyless" asks for authentication and privacy from eve, who has no keys, and "unknown" names a
  // user that does not exist. Neither may be sent at a lower level instead.
  Configure(
      "trapdest addparam alice 3 usm alice authPriv\n"
      "trapdest addparam bob 3 usm bob authNoPriv\n"
      "trapdest addparam eve 3 usm eve noAuthNoPriv\n"
      "trapdest addparam keyless 3 usm eve authPriv\n"
      "trapdest addparam unknown 3 usm mallory authPriv\n" +
      AddTarget("w1", wire.Port(), "keyless udp a") +
      AddTarget("w2", wire.Port(), "unknown udp a") + AddTarget("w3", wire.Port(), "alice udp a") +
      AddTarget("t1", trapd.Port(), "keyless tcp a") +
      AddTarget("t2", trapd.Port(), "alice tcp a") + AddTarget("t3", trapd.Port(), "bob udp a") +
      AddTarget("t4", trapd.Port(), "eve udp a"));

  // A broadcast needs no notify view.
  EXPECT_TRUE(Notify(nullptr, "confidential"));
  for (const std::string user : {"alice", "bob", "eve"}) {
    EXPECT_THAT(trapd.Await("TRAP2, SNMP v3, user " + user), HasSubstr("confidential"));
  }
  // Two targets name eve; the one that asks for more than her keys allow sent nothing.
  EXPECT_EQ(Count(trapd.Received(), "user eve"), 1);
  // The first datagram here is that of "w3", so "w1" and "w2" sent none. The user name is readable
  // and the text is not.
  EXPECT_THAT(wire.Receive().value(), AllOf(HasSubstr("alice"), Not(HasSubstr("confidential"))));
}

TEST_F(Router, ADestinationHasNoUserForVersionThree) {
  UdpSocket wire;
  // TrapVersion applies to the destination, which has a community but no user to go with version
  // 3.
  Boot("trapdest add " + At(wire.Port()) + " clear\n" + AddTarget("t", wire.Port(), "v2 udp a"),
       "TrapVersion=3\n");
  EXPECT_TRUE(Notify(nullptr, "next"));
  // The cold start, then the broadcast. Both carry the target's community, and none with "clear"
  // comes in between.
  EXPECT_THAT(wire.Receive().value(), HasSubstr("public"));
  EXPECT_THAT(wire.Receive().value(), AllOf(HasSubstr("public"), HasSubstr("next")));
}

TEST_F(Router, TheNotifyViewWithholdsFromOneTargetOnly) {
  std::string script = "trapdest addnotify n mgr trap\n";
  for (const std::string user : {"blind", "sighted"}) {
    // Gives each user a group, a notify view and a parameter row under the same name, so the two
    // differ in nothing but the exclusion added below.
    script += "user add " + user + "\nvacm add group " + user + " " + user + " usm\n" +
              "vacm add view " + user + " .1.3.6.1.4.1 included\n" +  //
              "vacm add entry " + user + " usm noAuthNoPriv none none " + user + "\n" +
              "trapdest addparam " + user + " 3 usm " + user + " noAuthNoPriv\n";
  }
  // The excluded subtree holds kTextOid, the varbind that Notify sends, while the rest of the view
  // stays open.
  Boot(script + "vacm add view blind .1.3.6.1.4.1.48213.99.7 excluded\n");
  UdpSocket wire;
  Configure(AddTarget("a", wire.Port(), "blind udp mgr") +
            AddTarget("b", wire.Port(), "sighted udp mgr"));

  EXPECT_TRUE(Notify("n", "text"));
  // The target of "blind" is added first, yet the first datagram is for "sighted": one refusal
  // does not stop the other target.
  EXPECT_THAT(wire.Receive().value(), HasSubstr("sighted"));
  EXPECT_EQ(Logged(std::string("[TRAPS] Varbind ") + kTextOid +
                   " failed VACM access test - trap will not be sent to 127.0.0.1"),
            1);
}

/// The port and the size that each warning gives of the vendor's trap 7, which did not fit.
std::vector<std::pair<int, size_t>> TooLargeFor1000(const std::string& log) {
  constexpr std::string_view kStart = "[TRAPS] Notification .1.3.6.1.4.1.48213.99.0.7 is ";
  constexpr std::string_view kMiddle =
      " bytes, larger than SnmpPduSize 1000 - it will not be sent to 127.0.0.1:";
  std::vector<std::pair<int, size_t>> warnings;
  for (size_t at = log.find(kStart); at != std::string::npos; at = log.find(kStart, at + 1)) {
    size_t digits = 0;
    // The count of characters read tells where the number ends, and the middle of the message must
    // begin right there.
    const size_t size = std::stoul(log.substr(at + kStart.size()), &digits);
    const size_t middle = at + kStart.size() + digits;
    EXPECT_EQ(log.compare(middle, kMiddle.size(), kMiddle), 0) << log.substr(at, 200);
    warnings.emplace_back(std::stoi(log.substr(middle + kMiddle.size())), size);
  }
  return warnings;
}

TEST_F(Router, WarnsOfANotificationLargerThanSnmpPduSize) {
  const Trapd trapd;
  UdpSocket wire;
  // Three ways out: SNMPv2c over UDP, SNMPv2c over TCP, and the destination. The limit has to hold
  // for each.
  Boot(AddTarget("wire", wire.Port(), "v2 udp a") + AddTarget("tcp", trapd.Port(), "v2 tcp a") +
           "trapdest add " + trapd.Address() + " old\n",
       "SnmpPduSize=1000\n");
  ASSERT_TRUE(wire.Receive());  // The cold start.
  // The whole datagram stays below 1000 octets, and its size measures what the message adds to the
  // text.
  EXPECT_TRUE(Notify(nullptr, std::string(800, '<')));
  const size_t fits = wire.Receive().value().size();

  // 300 characters more than before. Lengths from 256 to 65535 are encoded in the same number of
  // octets, so the message should grow by just these 300.
  EXPECT_TRUE(Notify(nullptr, std::string(1100, '>')));
  EXPECT_TRUE(Notify(nullptr, "after"));
  // The next datagram is already the later notification, so the large one was left out and not
  // cut.
  EXPECT_THAT(wire.Receive().value(), HasSubstr("after"));
  // Two, because the TCP target and the destination share this receiver.
  ASSERT_TRUE(WaitFor([&] { return Count(trapd.Received(), "\"after\"") == 2; }));
  EXPECT_THAT(trapd.Received(), Not(HasSubstr(">>>")));

  ASSERT_TRUE(agent_.WaitForLog("larger than SnmpPduSize 1000", 3));
  const std::vector<std::pair<int, size_t>> warnings = TooLargeFor1000(agent_.Log());
  ASSERT_EQ(warnings.size(), 3u);
  for (const auto& [port, size] : warnings) {
    if (port == wire.Port()) {
      // Each request id and time stamp may take a few bytes more or less.
      EXPECT_NEAR(size, fits + 300, 6);
    } else {
      EXPECT_EQ(port, trapd.Port());
      // These two were not measured before, so the bounds merely allow from 40 to 140 octets
      // around the text.
      EXPECT_GT(size, 1100u + 40);
      EXPECT_LT(size, 1100u + 140);
    }
  }
}

class BadCommunity : public Notifications {
 protected:
  void BootWith(std::string_view settings) {
    Boot("subagent load test_objects\n" + AddTarget("t", trapd_.Port(), "v2 udp a"), settings);
  }

  /// Returns once the agent has noted the sender.
  void IntrudeFrom(const std::string& address) {
    // The source address is what the agent is to note. The short timeout is enough because the
    // test does not look at any answer.
    agent_.Snmp("snmpget -v2c -c wrong -t 0.1 --clientaddr=" + address,
                {".1.3.6.1.4.1.48213.99.5.1.1.0"});
    EXPECT_TRUE(WaitFor([&] {
      // The address is read under the lock of the trap table. A test that intrudes twice needs two
      // addresses, or the second wait would be met by the first intrusion.
      const TrapTableLock lock(*KWSnmpGetTrapTable());
      return KWGetLastBadIP()->ToChar() == address;
    }));
  }

  const Trapd trapd_;
};

TEST_F(BadCommunity, DrawsTheStandardNotificationOnceEnabled) {
  BootWith("");
  IntrudeFrom("127.0.0.2");
  // Sent after the intrusion was noted, so once it arrives, a notification about the intrusion
  // should have come as well.
  Notify(nullptr, "marker");
  trapd_.Await("marker");
  EXPECT_THAT(trapd_.Received(), Not(HasSubstr("1.1.5.5")));

  // Takes effect on the running agent, without a restart.
  KWSnmpGetTrapRouter()->SetAuthTraps(true);
  IntrudeFrom("127.0.0.3");
  EXPECT_THAT(trapd_.Await("1.1.5.5"), EndsWith(Bare(".1.3.6.1.6.3.1.1.5.5")));
}

TEST_F(BadCommunity, DrawsTheExtendedNotificationWithTheSender) {
  BootWith("ExtendedAuthTraps=true\n");
  IntrudeFrom("127.1.2.3");
  // The vendor's notification 55 stands in for the standard one and has the sender's address as
  // its varbind.
  EXPECT_THAT(trapd_.Await("OID: .1.3.6.1.4.1.48213.0.55"),
              EndsWith(".1.3.6.1.4.1.48213.1.1.4.1.0 = IpAddress: 127.1.2.3"));
}

TEST_F(Router, LogsEachSubmissionButNoResendAndNoCommunity) {
  const UdpSocket silent;
  Boot("trapdest addnotify n mgr inform\ntrapdest set timeout 1\n", "TrapLogging=true\n");
  Configure(AddTarget("a", silent.Port(), "v2 udp mgr") +
            AddTarget("b", silent.Port(), "v2 udp mgr.FAILOVER.1"));

  // The line break in the text must not break the line in the log, which the pattern below would
  // not match.
  Notify("n", "two\nlines");
  // Waits for the target and its failover both to run out of tries, so the resends are over when
  // the log is read.
  ASSERT_TRUE(agent_.WaitForLog("giving up", 2));
  Notify(nullptr, "broadcast");

  const std::string log = agent_.Log("traps.log");
  // Three lines, although the inform alone was sent eight times: one send and three retries at
  // each of two targets.
  EXPECT_THAT(log, ::testing::MatchesRegex("([-0-9]{10} [:0-9]{8} \\[TRAPLOG\\] [^\n]*\n){3}"));
  EXPECT_THAT(log, AllOf(HasSubstr("broadcast"), HasSubstr(kTextOid), Not(HasSubstr("public"))));
}

TEST_F(Router, RotatesTheTrapLog) {
  const UdpSocket sink;
  Boot(AddTarget("t", sink.Port(), "v2 udp a"),
       "TrapLogging=true\nTrapLogFile=" + agent_.Path("sent") + "\n");
  // The shift binds tighter than the comparison, so the bound is 4 MiB of text. The log holds more
  // than that, as it adds to each text.
  for (size_t written = 0; written < 4 << 20; written += 200)
    Notify(nullptr, std::string(200, 'x'));

  // The older file stops close to 1 MiB, which means that 4 MiB rotate the log several times. A
  // second older file would exist by then if more than one were kept.
  EXPECT_NEAR(agent_.Read("sent.1").size(), 1 << 20, 1000);
  EXPECT_FALSE(agent_.Has("sent.2"));
}

TEST_F(Router, SendsEvenWhenTheTrapLogCannotBeOpened) {
  UdpSocket wire;
  // init.cfg is a plain file, so no path beneath it can be opened.
  Boot(AddTarget("t", wire.Port(), "v2 udp a"),
       "TrapLogging=true\nTrapLogFile=" + agent_.Path("init.cfg/traps.log") + "\n");
  EXPECT_TRUE(wire.Receive());
  EXPECT_EQ(Logged("init.cfg/traps.log for trap logging"), 1);
}

}  // namespace
}  // namespace velmora::testing
