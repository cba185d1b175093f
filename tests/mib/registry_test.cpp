// Registration and the way to the callbacks, as a module sees them.

#include <atomic>
#include <deque>
#include <future>
#include <random>
#include <set>
#include <stdexcept>

#include <gmock/gmock.h>

#include <velmora/snmp/exception.h>

#include "foundation/objid.h"
#include "foundation/records.h"
#include "tests/support/agent.h"
#include "tests/support/scripted_object.h"

namespace velmora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string Text(const KW_OBJID_T& oid) {
  char text[2048];
  KWObjidSprintf(text, &oid);
  return text;
}

/// "name=type".
std::string Ask(int (*request)(KW_VARBIND_T*), const std::string& name) {
  ScopedVarBind vb;
  KWObjidSetStr(&vb.oid, name.c_str());
  EXPECT_EQ(request(&vb), 1);
  return Text(vb.oid) + "=" + std::to_string(vb.value.type);
}

int SetTo(const char* name, int value) {
  ScopedVarBind vb;
  KWObjidSetStr(&vb.oid, name);
  KWVarBindSetType(&vb, KW_ASN_INTEGER);
  vb.value.value.integer = value;
  int status = -1;
  EXPECT_EQ(KWMibSet(&vb, &status), 1);
  EXPECT_EQ(vb.value.value.integer, value);
  return status;
}

const SMibVarReg* RowFor(const char* name) {
  CObjid oid;
  oid.Set(name);
  const MibLock lock;
  return KWMibGetReg(&oid);
}

int Register(const char* prefix, const SMibVarReg* table, int count) {
  const MibLock lock;
  return KWMibModuleRegister(prefix, table, count, nullptr, "table", nullptr);
}

class Registry : public ::testing::Test {
 protected:
  Agent agent_;
};

TEST_F(Registry, JoinsPrefixAndSuffix) {
  agent_.Start();
  const struct {
    const char* prefix;
    const char* suffix;
  } cases[] = {{"1.3.6.1", ".2.1"},
               {".1.3.6.1.", "2.1"},
               {"1.3.6.1", "2.1"},
               {nullptr, "1.3.6.1.2.1"},
               {"1.3.6.1.2.1", nullptr}};
  for (const auto& c : cases) {
    const SMibVarReg row = {c.suffix, KW_ASN_INTEGER, KW_MIBACCESS_NOACCESS};
    const int id = Register(c.prefix, &row, 1);
    EXPECT_EQ(RowFor(".1.3.6.1.2.1"), &row);
    EXPECT_EQ(RowFor(".1.3.6.1.2.1.7.7"), &row);
    EXPECT_EQ(RowFor(".1.3.6.1.2.2"), nullptr);
    const MibLock lock;
    EXPECT_EQ(KWMibModuleDeregister(id), 1);
    EXPECT_EQ(KWMibModuleDeregister(id), 0);
  }
}

TEST_F(Registry, TakesAllRowsOrNone) {
  agent_.Append("init.cfg", "ForceIndexesReadable=true\n");
  agent_.Start();
  const ScriptedObject good("1");
  const SMibVarReg bad_rows[] = {
      {"2", KW_ASN_INTEGER, KW_MIBACCESS_RWRITE, 0, 0, 0, 0, good.get, good.getNext, nullptr},
      {"2", KW_ASN_INTEGER, KW_MIBACCESS_RONLY, 0, 0, 0, 0, good.get, nullptr},
      {"2", KW_ASN_INTEGER, KW_MIBACCESS_INDEX},
      {"2.x", KW_ASN_INTEGER, KW_MIBACCESS_NOACCESS}};
  const int first_id = Register("1.3.8", &good, 1);
  for (const SMibVarReg& bad : bad_rows) {
    const SMibVarReg table[] = {good, bad};
    EXPECT_EQ(Register("1.3.9", table, 2), 0);
    EXPECT_EQ(RowFor("1.3.9.1"), nullptr);
  }
  EXPECT_EQ(Register("1.3.9", &good, 0), 0);
  EXPECT_EQ(Count(agent_.Log(), "failed to register table"), 5);
  EXPECT_EQ(Register("1.3.9", &good, 1), first_id + 6);

  const MibLock lock;
  EXPECT_EQ(KWMibModuleDeregister(-1), 0);
  EXPECT_THAT(Agent::Run("module list"), HasSubstr("\t-1      default\n"));
}

TEST_F(Registry, LetsTheLaterRegistrationWin) {
  agent_.Start();
  ScriptedObject first("1.3.9.1"), second("1.3.9.1");
  first.Register();
  second.Register();
  EXPECT_THAT(agent_.Log(), HasSubstr("Variable 1.3.9.1 registered twice"));
  first.Deregister();
  EXPECT_EQ(RowFor("1.3.9.1.0"), &second);
}

