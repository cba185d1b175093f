// The tests' side of the module test_insider.
#pragma once

#include <sstream>
#include <stdexcept>
#include <string>

#include "tests/support/agent.h"

namespace velmora::testing {

inline constexpr char kRunLineOid[] = ".1.3.6.1.4.1.48213.99.8.0";

/// The user "alice", who may do anything: her keys, her access rows and a manager's options.
inline const std::string kAlice = "alice SHA authpassword DES privpassword";
inline const std::string kAliceAccess =
    "vacm add group admins alice usm\n"
    "vacm add view all .1 included\n"
    "vacm add entry admins usm authPriv all all all\n";
inline const std::string kAsAlice =
    " -v3 -l authPriv -u alice -a SHA -A authpassword -x DES -X privpassword";

/// Runs a console session and returns its output. Throws when the session fails.
inline std::string Session(const Installation& agent, const std::string& lines) {
  const Outcome outcome = RunProgram(agent.ConsoleClient(), lines);
  if (outcome.status != 0) throw std::runtime_error(outcome.output + outcome.errors);
  return outcome.output;
}

/// The words that `insider TOPIC` prints, in a session that runs the lines `before` first.
inline std::istringstream AskInsider(const Installation& agent, const std::string& topic,
                                     const std::string& before = {}) {
  const std::string output = Session(agent, before + "insider " + topic + "\n");
  const size_t at = output.find(topic + ": ");
  if (at == output.npos) throw std::runtime_error("no " + topic + " in:\n" + output);
  return std::istringstream(output.substr(at + topic.size() + 1));
}

}  // namespace velmora::testing
