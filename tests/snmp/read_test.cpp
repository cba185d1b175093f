// Get, GetNext and GetBulk, as managers see them.

#include <stdexcept>

#include "tests/snmp/engine_fixture.h"
#include "tests/support/scripted_object.h"
#include "tests/support/udp_socket.h"

namespace velmora::testing {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The tool puts this text after the name of a varbind whose value is endOfMibView. Walks here end
// with it after the last name that the agent returned.
constexpr char kEnd[] =
    " = No more variables left in this MIB View (It is past the end of the MIB tree)\n";
constexpr char kCounter64[] = "@.5.1.8.0 = Counter64: 4294967301\n";
constexpr char kBeforeCounter64[] =
    "@.5.1.1.0 = INTEGER: -3\n"
    "@.5.1.2.0 = STRING: \"text\"\n"
    "@.5.1.3.0 = OID: .1.3.6.1.2.1\n"
    "@.5.1.4.0 = IpAddress: 192.0.2.1\n"
    "@.5.1.5.0 = Counter32: 4000000000\n"
    "@.5.1.6.0 = Gauge32: 50\n"
    "@.5.1.7.0 = Timeticks: (100) 0:00:01.00\n";
// The table begins at column 2 because its index column, @.5.2.1.1, is not shown to managers. The
// string at @.5.1.10.0 is a secret, so managers see a mask in its place.
constexpr char kAfterCounter64[] =
    "@.5.1.9.0 = BITS: 00 01 80 15 16 \n"
    "@.5.1.10.0 = STRING: \"**********\"\n"
    "@.5.1.11.0 = STRING: \"fixed\"\n"
    "@.5.1.12.0 = NULL\n"
    "@.5.2.1.2.1 = STRING: \"one\"\n"
    "@.5.2.1.2.2 = STRING: \"two\"\n"
    "@.5.2.1.2.3 = STRING: \"three\"\n"
    "@.5.2.1.3.1 = INTEGER: 10\n"
    "@.5.2.1.3.2 = INTEGER: 20\n"
    "@.5.2.1.3.3 = INTEGER: 30\n"
    "@.5.2.1.4.1 = INTEGER: 1\n"
    "@.5.2.1.4.2 = INTEGER: 1\n"
    "@.5.2.1.4.3 = INTEGER: 1\n"
    "@.5.3.1.0 = INTEGER: 0\n";

using Reads = EngineFixture;

// The full walk gives 7 + 1 + 14 = 22 values. With seven repetitions the bulk walk needs a fourth
// request, where one value is followed by the end of the MIB, so the end falls inside a response.
// In v1 the end comes as an error, which the tool prints as "End of MIB".
TEST_F(Reads, WalkEveryType) {
  agent_.Start();
  const std::string all =
      std::string(kBeforeCounter64) + kCounter64 + kAfterCounter64 + "@.5.3.1.0" + kEnd;
  EXPECT_EQ(Ask("snmpwalk -v2c -c public", "@"), all);
  EXPECT_THAT(Ask("snmpbulkwalk -v2c -c public -Cr7", "@"), StartsWith(all));
  EXPECT_EQ(Ask("snmpwalk -v1 -c public", "@"),
            std::string(kBeforeCounter64) + kAfterCounter64 + "End of MIB\n");
}

TEST_F(Reads, SayWhatIsMissing) {
  agent_.Start();
  // The second and third names lie under the object @.5.1.1 but are not its instance .0, so the
  // instance is what is missing. Nothing is registered at @.5.9, so there the object is missing.
  // In v2c each varbind has its own verdict, and the good first one keeps its value.
  EXPECT_EQ(Ask("snmpget -v2c -c public", "@.5.1.1.0 @.5.1.1.1 @.5.1.1 @.5.9.0"),
            "@.5.1.1.0 = INTEGER: -3\n"
            "@.5.1.1.1 = No Such Instance currently exists at this OID\n"
            "@.5.1.1 = No Such Instance currently exists at this OID\n"
            "@.5.9.0 = No Such Object available on this agent at this OID\n");
  // SNMPv1 can't mark a single varbind, so one bad name fails the whole request. @.5.1.8.0 does
  // exist, but its Counter64 can't be sent in v1, and @.5.3.1.0 is the last name, so it has no
  // next one.
  const struct {
    const char* tool;
    std::string second_name;
  } v1_cases[] = {{"snmpget", "@.5.1.1.1"},
                  {"snmpget", "@.5.9.0"},
                  {"snmpget", "@.5.1.8.0"},
                  {"snmpgetnext", "@.5.3.1.0"}};
  for (const auto& c : v1_cases) {
    // Without -Cf the tool would drop the failed name and ask again, which would hide the error.
    // The first name is valid, so the error index has to point at the second.
    EXPECT_THAT(Ask(c.tool + std::string(" -v1 -c public -Cf"), "@.5.1.1.0 " + c.second_name),
                AllOf(HasSubstr("noSuchName"), HasSubstr("Failed object: " + c.second_name)));
  }
}

TEST_F(Reads, ShowIndexesAndSecretsOnlyInside) {
  agent_.Append("init.cfg", "ForceIndexesReadable=false\n");
  agent_.Start();
  // Even a community that may create rows can't read the index column. GetNext passes over it to
  // column 2, and a Set on it is refused, while the console still reads it.
  EXPECT_THAT(Ask("snmpget -v2c -c creator", "@.5.2.1.1.2"), HasSubstr("No Such Object"));
  EXPECT_THAT(Ask("snmpgetnext -v2c -c creator", "@.5.2"), StartsWith("@.5.2.1.2.1 "));
  EXPECT_THAT(Ask("snmpset -v2c -c creator", "@.5.2.1.1.2 i 2"), HasSubstr("notWritable"));
  EXPECT_THAT(Agent::Run("snmp get " + kRoot + ".5.2.1.1.2"), HasSubstr(" i 2"));
  // The console shows the real text. The mask that managers get differs in length from it, so it
  // does not give the length away.
  EXPECT_THAT(Agent::Run("snmp get " + kRoot + ".5.1.10.0"), HasSubstr("swordfish"));

  agent_.Snmp("snmpset -v2c -c private", {kRoot + ".5.1.10.0", "s", ""});
  EXPECT_EQ(Ask("snmpget -v2c -c private", "@.5.1.10.0"), "@.5.1.10.0 = \"\"\n");
}

TEST_F(Reads, ShowIndexesToEveryoneOrToNobodyUnlessOnlyInside) {
  const struct {
    const char* setting;
    bool shown;
  } cases[] = {{"", false}, {"ForceIndexesReadable=true\n", true}};
  // In the case that is not shown, the console gets noSuchObject as well, unlike with
  // ForceIndexesReadable=false, where it can still read the index. The agent is stopped at the end
  // of each turn so that the next one can start it with the line just appended.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    agent_.Append("init.cfg", c.setting);
    agent_.Start();
    const std::string inside = Agent::Run("snmp get " + kRoot + ".5.2.1.1.2");
    const std::string outside = Ask("snmpget -v2c -c public", "@.5.2.1.1.2");
    if (c.shown) {
      EXPECT_THAT(inside, HasSubstr(" i 2"));
      EXPECT_EQ(outside, "@.5.2.1.1.2 = INTEGER: 2\n");
    } else {
      EXPECT_EQ(inside, "snmp get failed: noSuchObject\n");
      EXPECT_THAT(outside, HasSubstr("No Such Object"));
    }
    agent_.Stop();
  }
}

