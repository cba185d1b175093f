#pragma once

#include <atomic>
#include <cstdio>
#include <list>
#include <string>

#include "console/interpreter.h"
#include "console/output.h"
#include "console/owner_tag.h"

namespace velmora {

/// Runs files of console lines, which may run further files. Needs the MIB lock throughout.
class ScriptRunner {
 public:
  ScriptRunner(Interpreter& interpreter, const Variables& variables, ConsoleOutput& output,
               OwnerTag& owner, const std::atomic<bool>& verbose, size_t max_line)
      : interpreter_(interpreter),
        variables_(variables),
        output_(output),
        owner_(owner),
        verbose_(verbose),
        max_line_(max_line) {}

  /// False only when the file cannot be opened.
  bool ExecuteScript(const std::string& name);

  /// Of the innermost script; null and 1 outside scripts.
  const char* ScriptName() const { return stack_.empty() ? nullptr : stack_.back().name.c_str(); }
  int ScriptLine() const { return stack_.empty() ? 1 : stack_.back().line; }

 private:
  struct Script {
    std::string name;
    int line = 1;
  };
  class Running;

  bool Recursive(const std::string& name) const;
  std::string GetStack() const;
  void RunLines(FILE* file, Script& script);

  Interpreter& interpreter_;
  const Variables& variables_;
  ConsoleOutput& output_;
  OwnerTag& owner_;
  const std::atomic<bool>& verbose_;
  const size_t max_line_;
  std::list<Script> stack_;  ///< Outermost first.
};

}  // namespace velmora
