#pragma once

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>

#include <velmora/snmp/message.h>

#include "tests/support/agent.h"

namespace velmora::testing {

/// An agent with the module test_objects and a community for each kind of access.
class EngineFixture : public ::testing::Test {
 protected:
  static inline const std::string kRoot = ".1.3.6.1.4.1.48213.99";

  EngineFixture() {
    agent_.Write("agent.cfg",
                 "community set default public ro\n"
                 "community set default private rw\n"
                 "community set default creator rc\n"
                 "subagent load test_objects\n");
  }

  /// Runs a manager and returns all that it printed. In both directions "@" stands for kRoot.
  std::string Ask(std::string_view tool, std::string_view words) const {
    std::vector<std::string> arguments;
    std::istringstream stream{Replace(words, "@", kRoot)};
    for (std::string word; stream >> word;) arguments.push_back(word);
    const Outcome outcome = agent_.Snmp(tool, arguments);
    return Replace(outcome.output + outcome.errors, kRoot, "@");
  }

  /// A request for names that are given as to Ask.
  static snmp::Message Request(snmp::PduType type, const std::vector<std::string>& names) {
    snmp::Message message;
    message.SetVersion(snmp::Version::kV2c);
    message.SetCommunity("public");
    message.SetType(type);
    message.SetRequestId(7);
    for (const std::string& name : names) message.AddVarBind({Name(name)});
    return message;
  }

  static snmp::ObjectId Name(std::string_view name) {
    return snmp::ObjectId(Replace(name, "@", kRoot));
  }

  Agent agent_;

 private:
  static std::string Replace(std::string_view text, std::string_view from, std::string_view to) {
    std::string result;
    for (size_t at; (at = text.find(from)) != text.npos; text.remove_prefix(at + from.size())) {
      result.append(text.substr(0, at)).append(to);
    }
    return result.append(text);
  }
};

}  // namespace velmora::testing