// Negative counts work as zero: with 1 and -4 the first name is answered once and the second not
// at all. Nine non-repeaters for two names give each name one answer. INT32_MAX repetitions from
// @.5.2.1.4.2 give two values and one end marker, since a round in which every name has reached
// the end is the last.
TEST_F(Reads, RepeatAsAsked) {
  agent_.Start();
  const struct {
    int32_t non_repeaters;
    int32_t repetitions;
    std::vector<std::string> asked;
    std::vector<std::pair<std::string, std::optional<int32_t>>> answers;  // Nothing: the end.
  } cases[] = {
      {0, 0, {"@.5"}, {}},
      {0, 5, {}, {}},
      {1, -4, {"@.5", "@.5"}, {{"@.5.1.1.0", -3}}},
      {9, INT32_MAX, {"@.5", "@.5.3"}, {{"@.5.1.1.0", -3}, {"@.5.3.1.0", 0}}},
      {-1, 2, {"@.5.2.1.3"}, {{"@.5.2.1.3.1", 10}, {"@.5.2.1.3.2", 20}}},
      {0, INT32_MAX, {"@.5.2.1.4.2"}, {{"@.5.2.1.4.3", 1}, {"@.5.3.1.0", 0}, {"@.5.3.1.0", {}}}},
      {1,
       9,
       {"@.5", "@.9", "@.5.2.1.3"},
       {{"@.5.1.1.0", -3}, {"@.9", {}}, {"@.5.2.1.3.1", 10}, {"@.9", {}}, {"@.5.2.1.3.2", 20}}}};
  UdpSocket manager;
  for (const auto& c : cases) {
    // The cases have no names, so the trace shows the index of the one that failed.
    SCOPED_TRACE(&c - cases);
    snmp::Message request = Request(snmp::PduType::kGetBulk, c.asked);
    request.SetBulk(c.non_repeaters, c.repetitions);
    snmp::Message response = Request(snmp::PduType::kResponse, {});
    for (const auto& [name, value] : c.answers) {
      response.AddVarBind({Name(name), value ? snmp::AsnValue(*value)
                                             : snmp::AsnValue(snmp::AsnType::kEndOfMibView)});
    }
    manager.SendTo(agent_.Port(), request.Encode());
    // Comparing whole encoded messages also checks the error fields and the number and order of
    // the varbinds. A missing datagram is an empty optional, which equals no encoding.
    EXPECT_EQ(manager.Receive(), response.Encode());
  }
}

