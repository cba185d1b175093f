/*
 * Gives the tests in this directory an agent inside the test process, its console, and SNMP access
 * to sysContact as a value that is easy to change and check. Writing the contact works only after
 * a script has granted "private" write access and loaded the system module.
 */
#pragma once

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <velmora/velmora.h>

#include "tests/support/agent.h"
#include "tests/support/wait.h"

namespace velmora::testing {

using ::testing::HasSubstr;
using ::testing::Not;

inline constexpr char kContact[] = ".1.3.6.1.2.1.1.4.0";
inline constexpr char kWritableSystem[] =
    "community set default private RW\nsubagent load system\n";

inline bool SetContact(const Installation& agent, const std::string& text) {
  return agent.Snmp("snmpset -v2c -c private", {kContact, "s", text}).status == 0;
}

/// In double quotes, and followed by a line end.
inline std::string Contact(const Installation& agent) {
  return agent.Snmp("snmpget -v2c -c private -Oqv", {kContact}).output;
}

class MasterTest : public ::testing::Test {
 protected:
  /// The entries of the puppet modules that have run since the last call.
  std::string Events() {
    const std::string log = agent_.Log();
    std::string events;
    // Resumes where the last call ended. A " <" that is not closed on its own line is skipped, so
    // " <alpha.init>" counts and a stray bracket does not.
    for (size_t start; (start = log.find(" <", events_read_)) != log.npos;) {
      events_read_ = log.find_first_of(">\n", start);
      if (events_read_ == log.npos || log[events_read_] != '>') continue;
      events += (events.empty() ? "" : " ") + log.substr(start + 2, events_read_ - start - 2);
    }
    return events;
  }

  static std::string Console(const std::string& line) { return Agent::Run(line); }

  Agent agent_;

 private:
  size_t events_read_ = 0;
};

}  // namespace velmora::testing
