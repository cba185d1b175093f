#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "apps/velmora-console/login.h"

namespace velmora::client {

/// Sends the lines of standard input one at a time, and shows what the agent prints.
class Dialogue {
 public:
  explicit Dialogue(Connection& connection);
  ~Dialogue();

  /// Returns after a normal end, and otherwise throws std::runtime_error with a line for the user.
  void Run();

 private:
  /// Nothing at the end of the input, or when the agent has gone and no line is waiting.
  std::optional<std::string> NextLine();
  void ReadInput();
  /// False when the agent went before it answered.
  bool Execute(const std::string& line);
  void ShowLastOutput();

  /// Handles what has arrived, without waiting.
  void Receive();
  void Show(std::string_view output);
  void Prompt();

  Connection& connection_;
  const bool on_terminal_;
  std::string input_;
  bool input_ended_ = false;
  bool awaiting_status_ = false;
  bool continuing_ = false;
  bool agent_gone_ = false;
  bool told_to_terminate_ = false;
  bool prompt_shown_ = false;
  bool at_line_start_ = true;
};

}  // namespace velmora::client
