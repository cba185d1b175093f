// The module and the configuration in examples/, under velmorad.

#include <csignal>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/agent.h"

namespace velmora::testing {
namespace {

using ::testing::AllOf;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// Drives a live agent with the net-snmp command-line tools and compares what they print. Each test
// gets its own Daemon, holding a copy of the example's files, and appends what else it needs to
// agent.cfg before the start. Written texts are read back through HexValue and compared with Hex
// of the expected bytes, so both must give the same bare uppercase digits.
const std::string kSystem = ".1.3.6.1.2.1.1";

// The octets are unsigned because a negative char would index before the table. "me" gives "6D65".
std::string Hex(const std::string& octets) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (const unsigned char octet : octets) hex += {kDigits[octet >> 4], kDigits[octet & 15]};
  return hex;
}

class Example : public ::testing::Test {
 protected:
  // Only the port is changed, so that tests can run side by side.
  void SetUp() override { agent_.CopyExample(); }

  void StartWritable() {
    agent_.Append("agent.cfg", "community set system private RW\n");
    agent_.Start();
  }

  // The tool prints hex as quoted, spaced pairs and breaks long values over lines. Without those
  // characters an empty text gives "" and the rest compare with Hex.
  std::string HexValue(const std::string& name) const {
    std::string shown = agent_.Snmp("snmpget -v2c -c public -Oqvx", {name}).output;
    std::erase_if(shown, [](char c) { return c == '"' || c == ' ' || c == '\n'; });
    return shown;
  }

