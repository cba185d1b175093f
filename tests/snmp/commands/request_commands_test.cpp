#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <velmora/console.h>
#include <velmora/master_agent.h>
#include <velmora/mib.h>

#include "tests/support/agent.h"

namespace velmora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::StartsWith;

using Name = std::vector<unsigned>;

// The object .1.3.9.1 takes a text under any instance whose last arc is below 90, and .1.3.9.2.0 is
// the read-only number 7.
std::map<Name, std::string> cells;
constexpr int kInconsistentValue = 12;

Name InstanceOf(const KW_VARBIND_T& vb, const KW_QUERY_CONTEXT_T& context) {
  return {vb.oid.ids + context.object.len, vb.oid.ids + vb.oid.len};
}

void NameInstance(KW_VARBIND_T& vb, const KW_QUERY_CONTEXT_T& context, const Name& instance) {
  Name name(context.object.ids, context.object.ids + context.object.len);
  name.insert(name.end(), instance.begin(), instance.end());
  KWObjidSet(&vb.oid, name.data(), name.size());
}

int GetCell(KW_VARBIND_T* vb, KW_QUERY_CONTEXT_T* context, const SMibVarReg*) {
  const auto cell = cells.find(InstanceOf(*vb, *context));
  if (cell == cells.end()) return 0;
  KWOctetStringSet(&vb->value.value.string, cell->second.c_str());
  return 1;
}

int GetNextCell(KW_VARBIND_T* vb, KW_QUERY_CONTEXT_T* context) {
  const auto cell = cells.upper_bound(context->getNext ? Name{} : InstanceOf(*vb, *context));
  if (cell == cells.end()) return 0;
  NameInstance(*vb, *context, cell->first);
  return GetCell(vb, context, context->reg);
}

void SetCell(KW_VARBIND_T* vb, KW_QUERY_CONTEXT_T* context, int* status, const SMibVarReg*) {
  const Name instance = InstanceOf(*vb, *context);
  if (instance.back() >= 90) *status = kInconsistentValue;
  if (context->operation == KW_OPERATION_PHASE3) {
    cells[instance] = KWOctetStringToCStr(&vb->value.value.string);
  }
}

int GetSeven(KW_VARBIND_T* vb, KW_QUERY_CONTEXT_T* context, const SMibVarReg*) {
  vb->value.value.integer = 7;
  return InstanceOf(*vb, *context) == Name{0};
}

int GetNextSeven(KW_VARBIND_T* vb, KW_QUERY_CONTEXT_T* context) {
  if (!context->getNext && !InstanceOf(*vb, *context).empty()) return 0;
  NameInstance(*vb, *context, {0});
  return GetSeven(vb, context, context->reg);
}

constexpr SMibVarReg kObjects[] = {
    {"1", KW_ASN_OCTETSTRING, KW_MIBACCESS_RCREATE, 0, 0, 0, 0, GetCell, GetNextCell, SetCell},
    {"2", KW_ASN_INTEGER, KW_MIBACCESS_RONLY, 0, 0, 0, 0, GetSeven, GetNextSeven},
};

struct Exchange {
  std::string line;
  std::string output;
  std::string result;
};

class SnmpCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    cells = {{{1, 1}, "eth0"}, {{1, 2}, "wlan0"}, {{1, 3, 5}, "wlan1"}};
    agent_.Start();
    MibLock lock;
    ASSERT_NE(KWMibModuleRegister(".1.3.9", kObjects, 2, "", "cells", ""), 0);
  }

  static std::string Result() { return KWConsoleGetValue("?"); }

  static void Expect(const std::vector<Exchange>& exchanges) {
    for (const Exchange& exchange : exchanges) {
      SCOPED_TRACE(exchange.line);
      EXPECT_EQ(Agent::Run(exchange.line), exchange.output);
      EXPECT_EQ(Result(), exchange.result);
    }
  }

  Agent agent_;
};