// Lookups start from where the last one ended, so their order must not matter.
TEST_F(Registry, FindsTheSameObjectsInAnyOrderOfQuestions) {
  agent_.Write("init.cfg", "DefaultAddress=127.0.0.1\n");
  agent_.Start();
  constexpr unsigned kSlots = 12;
  const auto name = [](unsigned slot) { return ".1.3." + std::to_string(slot); };
  std::deque<ScriptedObject> objects;
  for (unsigned slot = 0; slot < kSlots; ++slot) objects.emplace_back(name(slot));

  std::set<unsigned> registered;
  std::mt19937 random(1);
  for (int round = 0; round < 5000; ++round) {
    const unsigned slot = random() % kSlots;
    if (random() % 8 == 0) {
      if (registered.insert(slot).second) {
        objects[slot].Register();
      } else {
        objects[slot].Deregister();
        registered.erase(slot);
      }
    }
    const std::string asked = name(random() % kSlots) + ".0";
    const unsigned asked_slot = std::stoul(asked.substr(5));
    const auto next = registered.upper_bound(asked_slot);
    ASSERT_EQ(Ask(KWMibGetNext, asked),
              next == registered.end() ? asked + "=130" : name(*next) + ".0=2");
    ASSERT_EQ(Ask(KWMibGet, name(slot) + ".0"),
              name(slot) + (registered.contains(slot) ? ".0=2" : ".0=128"));
  }
}

TEST_F(Registry, AnswersWhatIsMissingWithExceptionValues) {
  agent_.Start();
  ScriptedObject outer("1.3.2"), inner("1.3.2.1"), closed("1.3.4"), index("1.3.5");
  closed.access = KW_MIBACCESS_NOACCESS;
  index.access = KW_MIBACCESS_INDEX;
  for (ScriptedObject* object : {&outer, &inner, &closed, &index}) object->Register();

  EXPECT_EQ(Ask(KWMibGet, "1.3.2"), ".1.3.2=129");
  EXPECT_EQ(Ask(KWMibGet, "1.3.2.1.7"), ".1.3.2.1.7=129");
  EXPECT_EQ(Ask(KWMibGet, "1.3.2.5"), ".1.3.2.5=128");
  EXPECT_EQ(Ask(KWMibGet, "1.3.4.0"), ".1.3.4.0=128");
  EXPECT_EQ(Ask(KWMibGet, "1.3.5.0"), ".1.3.5.0=128");
  EXPECT_EQ(Ask(KWMibGetNext, ""), ".1.3.2.0=2");
  EXPECT_EQ(Ask(KWMibGetNext, "1.3.2.1.0"), ".1.3.2.1.0=130");
}

TEST_F(Registry, ShowsEveryObjectOfAWalkTheRequestAsItCame) {
  agent_.Start();
  std::vector<std::string> calls;
  std::deque<ScriptedObject> objects;
  const std::pair<const char*, int> scribbles[] = {
      {"1.3.1.9", 0},  // has nothing, but leaves a name behind
      {"1.3.1.5", 1},  // does not advance
      {"1.2", 1},      // goes back
      {"1.3.4.1", 1}};
  for (const auto& scribble : scribbles) {
    ScriptedObject& object = objects.emplace_back("1.3." + std::to_string(objects.size() + 1));
    object.on_get_next = [&calls, scribble](KW_VARBIND_T& vb, KW_QUERY_CONTEXT_T& context) {
      calls.push_back(Text(context.object) + " " + Text(vb.oid) + (context.getNext ? " 1" : " 0"));
      Ask(KWMibGetNext, "2.9");  // A nested walk must not disturb this one.
      KWObjidSetStr(&vb.oid, scribble.first);
      return scribble.second;
    };
    object.Register();
  }
  EXPECT_EQ(Ask(KWMibGetNext, "1.3.1.5"), ".1.3.4.1=2");
  EXPECT_THAT(calls, ElementsAre(".1.3.1 .1.3.1.5 0", ".1.3.2 .1.3.1.5 1", ".1.3.3 .1.3.1.5 1",
                                 ".1.3.4 .1.3.1.5 1"));
}

TEST_F(Registry, WalksOnWhenACallbackRemovesObjects) {
  agent_.Start();
  ScriptedObject first("1.3.1"), second("1.3.2"), third("1.3.3");
  first.on_get_next = [&](KW_VARBIND_T&, KW_QUERY_CONTEXT_T& context) {
    first.Deregister();
    second.Deregister();
    EXPECT_EQ(Text(context.object), ".1.3.1");
    return 0;
  };
  for (ScriptedObject* object : {&first, &second, &third}) object->Register();
  EXPECT_EQ(Ask(KWMibGetNext, "1.3"), ".1.3.3.0=2");
}

