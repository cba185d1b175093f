#pragma once

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <velmora/master_agent.h>
#include <velmora/user_store.h>

#include "tests/support/agent.h"

namespace velmora::testing {

using Names = std::vector<std::string>;

/// RFC 3414, A.3: an engine id, and what the password "maplesyrup" becomes for it.
inline constexpr char kRfcEngineIdText[] = "000000000000000000000002";
inline const std::string kRfcEngineId = std::string(11, '\0') + '\2';
inline const std::string kRfcMd5Key =
    "\x52\x6f\x5e\xed\x9f\xcc\xe2\x6f\x89\x64\xc2\x93\x07\x87\xd8\x2b";
inline const std::string kRfcShaKey =
    "\x66\x95\xfe\xbc\x92\x88\xe3\x62\x82\x23\x5f\xc7\x15\x1f\x12\x84\x97\xb3\x8f\x3f";

/// An agent, not yet started, that shows the test module's objects to every user.
template <typename AgentType>
class UsersFixture : public ::testing::Test {
 protected:
  UsersFixture() {
    agent_.Append("init.cfg", "DisableVACM=true\n");
    agent_.Write("agent.cfg", "subagent load test_objects\n");
  }

  /// What an SNMPv3 Get with these options prints, errors included.
  std::string Get(const std::string& security) const {
    const Outcome get = agent_.Snmp("snmpget -v3 -Ovq " + security, {kObject});
    return get.status == 0 ? get.output : get.errors;
  }

  static constexpr char kObject[] = ".1.3.6.1.4.1.48213.99.5.1.2.0";
  static constexpr char kValue[] = "\"text\"\n";

  AgentType agent_;
};

using UsersTest = UsersFixture<Agent>;

/// The named users, in the store's order.
inline Names StoredNames() {
  Names names;
  for (snmp::TargetPtr user; (user = KWGetUserStore().FindNextUser(user));) {
    if (!user->UserName().empty()) names.push_back(user->UserName());
  }
  return names;
}

inline snmp::TargetPtr LocalUser(std::string_view name) {
  return KWGetUserStore().FindUser(master->GetEngineId(), name);
}

/// Runs console lines that must succeed without a word.
inline void Accept(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) EXPECT_EQ(Agent::Run(line), "") << line;
}

/// The line that adds a remote user of the RFC's engine, with its password for both keys.
inline std::string AddRfcUser(const std::string& address_and_name, const std::string& protocol) {
  return "user remote add " + address_and_name + " " + protocol + " maplesyrup DES maplesyrup " +
         kRfcEngineIdText;
}

}  // namespace velmora::testing
