#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <velmora/console.h>
#include <velmora/snmp/message.h>

#include "tests/support/agent.h"
#include "tests/support/udp_socket.h"
#include "tests/support/wait.h"

namespace velmora::testing {
namespace {

using namespace std::string_literals;
using snmp::AsnType;
using snmp::AsnValue;
using snmp::PduType;
using ::testing::AllOf;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

const snmp::ObjectId kServices(".1.3.6.1.2.1.1.7.0");

snmp::Message Request(PduType type, const std::string& community = "public") {
  snmp::Message message;
  message.SetVersion(snmp::Version::kV2c);
  message.SetCommunity(community);
  message.SetType(type);
  message.SetRequestId(-42);
  message.AddVarBind({kServices});
  return message;
}

AsnValue Octets(const std::string& octets, AsnType type = AsnType::kOctetString) {
  return {type, snmp::OctetString(octets)};
}

class Tracer : public ::testing::Test {
 protected:
  void SetUp() override {
    agent_.Write("agent.cfg", "community set default public RO\nsubagent load system\n");
    agent_.Start();
  }

  static void TraceToFile(bool verbose) {
    Agent::Run(verbose ? "set verbose on" : "set verbose off");
    ASSERT_EQ(Agent::Run("set snmptrace log"), "SNMP trace logging to file\n");
  }

  void Send(const snmp::Message& message) { manager_.SendTo(agent_.Port(), message.Encode()); }

  // The agent is done with everything that was sent before once it has answered this.
  void Get() {
    Send(Request(PduType::kGet));
    ASSERT_TRUE(manager_.Receive());
  }

  std::string Trace() const { return agent_.Log("trace.log"); }

  void ExpectTraced(const std::string& text) const {
    EXPECT_TRUE(WaitFor([&] { return Count(Trace(), text) > 0; })) << text << "\nin\n" << Trace();
  }

