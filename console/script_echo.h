#pragma once

#include <string>
#include <string_view>

#include "console/interpreter.h"
#include "console/variables.h"

namespace velmora {

/// What the verbose echo shows of a script's lines. The echo reaches the log, so a command that
/// takes a password is shown without its arguments, however it is abbreviated, continued or
/// commented out.
class ScriptEcho {
 public:
  explicit ScriptEcho(const Variables& variables) : variables_(variables) {}

  /// Must see every line of the script, each before it runs.
  std::string Show(std::string_view line, const Continuation& pending);

 private:
  const Variables& variables_;
  bool hiding_ = false;
  bool after_backslash_ = false;
};

}  // namespace velmora
