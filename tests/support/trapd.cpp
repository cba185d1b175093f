/*
 * Runs snmptrapd on one loopback port, over both UDP and TCP, and finds what has arrived by
 * polling its text. The constructor returns only after the daemon has announced itself, so a test
 * can send as soon as it has the object.
 */
#include "tests/support/trapd.h"

#include <sstream>
#include <stdexcept>
#include <vector>

#include "tests/support/agent.h"
#include "tests/support/wait.h"

namespace velmora::testing {

std::string At(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

Trapd::Trapd(std::string_view configuration, uint16_t port, Access access) : port_(port) {
  const char* opening = access == Access::kEveryone ? "disableAuthorization yes\n" : "";
  files_.Write("conf", opening + std::string(configuration) + "\n");
  process_.emplace(std::vector<std::string>{"snmptrapd", "-f", "-Lo", "-n", "-On", "-X", "-C", "-c",
                                            files_.Path("conf"), "-F", "%P|%N|%w|%q|%a|%v\n",
                                            "udp:" + Address(), "tcp:" + Address()});
  // It announces its version once it listens.
  if (!WaitFor([this] { return Count(Received(), " version ") > 0; })) {
    throw std::runtime_error("snmptrapd did not start:\n" + Received() + process_->Errors());
  }
}

std::string Trapd::Await(std::string_view text) const {
  // Declared outside the lambda so that the matching line is still there once the polling ends.
  std::string line;
  const bool found = WaitFor([&] {
    std::istringstream lines(Received());
    // At eof the last line has no newline yet and may be half written, so it is left for a later
    // poll.
    while (std::getline(lines, line) && !lines.eof()) {
      if (Count(line, text) > 0) return true;
    }
    return false;
  });
  if (found) return line;
  throw std::runtime_error("snmptrapd did not receive " + std::string(text) + ", but:\n" +
                           Received());
}

}  // namespace velmora::testing
