#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <velmora/netif.h>

#include "tests/support/agent.h"
#include "tests/support/ports.h"

namespace velmora::testing {
namespace {

using ::testing::AllOf;
using ::testing::ContainsRegex;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr char kHostHeading[] = "\n\tADDRESS             MASK\n\t-------             ----\n";
constexpr char kAllInterfaces[] = "Agent is currently bound to all interfaces on host.\n";

class Reachability : public ::testing::Test {
 protected:
  void SetUp() override {
    agent_.Write("agent.cfg", "community set default public RO\nsubagent load system\n");
    agent_.Start();
  }

  // `endpoint` is an address and a port as the commands take them.
  static void ExpectAnswer(bool expected, std::string endpoint,
                           const std::string& from = "127.0.0.1",
                           const std::string& community = "public") {
    endpoint[endpoint.find(' ')] = ':';
    const Outcome outcome =
        RunProgram({"snmpget", "-v2c", "-c", community, "-r", "0", "-t", expected ? "10" : "0.3",
                    "--clientaddr=" + from, endpoint, ".1.3.6.1.2.1.1.7.0"});
    EXPECT_THAT(outcome.output + outcome.errors, HasSubstr(expected ? "INTEGER: 72" : "Timeout"))
        << "from " << from << " to " << endpoint;
  }

  static std::string At(const std::string& address, unsigned port) {
    return address + " " + std::to_string(port);
  }