TEST_F(SnmpCommands, Read) {
  Expect({
      {"snmp get .1.3.9.1.1.2", ".1.3.9.1.1.2 s \"wlan0\"\n", "wlan0"},
      {"snmp get 1.3.9.2.0", ".1.3.9.2.0 i 7\n", "7"},
      {"snmp get .1.3.9.2.1", "snmp get failed: noSuchInstance\n", ""},
      {"snmp get .1.3.8.0", "snmp get failed: noSuchObject\n", ""},
      {"snmp get 1..3", "snmp get failed: Not a valid identifier\n", ""},
      {"snmp getnext .1.3.9.1.1.3.5", ".1.3.9.2.0 i 7\n", ""},
      {"snmp getnext .1.3.9.2.0", ".1.3.9.2.0 = endOfMibView\n", ""},
      {"snmp getnext .1.3 .9", "snmp getnext failed: Not a valid identifier\n", ""},
      {"snmp walk .1.3.9.1",
       ".1.3.9.1.1.1 s \"eth0\"\n.1.3.9.1.1.2 s \"wlan0\"\n.1.3.9.1.1.3.5 s \"wlan1\"\n", ""},
      {"snmp walk .1.3.9.2", ".1.3.9.2.0 i 7\n", ""},
      {"snmp walk .1.3.8", "", ""},
      {"snmp walk x", "snmp walk failed: Not a valid identifier\n", ""},
  });
}

TEST_F(SnmpCommands, ShowTheirSyntaxForTheWrongNumberOfWords) {
  const struct {
    const char* line;
    const char* syntax;
  } cases[] = {
      {"snmp get", "snmp get <object-id>"},
      {"snmp getnext", "snmp getnext <object-id>"},
      {"snmp walk ''", "snmp walk <object-id>"},
      {"snmp set .1.3 i", "snmp set <object-id> <type> <value>"},
      {"snmp copy .1.3 .1.4 .1.5", "snmp copy <src object-id> <dst object-id>"},
      {"snmp match .1.3", "snmp match <object-id> [<type>] <value_regex>"},
  };
  for (const auto& c : cases) EXPECT_THAT(Agent::Run(c.line), HasSubstr(c.syntax));
}

TEST_F(SnmpCommands, SetOneInstance) {
  Expect({
      {"snmp set .1.3.9.1.1.1 s 'a b'", "", "0"},
      {"snmp set .1.3.9.2.0 i 1", "snmp set failed: .1.3.9.2.0 i 1 (errStat= 17)\n", "17"},
      {"snmp set .1.3.9.1.1.2 i 1", "snmp set failed: .1.3.9.1.1.2 i 1 (errStat= 7)\n", "7"},
      {"set verbose on", "verbose mode on\n", "on"},
      {"snmp set .1.3.9.1.2 x '41 42'", "snmp set succeeded\n", "0"},
  });
  EXPECT_EQ(cells.at({1, 1}), "a b");
  EXPECT_EQ(cells.at({2}), "AB");
}

TEST_F(SnmpCommands, SetASubtreeUpToTheFirstRefusal) {
  cells[{1, 2, 90}] = "refuses";
  Expect({
      {"snmp set .1.3.9.1.1.3* s last", "", "0"},
      {"snmp set .1.3.9.1.* s new", "snmp set failed: .1.3.9.1.* s new (errStat= 12)\n", "12"},
      {"snmp set .1.3.8* s none", "snmp set failed: .1.3.8* s none (errStat= 2)\n", "2"},
  });
  EXPECT_THAT(cells, ElementsAre(Pair(Name{1, 1}, "new"), Pair(Name{1, 2}, "new"),
                                 Pair(Name{1, 2, 90}, "refuses"), Pair(Name{1, 3, 5}, "last")));
}

TEST_F(SnmpCommands, SetNothingWhenTheWordsDoNotParse) {
  const auto before = cells;
  for (const char* words : {"1..3 s x", "1..3* s x", "$undefined* s x", ".* s x", "typo* s x",
                            ".1.3.9.1.1.1 q x", ".1.3.9.1* x zz"}) {
    Expect({{std::string("snmp set ") + words, "snmp set failed: Not a valid identifier\n", "2"}});
  }
  EXPECT_EQ(cells, before);
}

TEST_F(SnmpCommands, CopyKeepsInstancesAndValues) {
  EXPECT_THAT(Agent::Run("snmp copy .1.3.9.1.1 .1.3.9.1.2"), IsEmpty());
  EXPECT_EQ(Agent::Run("snmp walk .1.3.9.1.2"),
            ".1.3.9.1.2.1 s \"eth0\"\n.1.3.9.1.2.2 s \"wlan0\"\n.1.3.9.1.2.3.5 s \"wlan1\"\n");
  Agent::Run("set verbose on");
  EXPECT_EQ(Agent::Run("snmp copy .1.3.9.1.1.3 .1.3.9.1.4"), "Copied: .1.3.9.1.4.5 s \"wlan1\"\n");
}

