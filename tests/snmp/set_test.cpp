// Set, as managers and modules see it.

#include <deque>

#include <velmora/snmp/exception.h>

#include "tests/snmp/engine_fixture.h"
#include "tests/support/scripted_object.h"
#include "tests/support/udp_socket.h"
#include "tests/support/wait.h"

namespace velmora::testing {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// Tests write through v2c communities and read back through "public". The default, "private", may
// change what exists, but creating a row takes "creator".
class Sets : public EngineFixture {
 protected:
  void SetUp() override { agent_.Start(); }

  std::string Set(std::string_view words, const std::string& community = "private") const {
    return Ask("snmpset -v2c -c " + community, words);
  }
  std::string Get(std::string_view names) const { return Ask("snmpget -v2c -c public", names); }
};

TEST_F(Sets, StoreEverySettableType) {
  // One text checks both the response and a later Get, so an agent that echoed values without
  // storing them would fail. The values sit at edges: -5 is the lowest integer allowed, 4294967295
  // the largest subidentifier, and 3000000000 does not fit a signed 32-bit integer. The octets 00
  // FF show that a zero octet does not end a string.
  const std::string values =
      "@.5.1.1.0 = INTEGER: -5\n"
      "@.5.1.2.0 = Hex-STRING: 00 FF \n"
      "@.5.1.3.0 = OID: .1.3.4294967295\n"
      "@.5.1.4.0 = IpAddress: 10.0.0.1\n"
      "@.5.1.6.0 = Gauge32: 3000000000\n"
      "@.5.1.7.0 = Timeticks: (0) 0:00:00.00\n"
      "@.5.1.12.0 = STRING: \"any\"\n";
  EXPECT_EQ(Ask("snmpset -v1 -c private",
                "@.5.1.1.0 i -5 @.5.1.2.0 x 00ff @.5.1.3.0 o .1.3.4294967295 @.5.1.4.0 a 10.0.0.1 "
                "@.5.1.6.0 u 3000000000 @.5.1.7.0 t 0 @.5.1.12.0 s any"),
            values);
  EXPECT_EQ(Get("@.5.1.1.0 @.5.1.2.0 @.5.1.3.0 @.5.1.4.0 @.5.1.6.0 @.5.1.7.0 @.5.1.12.0"), values);
}

TEST_F(Sets, AreCheckedBeforeAnythingIsTouched) {
  using snmp::AsnType, snmp::AsnValue, snmp::ErrorStatus;
  const auto text = [](size_t length, AsnType type = AsnType::kOctetString) {
    return AsnValue(type, snmp::OctetString(std::string(length, 'x')));
  };
  // Many values lie just outside a limit: -6 and 6 are refused where -5 and 5 are taken, and
  // 3000000001 is one more than the gauge accepts. The community is one that may create rows, so a
  // refusal comes from the object and not from the community's rights.
  const struct {
    const char* name;
    AsnValue value;
    ErrorStatus status;
  } cases[] = {{"@.5.1.1.0", AsnValue(-6), ErrorStatus::kWrongValue},
               {"@.5.1.1.0", AsnValue(6), ErrorStatus::kWrongValue},
               {"@.5.1.1.0", text(1), ErrorStatus::kWrongType},
               {"@.5.1.1.1", AsnValue(1), ErrorStatus::kNoCreation},
               {"@.5.1.2.0", text(0), ErrorStatus::kWrongLength},
               {"@.5.1.2.0", text(33), ErrorStatus::kWrongLength},
               {"@.5.1.5.0", AsnValue(AsnType::kCounter32, 1), ErrorStatus::kGenErr},
               {"@.5.1.6.0", AsnValue(AsnType::kGauge32, 9), ErrorStatus::kWrongValue},
               {"@.5.1.6.0", AsnValue(AsnType::kGauge32, 3000000001), ErrorStatus::kWrongValue},
               {"@.5.1.11.0", text(1), ErrorStatus::kNotWritable},
               {"@.5.1.12.0", AsnValue(AsnType::kNoSuchInstance), ErrorStatus::kWrongType},
               {"@.5.1.12.0", AsnValue(AsnType::kEndOfMibView), ErrorStatus::kWrongType},
               {"@.5.2.1.1.1", AsnValue(1), ErrorStatus::kNoAccess},
               {"@.5.2.1.4", AsnValue(4), ErrorStatus::kNoCreation},
               {"@.5.9.0", AsnValue(1), ErrorStatus::kNoAccess}};
  // This object's varbind comes first in each request and is valid. If the agent ran callbacks
  // while still checking, this one would run before the bad second varbind was found.
  ScriptedObject untouched(kRoot + ".1");
  untouched.on_set = [](auto&, auto&) {
    ADD_FAILURE() << "a set callback ran";
    return 0;
  };
  untouched.Register();

  UdpSocket manager;
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    snmp::Message message = Request(snmp::PduType::kSet, {});
    message.SetCommunity("creator");
    message.AddVarBind({Name("@.1.0"), AsnValue(9)});
    message.AddVarBind({Name(c.name), c.value});
    manager.SendTo(agent_.Port(), message.Encode());
    // The response has the request's own varbinds, and nothing that was read.
    message.SetType(snmp::PduType::kResponse);
    message.SetError(c.status, 2);
    EXPECT_EQ(manager.Receive(), message.Encode());
  }
  // SNMPv1 has no wrongValue, so the same refusal must reach a v1 manager as badValue.
  EXPECT_THAT(Ask("snmpset -v1 -c private", "@.5.1.1.0 i 6"), HasSubstr("badValue"));
}