TEST_F(Reads, FillTheMessageAndNoMore) {
  agent_.Append("init.cfg", "SnmpPduSize=485\n");
  agent_.Start();
  snmp::Message request = Request(snmp::PduType::kGetBulk, {"@", "@", "@"});
  request.SetBulk(0, 1000);
  UdpSocket manager;
  manager.SendTo(agent_.Port(), request.Encode());
  // No varbind here takes more than 29 octets. A response of 456 octets or fewer would have had
  // room for one more, so a full one has 457 to 485. If nothing arrives, the size is 0 and the
  // lower bound fails.
  constexpr size_t kLongestVarBind = 29;
  EXPECT_THAT(manager.Receive().value_or("").size(),
              AllOf(::testing::Le(485), ::testing::Gt(485 - kLongestVarBind)));
  // Cutting a response short must lose nothing: the walk goes on from the last name it got, and
  // the values still come out complete and in order.
  EXPECT_THAT(Ask("snmpbulkwalk -v2c -c public -Cr1000", "@"), HasSubstr(kAfterCounter64));
}

TEST_F(Reads, SurviveFaultyModules) {
  agent_.Start();
  ScriptedObject stuck(kRoot + ".1"), throwing(kRoot + ".7"), untyped(kRoot + ".8"),
      overlong(kRoot + ".9");
  stuck.type = KW_ASN_COUNTER64;
  // A v1 GetNext must step over a Counter64, but this object names the same .1.0 as its next each
  // time. An agent that went on asking it would loop for ever, so it has to move on to @.5.1.1.0.
  stuck.on_get_next = [](KW_VARBIND_T& vb, auto&) {
    return KWObjidSetStr(&vb.oid, (kRoot + ".1.0").c_str());
  };
  throwing.on_get = [](auto&, auto&) -> int { throw std::runtime_error("broken"); };
  untyped.type = KW_ASN_ANY;
  // The returned name is one subidentifier longer than KW_MAXOIDLEN, so the agent must check what
  // a callback hands back before using it.
  overlong.on_get_next = [](KW_VARBIND_T& vb, KW_QUERY_CONTEXT_T& context) {
    KWObjidCopy(&vb.oid, &context.object);
    KWObjidRealloc(&vb.oid, KW_MAXOIDLEN + 1);
    return 1;
  };
  for (ScriptedObject* object : {&stuck, &throwing, &untyped, &overlong}) object->Register();

  EXPECT_EQ(Ask("snmpgetnext -v1 -c public", "@"), "@.5.1.1.0 = INTEGER: -3\n");
  for (const char* tool : {"snmpgetnext -Cf", "snmpbulkget"}) {
    // Each pair starts with a name that works, so a fault in the second object has to fail the
    // request with genError. That the next request is answered shows that the agent survived.
    for (const char* names : {"@.5 @.7", "@.5 @.8", "@.5 @.9"}) {
      EXPECT_THAT(Ask(tool + std::string(" -v2c -c public"), names), HasSubstr("genError"))
          << tool << " " << names;
    }
  }
}