TEST_F(Registry, ReportsExceptionsOfInternalRequestsAsFailures) {
  agent_.Start();
  const ScriptedObject::Read throwers[] = {
      [](auto&, auto&) -> int { throw std::runtime_error("broken"); },
      [](auto&, auto&) -> int { throw snmp::Exception(snmp::Exception::kBadCommunityUse); },
      [](auto&, auto&) -> int { throw "anything"; }};
  for (const auto& thrower : throwers) {
    ScriptedObject unreadable("1.3.1"), unwritable("1.3.2");
    unreadable.on_get = unwritable.on_set = thrower;
    unreadable.Register();
    unwritable.Register();
    EXPECT_EQ(Ask(KWMibGet, "1.3.1.0"), ".1.3.1.0=129");
    EXPECT_THAT(Ask(KWMibGetNext, "1.3"), HasSubstr("=130"));
    EXPECT_EQ(SetTo("1.3.1.0", 7), 5);
    EXPECT_EQ(SetTo("1.3.2.0", 7), 5);
  }
  EXPECT_THAT(agent_.Log(), HasSubstr("SET .1.3.2.0 passed to module .1.3.2 failed: broken"));
}

TEST_F(Registry, ServesListsAndSetsFromInsideASet) {
  agent_.Start();
  ScriptedObject outer("1.3.1"), inner("1.3.2"), fixed("1.3.3");
  outer.on_set = [](KW_VARBIND_T& vb, auto&) { return SetTo("1.3.2.0", vb.value.value.integer); };
  inner.on_set = [](KW_VARBIND_T& vb, auto&) { return vb.value.value.integer; };
  fixed.access = KW_MIBACCESS_RONLY;
  for (ScriptedObject* object : {&outer, &inner, &fixed}) object->Register();
  EXPECT_EQ(SetTo("1.3.1.0", 0), 0);
  EXPECT_EQ(SetTo("1.3.1.0", 12), 12);
  EXPECT_EQ(SetTo("1.3.3.0", 0), 17);

  ScopedVarBindList list;
  KWVarBindListRealloc(&list, 2);
  KWObjidSetStr(&list.vb[0].oid, "1.3.2.0");
  KWObjidSetStr(&list.vb[1].oid, "1.3");
  ASSERT_EQ(KWMibMultiGetNext(&list), 1);
  EXPECT_EQ(Text(list.vb[0].oid) + " " + Text(list.vb[1].oid), ".1.3.3.0 .1.3.1.0");
  fixed.Deregister();
  ASSERT_EQ(KWMibMultiGet(&list), 1);
  EXPECT_EQ(list.vb[0].value.type, KW_ASN_NOSUCHOBJECT);
  EXPECT_EQ(list.vb[1].value.type, KW_ASN_INTEGER);
}

std::string Location(int size) {
  std::string buffer(size, 'x');
  master->Locate(buffer.data(), size);
  return buffer.c_str();
}

TEST_F(Registry, TellsAnotherThreadWhichCallbackRuns) {
  agent_.Append("init.cfg", "LogMib=true\n");
  agent_.Start();
  const std::string expected = "GET .1.3.6.1.2.1.1.1.0 passed to module .1.3.6.1.2.1.1.1";
  ScriptedObject object("1.3.6.1.2.1.1.1");
  object.on_get = [&](auto&, auto&) {
    EXPECT_EQ(std::async(std::launch::async, Location, 100).get(), expected);
    EXPECT_EQ(Location(20), expected.substr(0, 18));
    return 1;
  };
  object.Register();
  EXPECT_EQ(Ask(KWMibGet, "1.3.6.1.2.1.1.1.0"), ".1.3.6.1.2.1.1.1.0=2");
  EXPECT_EQ(Location(100), "idle");
  EXPECT_THAT(agent_.Log(), HasSubstr("Before: " + expected));
  EXPECT_THAT(agent_.Log(), HasSubstr("After : " + expected));
}

TEST_F(Registry, NeverShowsAHalfWrittenLocation) {
  agent_.Start();
  ScriptedObject ones("1.1.1.1.1.1"), twos("2.2");
  ones.Register();
  twos.Register();
  std::atomic<bool> done = false;
  std::jthread asker([&] {
    while (!done) {
      Ask(KWMibGet, "1.1.1.1.1.1.0");
      Ask(KWMibGetNext, "2.2");
    }
  });
  std::set<std::string> seen;
  for (int i = 0; i < 50000; ++i) seen.insert(Location(100));
  done = true;
  EXPECT_THAT(seen, ::testing::IsSubsetOf({"idle", "GETNEXT .2.2 passed to module .2.2",
                                           "GET .1.1.1.1.1.1.0 passed to module .1.1.1.1.1.1"}));
}

}  // namespace
}  // namespace velmora::testing