TEST_F(SnmpCommands, CopyIntoItsOwnSourceCopiesWhatWasThereOnce) {
  EXPECT_THAT(Agent::Run("snmp copy .1.3.9.1.1 .1.3.9.1.1.7"), IsEmpty());
  EXPECT_EQ(cells.size(), 6u);
  EXPECT_EQ(cells.at({1, 7, 3, 5}), "wlan1");
}

TEST_F(SnmpCommands, CopyStopsAtAFailure) {
  cells[{1, 1, 90}] = "refuses";
  const std::string output = Agent::Run("snmp copy .1.3.9.1.1 .1.3.9.1.2");
  EXPECT_THAT(output, StartsWith("snmp set failed: .1.3.9.1.2.1.90 s \"refuses\" (errStat= 12)\n"));
  EXPECT_THAT(output, HasSubstr("snmp copy <src object-id> <dst object-id>"));
  EXPECT_TRUE(cells.contains({2, 1}));
  EXPECT_FALSE(cells.contains({2, 2}));
  EXPECT_THAT(Agent::Run("snmp copy .1.3.9.1.1 x"),
              StartsWith("snmp copy failed: Not a valid identifier\n"));
}

TEST_F(SnmpCommands, CopyRefusesANameThatGrowsTooLong) {
  std::string destination = ".1.3.9.1";
  for (int arcs = 4; arcs < KW_MAXOIDLEN; ++arcs) destination += ".8";
  const auto before = cells;
  EXPECT_THAT(Agent::Run("snmp copy .1.3.9.1.1 " + destination), StartsWith("snmp set failed: "));
  EXPECT_EQ(cells, before);
}

TEST_F(SnmpCommands, MatchLeavesTheIndexOfTheFirstHit) {
  Expect({
      {"snmp match .1.3.9.1.1 lan", ".1.3.9.1.1.2 s \"wlan0\"\n", "2"},
      {"snmp match .1.3.9.1.1 s '^w.*[1-9]$'", ".1.3.9.1.1.3.5 s \"wlan1\"\n", "3.5"},
      {"snmp match .1.3.9 ^7", ".1.3.9.2.0 i 7\n", "2.0"},
      {"snmp match .1.3.9.1 ^7", "", ""},
      {"snmp match .1.3.9.1 ETH", "", ""},
      {"snmp match x y", "snmp match failed: Not a valid identifier\n", ""},
  });
}

TEST_F(SnmpCommands, MatchPointsAtWhatIsWrongWithAPattern) {
  const struct {
    std::string pattern;
    size_t offset;
    std::string reason;
  } cases[] = {
      {"[z-a]", 3, "Invalid character range"},
      {"a\\y", 2, "Invalid escape sequence"},
      {"[[:vowel:]]", 3, "Invalid character class"},
      {"a\\c", 3, "Incomplete escape sequence"},
      {"ab)", 2, "Unmatched closing parenthesis"},
      {"*a", 0, "Postfix operator does not follow an expression"},
      {"a{99999}", 7, "Bound value too large"},
      {"a{3,2}", 5, "Bound minimum is greater than the maximum"},
      {"(ab", 3, "Unclosed parentheses"},
      {"[ab", 3, "Unclosed character set"},
      {"((ab){999}){999}", 16, "Expression requires too much memory"},
  };
  const std::string lead = "Invalid regular expression: ";
  for (const auto& c : cases) {
    const std::string caret = std::string(lead.size() + c.offset, ' ') + "^ ";
    Expect({{"snmp match .1.3.9 '" + c.pattern + "'",
             lead + c.pattern + "\n" + caret + c.reason + "\n", ""}});
  }
}

// Each value alone is matched in a moment; together they would hold the agent for many minutes.
TEST_F(SnmpCommands, MatchGivesUpOnARunawayPattern) {
  for (unsigned row = 0; row < 100000; ++row) cells[{2, row}] = std::string(18, 'a') + "!";
  Expect({{"snmp match .1.3.9.1.2 '(a+)+$'",
           "snmp match failed: Expression is too costly to match\n", ""}});
}

}  // namespace
}  // namespace velmora::testing