  Agent agent_;
  const std::string service_ = At("127.0.0.1", agent_.Port());
};

using AllowedHosts = Reachability;
using Bindings = Reachability;
using SavedConfiguration = Reachability;

TEST_F(AllowedHosts, AreListedOnceEachInTheOrderOfAdding) {
  for (const char* words :
       {"10.1.2.3", "10.1.0.0 255.255.0.0 ignored", "10.1.2.3 255.255.255.255"}) {
    EXPECT_EQ(Agent::Run(std::string("host add ") + words), "");
  }
  for (const char* line : {"host add 10.1.2", "host add localhost", "host remove 10.1.0.0",
                           "host remove 10.1.2.3 255.0.0.0"}) {
    EXPECT_EQ(Agent::Run(line), "Invalid address/mask\n") << line;
  }
  EXPECT_EQ(Agent::Run("host list"), std::string(kHostHeading) +
                                         "\t10.1.2.3            255.255.255.255\n"
                                         "\t10.1.0.0            255.255.0.0\n");
  EXPECT_THAT(Agent::Run("host add"), HasSubstr("host add <address> [mask]"));
  EXPECT_THAT(Agent::Run("host remove"), HasSubstr("host remove <address> [mask]"));
}

TEST_F(AllowedHosts, DecideWhoIsAnswered) {
  ExpectAnswer(true, service_, "127.0.0.9");
  Agent::Run("host add 127.0.1.0 255.255.255.0");
  Agent::Run("host add 127.0.0.2");
  Agent::Run("host add 127.0.0.2");
  ExpectAnswer(true, service_, "127.0.1.77");
  ExpectAnswer(true, service_, "127.0.0.2");
  ExpectAnswer(false, service_, "127.0.0.9");

  EXPECT_EQ(Agent::Run("host remove 127.0.0.2"), "");
  ExpectAnswer(false, service_, "127.0.0.2");
}

TEST_F(AllowedHosts, LastForOneBootCycle) {
  Agent::Run("host add 127.0.0.2");
  agent_.ColdBoot();
  EXPECT_EQ(Agent::Run("host list"), kHostHeading);
  ExpectAnswer(true, service_, "127.0.0.9");
}

TEST_F(AllowedHosts, WithAMaskThatIsNoAddressStayOneHostThroughASave) {
  EXPECT_EQ(Agent::Run("host add 127.0.0.2 24"), "");
  Agent::Run("config save");
  agent_.ColdBoot();
  ExpectAnswer(true, service_, "127.0.0.2");
  ExpectAnswer(false, service_, "127.0.0.9");
}

TEST_F(Bindings, ReplaceTheOneOnAllInterfacesUntilTheLastGoes) {
  const unsigned second_port = FreshPort();
  const std::string second = At("127.0.0.1", second_port);
  const std::string elsewhere = At("127.0.0.5", agent_.Port());
  EXPECT_THAT(
      Agent::Run("interface list"),
      AllOf(StartsWith("\n\n     NAME                    ADDRESS          INDEX  PORTS BOUND\n"),
            EndsWith(std::string("\n") + kAllInterfaces + "\n")));

  EXPECT_EQ(Agent::Run("interface bind " + service_), "");
  EXPECT_EQ(Agent::Run("interface bind " + second), "");
  ExpectAnswer(true, service_);
  ExpectAnswer(true, second);
  ExpectAnswer(false, elsewhere);
  const auto [low, high] = std::minmax<unsigned>({agent_.Port(), second_port});
  EXPECT_THAT(Agent::Run("interface list"),
              AllOf(ContainsRegex("\n     .{22}  127.0.0.1        [0-9 ]{5}  " +
                                  std::to_string(low) + " " + std::to_string(high) + " \n"),
                    Not(HasSubstr(kAllInterfaces))));

  EXPECT_EQ(Agent::Run("interface unbind " + service_), "");
  ExpectAnswer(false, service_);
  EXPECT_EQ(Agent::Run("interface unbind " + second), "");
  ExpectAnswer(true, elsewhere);
}

TEST_F(Bindings, AreListedWithLongInterfaceNamesCut) {
  constexpr unsigned kLoopbackIndex = 1;
  KW_NETIF_INFO_T* loopback = KWNetifGetIfInfo(kLoopbackIndex);
  ASSERT_NE(loopback, nullptr);
  const auto listed_as = [&](std::string description) {
    const auto own = std::exchange(loopback->descr, description.data());
    const std::string list = Agent::Run("interface list");
    loopback->descr = own;
    return list;
  };
  EXPECT_THAT(listed_as("twenty-two characters."), HasSubstr(" twenty-two characters.  127.0.0.1"));
  EXPECT_THAT(listed_as("twenty-three characters"),
              HasSubstr(" twenty-three charact..  127.0.0.1"));
}

TEST_F(Bindings, StayAsTheyAreWhenACommandIsRefused) {
  Agent::Run("interface bind " + service_);
  const std::string invalid = "Address or port invalid\n";
  const std::string port = std::to_string(agent_.Port());
  const struct {
    std::string line;
    std::string complaint;
  } cases[] = {
      {"bind 127.0.0.1", ""},
      {"unbind " + service_ + " more", ""},
      {"bind 127.0.0.1 0", invalid},
      {"bind 127.0.0.1 65535", invalid},
      {"bind 127.0.0 " + port, invalid},
      {"bind 127.0.0.2 " + std::to_string(agent_.Port() + (int64_t{1} << 32)), invalid},
      {"unbind 127.0.0.1 " + std::to_string(agent_.Port() + 65536), invalid},
      {"unbind 127.0.0.1 " + std::to_string(agent_.Port() - 65536), invalid},
      {"bind 203.0.113.1 " + port, "Could not bind to interface\n"},
      {"unbind 127.0.0.2 " + port, "Error in removing binding 127.0.0.2:" + port + "\n"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(Agent::Run("interface " + c.line),
                AllOf(StartsWith(c.complaint), HasSubstr("bind <interface ip address> <port>")))
        << c.line;
  }
  ExpectAnswer(true, service_);
  ExpectAnswer(false, At("127.0.0.2", agent_.Port()));
}

TEST_F(SavedConfiguration, GivesBackCommunitiesHostsAndBindingsAfterAColdRestart) {
  const std::string first = At("127.0.0.3", agent_.Port());
  const std::string second = At("127.0.0.4", FreshPort());
  for (const std::string& line : std::vector<std::string>{
           "community set all private RW",
           R"(community set system 'a "b" $$c #d' RC)",
           "community remove system public",
           "host add 127.0.0.2",
           "host add 127.0.1.0 255.255.255.0",
           "interface bind " + first,
           "interface bind " + second,
       }) {
    Agent::Run(line);
  }
  Agent::Run("config save");
  const std::string saved = agent_.Read("agent.cfg");
  EXPECT_THAT(saved,
              EndsWith("# Allowed Hosts\nhost add 127.0.0.2\nhost add 127.0.1.0 255.255.255.0\n"
                       "# Interface Bindings\ninterface bind " +
                       first + "\ninterface bind " + second + "\n"));

  agent_.ColdBoot();
  const std::string community = R"(a "b" $c #d)";
  ExpectAnswer(true, first, "127.0.0.2", community);
  ExpectAnswer(true, second, "127.0.1.8", "private");
  ExpectAnswer(false, first, "127.0.0.2", "public");
  ExpectAnswer(false, first, "127.0.0.9", community);
  ExpectAnswer(false, service_, "127.0.0.2", community);
  Agent::Run("config save");
  EXPECT_EQ(agent_.Read("agent.cfg"), saved);
}

}  // namespace
}  // namespace velmora::testing
