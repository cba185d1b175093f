#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/words.h"

namespace velmora {

class CSubAgent;

/// What the console keeps of a command, however it was registered. The texts are copies, since a
/// handler may free its own record or unload its own module before its syntax is printed.
struct Registration {
  std::string context;
  std::string command;
  std::optional<std::string> description;
  std::optional<std::string> syntax;
  std::vector<std::string> properties;
  /// False has the syntax printed. A group has no handler.
  std::function<bool(const Words&)> handler;
  /// Null and empty for the agent's own commands.
  CSubAgent* module = nullptr;
  std::string module_path;

  /// Any of the texts may be null.
  Registration(const char* context_text, const char* command_text, const char* description_text,
               const char* syntax_text);

  /// Gives the command to the active module or else, as on a module's own thread, to the module
  /// that holds its callback. Needs the MIB lock.
  void AttributeToModule(const void* callback);
};

}  // namespace velmora
