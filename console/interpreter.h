// From a line of input to the handler that it names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/command_tree.h"
#include "console/output.h"
#include "console/tokenizer.h"
#include "console/variables.h"

namespace velmora {

/// A command whose last line has not come yet. Every source of lines has its own (a session, each
/// script, each handler), so that none can complete or swallow the commands of another.
struct Continuation {
  /// The lines so far, not yet expanded.
  std::string text;
  /// Follows a refused command to its end.
  std::optional<Tokenizer> refused;

  bool Pending() const { return !text.empty() || refused.has_value(); }
};

/// Needs the MIB lock throughout.
class Interpreter {
 public:
  Interpreter(const CConsoleRoot& commands, Variables& variables, ConsoleOutput& output)
      : commands_(commands), variables_(variables), output_(output) {}

  /// `max_line` bounds this one line as it was read, beside the bound on the expanded command.
  void Execute(std::string_view line, Continuation& pending, size_t max_line = std::string::npos);

  /// For the callers of KWConsoleExecute, which keep no continuation of their own.
  void Execute(std::string_view line) { Execute(line, *callers_pending_); }
  void Reset() { *callers_pending_ = {}; }

  /// The help on the command that `words` begin with. Never runs it.
  void Explain(const Words& words);

 private:
  class HandlerScope;

  void Dispatch(const ParsedLine& line);
  void CallProc(const Registration& command, const Words& arguments);
  bool Assign(const Words& words);
  void ShowHelp(const CConsoleRoot::Match& match, CConsoleNode::Path words);

  const CConsoleRoot& commands_;
  Variables& variables_;
  ConsoleOutput& output_;
  Continuation outermost_pending_;
  Continuation* callers_pending_ = &outermost_pending_;
};

}  // namespace velmora
