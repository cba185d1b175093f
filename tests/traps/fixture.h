// An agent that sends notifications.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/agent.h"
#include "tests/support/ports.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trapd.h"
#include "tests/support/udp_socket.h"
#include "tests/support/wait.h"

namespace velmora::testing {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

/// The name of the one varbind that Notify sends.
inline constexpr char kTextOid[] = ".1.3.6.1.4.1.48213.99.7.1.0";
/// The words after a user's name, for the agent and for snmptrapd alike.
inline constexpr char kKeys[] = " SHA authpassword DES privpassword";

class Notifications : public ::testing::Test {
 protected:
  /// Starts the agent. The script has the parameter row "v2" with the community "public".
  void Boot(std::string_view script = {}, std::string_view settings = {});

  /// Runs console lines that must print nothing.
  static void Configure(const std::string& lines);
  /// KWSendTrap of the vendor's trap 7, with `text` as the value of kTextOid.
  static bool Notify(const char* name, const std::string& text);
  /// The agent's engine id, as snmptrapd's configuration wants it.
  static std::string EngineId();

  int Logged(std::string_view text) const { return Count(agent_.Log(), text); }

  Agent agent_;
};

/// The console line for a target with one or more tags.
std::string AddTarget(std::string_view name, uint16_t port, std::string_view param_transport_tags);

}  // namespace velmora::testing