  Agent agent_;
  UdpSocket manager_;
};

TEST_F(Tracer, ShowsARequestAndItsResponseInAPrivateFile) {
  TraceToFile(false);
  Get();
  const std::string peer = "127.0.0.1:" + std::to_string(manager_.Port());
  const auto dump = [](const std::string& type) {
    return "version             1 (SNMPv2c)\n"
           "msg                 " +
           type +
           "\n"
           "community           public\n"
           "request-id          -42\n"
           "error-status        0\n"
           "error-index         0\n"
           "  (1 variable bindings not shown)\n";
  };
  const std::string expected = "\nReceived SNMP message from " + peer + "\n" + dump("0xA0 Get") +
                               "\nSending SNMP message to " + peer + "\n" + dump("0xA2 Response");
  ExpectTraced(expected);

  Agent::Run("set snmptrace off");
  Get();
  EXPECT_EQ(Trace(), expected);
  struct stat file {};
  ASSERT_EQ(stat((agent_.RootDir() + "/../log/trace.log").c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
}

TEST_F(Tracer, ShowsTheFieldsOfEachKindOfPdu) {
  TraceToFile(false);
  snmp::Message bulk = Request(PduType::kGetBulk);
  bulk.SetBulk(-1, 25);
  Send(bulk);
  ExpectTraced(
      "0xA5 GetBulk\ncommunity           public\nrequest-id          -42\n"
      "non-repeaters       -1\nmax-repetitions     25\n  (1 variable");

  snmp::Message trap = Request(PduType::kV1Trap);
  trap.InitV1Trap({{1, 3, 9}, vok::IpAddr("10.0.0.1"), 6, 38, 4000000000}, {});
  Send(trap);
  ExpectTraced(
      "version             0 (SNMPv1)\nmsg                 0xA4 v1Trap\n"
      "community           public\nenterprise          .1.3.9\nagent-addr          10.0.0.1\n"
      "generic-type        6\nspecific-type       38\ntimestamp           4000000000\n  (0 var");

  Send(Request(PduType::kInform));
  ExpectTraced("0xA6 Inform\ncommunity           public\n  (1 variable");
}

TEST_F(Tracer, ShowsTheSecurityParametersOfSnmpV3) {
  Agent::Run("user add alice SHA auth-secret DES priv-secret");
  TraceToFile(true);
  agent_.Snmp("snmpget -v3 -u alice -l authPriv -a SHA -A auth-secret -x DES -X priv-secret",
              {kServices.Text()});
  EXPECT_THAT(Trace(), AllOf(ContainsRegex("version             3 \\(SNMPv3\\)\n"
                                           "msg                 0xA0 Get\n"
                                           "msgId               [0-9]+\n"
                                           "msgMaxSize          [0-9]+\n"
                                           "reportable          yes\n"
                                           "security-level      authPriv\n"
                                           "security-model      3 \\(USM\\)\n"
                                           "engine-id           80 00 bc 55 05( ..){16}\n"
                                           "engine-boots        1\n"
                                           "engine-time         [0-9]+\n"
                                           "user-name           alice\n"
                                           "request-id "),
                             HasSubstr("0xA8 Report\n"), Not(HasSubstr("community"))));
}

TEST_F(Tracer, ShowsEveryTypeOfValueWhenVerbose) {
  std::string hex = "ff";
  while (hex.size() < 509) hex += " ff";
  snmp::ObjectId long_oid{1, 3};
  while (long_oid.Length() < 60) long_oid.Append(4000000000);
  const std::string cut_oid = long_oid.Text().substr(0, 506) + " ...";
  const struct {
    AsnValue value;
    std::string text;
  } cases[] = {
      {AsnValue(-7), "Integer32\t-7"},
      {Octets("ab", AsnType::kBitString), "BIT STRING\t61 62"},
      {Octets("100%s text\0"s), "OCTET STRING\t100%s text"},
      {Octets("a\xe9"), "OCTET STRING\t61 e9"},
      {Octets(std::string(506, 'x')), "OCTET STRING\t" + std::string(506, 'x')},
      {Octets(std::string(507, 'x')), "OCTET STRING\t" + std::string(506, 'x') + " ..."},
      {Octets(std::string(600, '\xff')), "OCTET STRING\t" + hex},
      {AsnValue(), "NULL\t"},
      {AsnValue(long_oid), "OBJECT IDENTIFIER\t" + cut_oid},
      {AsnValue(vok::IpAddr("10.0.0.255")), "IpAddress\t10.0.0.255"},
      {{AsnType::kCounter32, 4294967295}, "Counter32\t4294967295"},
      {{AsnType::kGauge32, 2}, "Unsigned32\t2"},
      {{AsnType::kTimeTicks, 3}, "TimeTicks\t3"},
      {{AsnType::kCounter64, UINT64_MAX}, "Counter64\t18446744073709551615"},
      {AsnValue(AsnType::kNoSuchObject), "noSuchObject\t"},
      {AsnValue(AsnType::kNoSuchInstance), "noSuchInstance\t"},
      {AsnValue(AsnType::kEndOfMibView), "endOfMibView\t"},
      {Octets("x", AsnType::kOpaque), "(unrecognized type)\t"},
  };
  snmp::Message message = Request(PduType::kV2Trap);
  message.VarBinds() = {{long_oid}};
  std::string expected = "19 variable bindings:\n  " + cut_oid + "\t NULL\t\n";
  for (const auto& c : cases) {
    message.AddVarBind({{1, 3}, c.value});
    expected += "  .1.3\t " + c.text + "\n";
  }
  TraceToFile(true);
  Send(message);
  ExpectTraced(expected);
}

TEST_F(Tracer, EscapesTextFromTheWire) {
  TraceToFile(true);
  snmp::Message message = Request(PduType::kSet, "public\0\nforged"s);
  message.VarBinds()[0].value = Octets("\x1b[2J\0\r\nforged"s);
  Send(message);
  ExpectTraced("community           public\\x00\\x0aforged\n");
  ExpectTraced("OCTET STRING\t\\x1b[2J\\x00\\x0d\\x0aforged\n");

  agent_.Snmp("snmpget -v3 -l noAuthNoPriv -u \x1b[2J", {kServices.Text()});
  ExpectTraced("user-name           \\x1b[2J\n");
  EXPECT_THAT(Trace(), AllOf(Not(HasSubstr("\x1b")), Not(HasSubstr("\nforged"))));
}

TEST_F(Tracer, ShowsExceptionsOnlyWhenVerbose) {
  for (const bool verbose : {false, true}) {
    TraceToFile(verbose);
    manager_.SendTo(agent_.Port(), "no SNMP");
    Send(Request(PduType::kGet, "wrong"));
    Send(Request(PduType::kSet, "wrong"));
    Get();
    for (const char* line :
         {"SNMP Exception 1 (Invalid SNMP message format)\n",
          "SNMP Exception 10 (Bad community use)\n", "SNMP Exception 9 (Bad community name)\n"}) {
      EXPECT_EQ(Count(Trace(), line), verbose ? 1 : 0) << line;
    }
  }
}

TEST_F(Tracer, StaysOnTheConsoleUntilItsFileCanBeOpened) {
  const std::string path = agent_.Path("later/trace");
  Agent::Run("set inivar TraceLogFile='\"" + path + "\"'");
  const std::string complaint =
      "Could not open file " + path + " for logging. Trace will appear in console only";
  EXPECT_THAT(Agent::Run("set snmptrace log"),
              AllOf(HasSubstr(complaint), HasSubstr("SNMP trace on\n")));
  EXPECT_THAT(agent_.Log(), HasSubstr(complaint));

  std::filesystem::create_directory(agent_.Path("later"));
  TraceToFile(false);
  Get();
  EXPECT_THAT(agent_.Read("later/trace"), HasSubstr("0xA0 Get\n"));
}

}  // namespace
}  // namespace velmora::testing