// The error index must count the varbinds of the request, not those of the response under
// construction. With one non-repeater and two repetitions, the GetBulk for @.8 reads @.8.0 as its
// third varbind and fails on @.9 as its fifth, yet the index must be 3.
TEST_F(Reads, BlameAFailureOnTheVarBindAskedFor) {
  using enum snmp::PduType;
  using enum snmp::Version;
  agent_.Start();
  ScriptedObject throwing(kRoot + ".7"), before_untyped(kRoot + ".8"), untyped(kRoot + ".9");
  throwing.on_get = [](auto&, auto&) -> int { throw std::runtime_error("broken"); };
  untyped.type = KW_ASN_ANY;
  for (ScriptedObject* object : {&throwing, &before_untyped, &untyped}) object->Register();

  const struct {
    snmp::Version version;
    snmp::PduType type;
    const char* last_name;
  } cases[] = {{kV1, kGet, "@.7.0"},      {kV2c, kGet, "@.7.0"},   {kV2c, kGet, "@.9.0"},
               {kV1, kGetNext, "@.7"},    {kV2c, kGetNext, "@.7"}, {kV2c, kGetNext, "@.9"},
               {kV2c, kGetBulk, "@.5.3"}, {kV2c, kGetBulk, "@.8"}};
  UdpSocket manager;
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    snmp::Message message = Request(c.type, {"@.5.1.1.0", "@.5.1.2.0", c.last_name});
    message.SetVersion(c.version);
    message.SetBulk(1, 2);
    manager.SendTo(agent_.Port(), message.Encode());
    // The expected response is the request itself with a new type and error, so it must echo the
    // varbinds unchanged. Values already read for the first two names must not appear in it.
    message.SetType(kResponse);
    message.SetError(snmp::ErrorStatus::kGenErr, 3);
    EXPECT_EQ(manager.Receive(), message.Encode());
  }
}

TEST_F(Reads, SurviveAModuleThatUnloadsItself) {
  agent_.Start();
  // This object gives the GetNext in the last case somewhere to go once the module at .6 has gone.
  ScriptedObject after(kRoot + ".7");
  after.Register();
  const struct {
    const char* tool;
    const char* name;
    const char* answer;
  } cases[] = {{"snmpget", "@.6.1.0", "goodbye"},
               {"snmpget", "@.6.3.0", "genError"},
               {"snmpgetnext", "@.6", "@.7.0 = INTEGER: 1"}};
  for (const auto& c : cases) {
    Agent::Run("subagent load test_leaving");
    // The module has to be loaded anew for each case, since the one before made it leave. Without
    // this check, a failed load would satisfy the last expectation of the turn.
    ASSERT_THAT(Agent::Run("module list"), HasSubstr("leaving"));
    EXPECT_THAT(Ask(c.tool + std::string(" -v2c -c public"), c.name), HasSubstr(c.answer));
    EXPECT_THAT(Agent::Run("module list"), Not(HasSubstr("leaving")));
  }
}

// The user alice has one view for reading and writing: @.5.1 without @.5.1.2, plus the table
// column @.5.2.1.3. The narrower exclusion wins over the wider inclusion. SetUp starts the agent
// after writing this, so the tests don't.
class Views : public EngineFixture {
 protected:
  void SetUp() override {
    agent_.Append("agent.cfg",
                  "user add alice\n"
                  "vacm add group staff alice usm\n"
                  "vacm add view some " +
                      kRoot +
                      ".5.1 included\n"
                      "vacm add view some " +
                      kRoot +
                      ".5.1.2 excluded\n"
                      "vacm add view some " +
                      kRoot +
                      ".5.2.1.3 included\n"
                      "vacm add entry staff usm noAuthNoPriv some some none\n");
    agent_.Start();
  }

  std::string AsAlice(const std::string& tool, std::string_view words) const {
    return Ask(tool + " -v3 -l noAuthNoPriv -u alice", words);
  }
};

