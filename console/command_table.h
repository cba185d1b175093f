// How the agent's own parts declare their console commands.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "console/words.h"

namespace velmora {

struct Command {
  const char* words;
  const char* description;
  const char* syntax = nullptr;
  /// Runs with the MIB lock held; false has the console print the syntax. A command without a
  /// handler is a group.
  std::function<bool(const Words&)> handler = nullptr;
  const char* context = "core";
};

/// Keeps commands registered for its own lifetime: in order, and removed in reverse.
class CommandTable {
 public:
  explicit CommandTable(std::vector<Command> commands);
  ~CommandTable();
  CommandTable(const CommandTable&) = delete;
  CommandTable& operator=(const CommandTable&) = delete;

 private:
  std::vector<std::string> registered_;
};

}  // namespace velmora