TEST_F(Sets, CreateRowsOnlyThroughAReadCreateCommunity) {
  EXPECT_THAT(Set("@.5.2.1.4.7 i 4"), HasSubstr("notWritable"));
  EXPECT_THAT(Get("@.5.2.1.4.7"), HasSubstr("No Such Instance"));
  // Column 4 works as a RowStatus: 4 (createAndGo) makes the row and then reads as 1 (active), and
  // 6 (destroy) removes it. Removal works through "private", since the row already exists by then.
  Set("@.5.2.1.4.7 i 4 @.5.2.1.2.7 s seven", "creator");
  EXPECT_EQ(Get("@.5.2.1.2.7 @.5.2.1.4.7"),
            "@.5.2.1.2.7 = STRING: \"seven\"\n@.5.2.1.4.7 = INTEGER: 1\n");
  Set("@.5.2.1.4.7 i 6");
  EXPECT_THAT(Get("@.5.2.1.2.7"), HasSubstr("No Such Instance"));
}

TEST_F(Sets, AreDroppedForACommunityThatMayNotWrite) {
  Agent::Run("community set objects mistyped wr");
  // The log tells a known community without write access (10) from an unknown one (9). The access
  // word "wr" is not a valid one, and it leaves the community able to read but not to write.
  const struct {
    const char* community;
    std::string code;
  } cases[] = {{"public", "10"}, {"mistyped", "10"}, {"unknown", "9"}};
  UdpSocket manager;
  for (const auto& c : cases) {
    // An existing instance, a missing one and a bare column are all dropped alike, so the sender
    // can't learn from the outcome which names exist.
    for (const char* name : {"@.5.2.1.3.1", "@.5.2.1.3.7", "@.5.2.1.3"}) {
      const std::string line = "Caught SNMP Exception " + c.code + " (Bad community";
      // The same line is logged again for later requests, so the count before sending shows that
      // this request added one.
      const int before = Count(agent_.Log(), line);
      snmp::Message request = Request(snmp::PduType::kSet, {});
      request.SetCommunity(c.community);
      request.AddVarBind({Name(name), snmp::AsnValue(99)});
      manager.SendTo(agent_.Port(), request.Encode());
      ASSERT_TRUE(agent_.WaitForLog(line, before + 1)) << c.community << " " << name;
    }
  }
  EXPECT_THAT(Ask("snmpwalk -v2c -c mistyped", "@.5.2.1.3"),
              AllOf(HasSubstr("INTEGER: 10"), Not(HasSubstr("99"))));
  // One socket sent all nine requests, so a single look at it covers them all.
  EXPECT_EQ(manager.Receive({}), std::nullopt);
}

TEST_F(Sets, LeaveNoTraceWhenAPhaseRefuses) {
  const std::string before = Ask("snmpwalk -v2c -c public", "@");
  // The value given to @.5.3.1.0 selects the phase in which it refuses. Varbinds stand on both
  // sides of it, one of them creating a row, so the undo must cover changes of several kinds.
  for (const std::string phase : {"1", "2", "3"}) {
    EXPECT_THAT(Set("@.5.1.10.0 s guess @.5.2.1.2.7 s new @.5.3.1.0 i " + phase + " @.5.1.1.0 i 5",
                    "creator"),
                AllOf(HasSubstr("inconsistentValue"), HasSubstr("Failed object: @.5.3.1.0")));
    EXPECT_EQ(Ask("snmpwalk -v2c -c public", "@"), before);
    // The walk shows a mask for this object, so a changed secret would go unnoticed there. The
    // console shows the real text.
    EXPECT_THAT(Agent::Run("snmp get " + kRoot + ".5.1.10.0"), HasSubstr("swordfish"));
  }
}