TEST_F(Views, PassOverWhatIsExcludedOrUnmatched) {
  // The first name skips the excluded @.5.1.2.0. The second skips column 2, which no line of the
  // view matches, and lands in column 3. After the last row of column 3 nothing visible is left,
  // so the third gets the end although @.5.2.1.4.1 exists.
  EXPECT_EQ(
      AsAlice("snmpgetnext", "@.5.1.1.0 @.5.1.12.0 @.5.2.1.3.3"),
      std::string("@.5.1.3.0 = OID: .1.3.6.1.2.1\n@.5.2.1.3.1 = INTEGER: 10\n@.5.2.1.3.3") + kEnd);
  EXPECT_EQ(AsAlice("snmpbulkget -Cr9", "@.5.1.11.0"),
            std::string("@.5.1.12.0 = NULL\n@.5.2.1.3.1 = INTEGER: 10\n@.5.2.1.3.2 = INTEGER: 20\n"
                        "@.5.2.1.3.3 = INTEGER: 30\n@.5.2.1.3.3") +
                kEnd);
}

TEST_F(Views, RefuseNamesAskedForOutside) {
  // GetNext passes over hidden objects it meets on the way, but a name that the manager itself
  // gives outside the view is an error, as with Get.
  for (const char* tool : {"snmpget -Cf", "snmpgetnext -Cf"}) {
    EXPECT_THAT(AsAlice(tool, "@.5.1.1.0 @.5.1.2.0"),
                AllOf(HasSubstr("authorizationError"), HasSubstr("Failed object: @.5.1.2.0")));
    EXPECT_THAT(AsAlice(tool, "@.5.3.1.0"),
                AllOf(HasSubstr("authorizationError"), Not(HasSubstr("Failed object"))));
  }
  EXPECT_THAT(AsAlice("snmpbulkget", "@.5.1.1.0 @.5.1.2"), HasSubstr("authorizationError"));
  EXPECT_THAT(AsAlice("snmpset", "@.5.1.1.0 i 4 @.5.1.2.0 s x"),
              AllOf(HasSubstr("authorizationError"), HasSubstr("Failed object: @.5.1.2.0")));
  // The refused Set also named @.5.1.1.0, which alice may write. It still reads -3, so no part of
  // that Set was carried out.
  EXPECT_EQ(AsAlice("snmpget", "@.5.1.1.0"), "@.5.1.1.0 = INTEGER: -3\n");

  // A request for an unknown context gets no answer that the tool accepts, so the short timeout
  // keeps the test quick.
  EXPECT_THAT(AsAlice("snmpget -t 0.3 -n elsewhere", "@.5.1.1.0"), HasSubstr("Timeout"));
}

// A Set response repeats the request's varbinds, here with a string of 600 octets, so it can't fit
// into 484. The agent must find that out before it stores anything, or the manager would be told
// of a failure after the value had changed.
TEST_F(Views, DoNoSetWhoseResponseTheManagerCannotTake) {
  snmp::Target alice;
  alice.Attributes().userName = "alice";
  alice.SetEngineId(master->GetEngineId());
  snmp::Message request = Request(snmp::PduType::kSet, {});
  request.SetVersion(snmp::Version::kV3);
  request.SetUser(std::make_shared<snmp::Target>(alice));
  request.AddVarBind({Name("@.5.1.1.0"), snmp::AsnValue(4)});
  request.AddVarBind({Name("@.5.1.12.0"),
                      {snmp::AsnType::kOctetString, snmp::OctetString(std::string(600, 'x'))}});
  UdpSocket manager;
  // The small size goes first, while the value is still -3, because the second turn changes it to
  // 4. In both turns value() throws if no response comes, so the agent may not just stay silent.
  for (const auto& [max_size, value] : {std::pair{484, "-3"}, {1000, "4"}}) {
    request.V3().maxSize = max_size;
    manager.SendTo(agent_.Port(), request.Encode());
    EXPECT_LE(manager.Receive().value().size(), max_size);
    EXPECT_EQ(AsAlice("snmpget", "@.5.1.1.0"), "@.5.1.1.0 = INTEGER: " + std::string(value) + "\n");
  }
}

}  // namespace
}  // namespace velmora::testing