  Daemon agent_;
};

TEST_F(Example, RunsWithoutAWarningOnFirstUseAndAgain) {
  // The second run starts on the files that the first left behind.
  for (int run = 0; run < 2; ++run) {
    agent_.Start();
    for (const char* manager : {"snmpwalk -v1", "snmpwalk -v2c", "snmpbulkwalk -v2c"}) {
      const std::string output = agent_.Snmp(std::string(manager) + " -c public", {kSystem}).output;
      EXPECT_THAT(output,
                  ContainsRegex("^" + kSystem + ".1.0 = STRING: \"Velmora[^\n]* on [^\n]+\n" +
                                kSystem + ".2.0 = OID: .1.3.6.1.4.1.48213[.0-9]*\n" + kSystem +
                                ".3.0 = Timeticks: [^\n]*\n" + kSystem + ".4.0 = \"\"\n" + kSystem +
                                ".5.0 = STRING: [^\n]*\n" + kSystem + ".6.0 = \"\"\n" + kSystem +
                                ".7.0 = INTEGER: 72\n"));
    }
    // Errors are read after the process has ended, so that complaints during shutdown count too.
    EXPECT_EQ(agent_.Stop(SIGTERM), 0);
    EXPECT_EQ(agent_.Child().Errors(), "");
  }
  // Requiring INFO keeps an empty log from passing.
  EXPECT_THAT(agent_.Log(), AllOf(HasSubstr("INFO"), Not(ContainsRegex("WARN|FATAL|Error"))));
}

TEST_F(Example, ListensOnLoopbackOnlyAndTakesNoSet) {
  agent_.Start();
  const std::string port = std::to_string(agent_.Port());
  // The pattern must match the whole output, so a second socket on this port, or one bound to
  // another address, fails the test.
  EXPECT_THAT(RunProgram({"ss", "-Hlun", "sport", "=", ":" + port}).output,
              MatchesRegex("UNCONN +0 +0 +127.0.0.1:" + port + " [^\n]*\n"));
  // A refusal and a timeout both give a nonzero status. The short timeout limits the wait if no
  // answer comes.
  EXPECT_NE(agent_.Snmp("snmpset -v2c -c public -t 0.3", {kSystem + ".4.0", "s", "me"}).status, 0);
  EXPECT_EQ(HexValue(kSystem + ".4.0"), "");
}

TEST_F(Example, HasOneInstanceOfEachObjectAndTextsOfBoundedLength) {
  StartWritable();
  // Only instance .0 exists: .4.1 lies beside it and .4.0.0 below it. GETNEXT from .4 finds .4.0,
  // and from .4.0.9 goes on to .5.0. The last text is one octet over the limit of 255.
  const struct {
    const char* tool;
    std::vector<std::string> arguments;
    std::string answer;
  } cases[] = {
      {"snmpget", {kSystem + ".4.1"}, "No Such Instance"},
      {"snmpget", {kSystem + ".4.0.0"}, "No Such Instance"},
      {"snmpgetnext", {kSystem + ".4"}, kSystem + ".4.0 = "},
      {"snmpgetnext", {kSystem + ".4.0.9"}, kSystem + ".5.0 = "},
      {"snmpset", {kSystem + ".1.0", "s", "x"}, "notWritable"},
      {"snmpset", {kSystem + ".4.1", "s", "x"}, "noCreation"},
      {"snmpset", {kSystem + ".4.0", "s", std::string(256, 'x')}, "wrongLength"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = agent_.Snmp(std::string(c.tool) + " -v2c -c private", c.arguments);
    // Values go to standard output but error statuses to standard error, so both are searched.
    EXPECT_THAT(outcome.output + outcome.errors, HasSubstr(c.answer)) << c.arguments[0];
  }
}

TEST_F(Example, TakesBackATextWhenAnotherModuleRefusesTheSet) {
  const std::string refusing = std::string(kVendorId) + ".5.3.1.0";
  agent_.Append("agent.cfg", "subagent load test_objects\ncommunity set objects private RW\n");
  StartWritable();
  // Both variables travel in one request, which SNMP applies entirely or not at all.
  const Outcome outcome =
      agent_.Snmp("snmpset -v2c -c private", {kSystem + ".4.0", "s", "me", refusing, "i", "3"});
  EXPECT_THAT(outcome.errors, HasSubstr("Failed object: " + refusing));
  EXPECT_EQ(HexValue(kSystem + ".4.0"), "");
}

TEST_F(Example, GetsEveryTextBackByteForByteAfterARestart) {
  std::string ascending;
  // Octets 0 to 254 make exactly 255, the longest text allowed. The one left out, 0xFF, fills the
  // next text.
  for (int octet = 0; octet < 255; ++octet) ascending += static_cast<char>(octet);
  // The second round overwrites the first with NULs, an empty text and a blank, so a leftover
  // value would show.
  const std::vector<std::string> rounds[] = {
      {ascending, std::string(255, '\xff'), "\"\nterminate\n' $sysName $$ \\\\ \\%41 # ? \\"},
      {std::string(255, '\0'), "", " "},
  };
  StartWritable();
  for (const std::vector<std::string>& texts : rounds) {
    const auto name = [](size_t i) { return kSystem + "." + std::to_string(4 + i) + ".0"; };
    for (size_t i = 0; i < texts.size(); ++i) {
      // Type "x" takes hex digits, since a command-line argument cannot hold a NUL.
      ASSERT_EQ(agent_.Snmp("snmpset -v2c -c private", {name(i), "x", Hex(texts[i])}).status, 0);
    }
    // No save is requested here, so the texts must outlast an ordinary stop.
    ASSERT_EQ(agent_.Stop(SIGTERM), 0);
    agent_.Start();
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(HexValue(name(i)), Hex(texts[i]));
  }
}

TEST_F(Example, NamesItsObjectsForScripts) {
  agent_.Append("agent.cfg",
                "snmp set $sysContact.0 s $mib2\n"
                "snmp set $sysName.0 s name\n"
                "snmp set $sysLocation.0 s place\n");
  agent_.Start();
  EXPECT_EQ(HexValue(kSystem + ".4.0"), Hex(".1.3.6.1.2.1"));
  EXPECT_EQ(HexValue(kSystem + ".5.0"), Hex("name"));
  EXPECT_EQ(HexValue(kSystem + ".6.0"), Hex("place"));
}

}  // namespace
}  // namespace velmora::testing