/// Three objects a, b and c that note their set calls. A Set gives them 9 in place of 1.
class Phases : public Sets {
 protected:
  // Returns the set calls in order, each as object, phase and a blank: "a1 b1 a4 " means that a
  // and b were asked in phase 1 and a was then undone. The result of act becomes the callback's
  // own, so a test decides who refuses and when.
  std::string CallsWhen(const std::function<int(char object, int phase)>& act,
                        const std::string& options = "") {
    objects_.clear();
    std::string calls;
    for (const char name : {'a', 'b', 'c'}) {
      ScriptedObject& object = objects_.emplace_back(kRoot + ".1." + std::to_string(name - 'a'));
      object.on_set = [&calls, &act, name](KW_VARBIND_T& vb, KW_QUERY_CONTEXT_T& context) {
        calls += {name, static_cast<char>('0' + context.operation), ' '};
        // An undo is handed the old value, 1, to put back, while the other phases get the new one,
        // 9.
        EXPECT_EQ(vb.value.value.integer, context.operation == KW_OPERATION_UNDO ? 1 : 9);
        return act(name, context.operation);
      };
      object.Register();
    }
    answer_ = Set("@.1.0.0 i 9 @.1.1.0 i 9 @.1.2.0 i 9", "private " + options);
    // When the request is dropped, the tool returns on its timeout and not on a response, so its
    // return does not prove that the callbacks have run. They run in the agent, hence the lock
    // around the read.
    EXPECT_TRUE(WaitFor([&] {
      const MibLock lock;
      return !calls.empty();
    }));
    return calls;
  }

  // A deque leaves its elements in place as it grows. A vector would move objects that are already
  // registered.
  std::deque<ScriptedObject> objects_;
  std::string answer_;
};

TEST_F(Phases, UndoOnlyWhatWasAlreadyTouched) {
  // An object that refuses in phase 1 has nothing to undo, so b gets no b4 there, and c is not
  // called at all. Once phase 1 has passed for all three, a later refusal undoes all of them, even
  // c, which had not yet had its turn in phase 2.
  const struct {
    int refusing_phase;
    const char* calls;
  } cases[] = {{1, "a1 b1 a4 "},
               {2, "a1 b1 c1 a2 b2 a4 b4 c4 "},
               {3, "a1 b1 c1 a2 b2 c2 a3 b3 a4 b4 c4 "},
               {0, "a1 b1 c1 a2 b2 c2 a3 b3 c3 "}};
  for (const auto& c : cases) {
    const auto refuse = [&](char object, int phase) {
      // Undo calls fail too. That must neither stop the remaining undos nor change which object
      // the response blames.
      return phase == KW_OPERATION_UNDO || (object == 'b' && phase == c.refusing_phase) ? 13 : 0;
    };
    EXPECT_EQ(CallsWhen(refuse), c.calls);
    EXPECT_EQ(Count(answer_, "Failed object: @.1.1.0"), c.refusing_phase != 0);
  }
}

TEST_F(Phases, UndoBeforeAnExceptionDropsTheRequest) {
  const auto raise = [](char object, int phase) {
    // The exception is also thrown from b's undo, since that phase is above 1, and c must still
    // get its own. No response is sent, so the tool times out.
    if (object == 'b' && phase > 1) throw snmp::Exception(snmp::Exception::kBadCommunityUse);
    return 0;
  };
  EXPECT_EQ(CallsWhen(raise, "-t 0.3"), "a1 b1 c1 a2 b2 a4 b4 c4 ");
  EXPECT_THAT(answer_, HasSubstr("Timeout"));
}

TEST_F(Phases, FailWhenAnObjectIsDeregisteredOnTheWay) {
  const auto remove_c = [this](char object, int phase) {
    // The first object removes the last one in phase 2, after c has passed phase 1. The Set must
    // then fail at the third varbind and undo a and b, without calling c again.
    if (object == 'a' && phase == 2) objects_.back().Deregister();
    return 0;
  };
  EXPECT_EQ(CallsWhen(remove_c), "a1 b1 c1 a2 b2 a4 b4 ");
  EXPECT_THAT(answer_, AllOf(HasSubstr("genError"), HasSubstr("Failed object: @.1.2.0")));
}

TEST_F(Sets, SurviveAModuleThatUnloadsItself) {
  // The last column is what @.5.1.1.0 holds afterwards: -3 if its change was undone, 5 if the Set
  // went through. The successful case has to be last, because the others rely on finding -3.
  const struct {
    const char* words;
    const char* answer;
    const char* left;
  } cases[] = {{"@.6.2.0 i 1", "genError", "-3"},
               {"@.6.2.0 i 2", "genError", "-3"},
               {"@.6.2.0 i 0 @.6.1.0 s x", "noAccess", "-3"},
               {"@.6.2.0 i 3", "@.6.2.0 = INTEGER: 3", "5"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    Agent::Run("subagent load test_leaving");
    EXPECT_THAT(Set(std::string("@.5.1.1.0 i 5 ") + c.words), HasSubstr(c.answer));
    EXPECT_THAT(Agent::Run("module list"), Not(HasSubstr("leaving")));
    EXPECT_EQ(Get("@.5.1.1.0"), "@.5.1.1.0 = INTEGER: " + std::string(c.left) + "\n");
  }
}

}  // namespace
}  // namespace velmora::testing
