#include "console/builtin_commands.h"

#include <algorithm>
#include <functional>

#include "console/console.h"
#include "platform/runtime/text.h"

namespace velmora {
namespace {

constexpr size_t kMaxVariableName = 255;

bool CommandEcho(CConsole& console, const Words& words) {
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    console.Print(words[i]);
    console.Print(" ");
  }
  console.Print(words.empty() ? "" : words.back(), true);
  return true;
}

/// What follows the name in `assign`, with or without an "=" and blanks around it.
std::string AssignedValue(Words words) {
  if (const size_t equals = words[0].find('='); equals != std::string::npos) {
    words[0].erase(0, equals + 1);
  } else {
    words.erase(words.begin());
  }
  if (words[0].starts_with('=')) words[0].erase(0, 1);
  return JoinWords(std::span(words).subspan(words[0].empty() ? 1 : 0));
}

bool CommandAssign(CConsole& console, const Words& words) {
  if (words.empty()) return false;
  const size_t equals = words[0].find('=');
  const std::string name = words[0].substr(0, std::min(equals, kMaxVariableName));
  const bool only_asks = equals == std::string::npos && words.size() == 1;
  if (!only_asks) console.SetValue(name, AssignedValue(words));
  if (only_asks || console.Verbose()) {
    console.Output().Printf("%s is '%s'\n", name.c_str(), console.GetValue(name).c_str());
  }
  return true;
}

bool CommandOid(CConsole& console, const Words& words) {
  const std::string line = JoinWords(words);
  size_t split = line.find('=');
  if (split == std::string::npos) split = line.find(' ');
  if (split == std::string::npos) return false;
  console.SetOidMapping(kwrt::Trim(line.substr(0, split)), kwrt::Trim(line.substr(split + 1)));
  return true;
}

bool CommandHelp(CConsole& console, const Words& words) {
  console.Help(JoinWords(words));
  return true;
}

bool CommandPassword(CConsole& console, const Words& words) {
  const std::string password = JoinWords(words);
  if (password.empty()) return false;
  if (!console.SetPassword(password)) {
    console.Print("Failed to write the password to init.cfg; it holds until the agent stops\n");
  }
  return true;
}

}  // namespace

std::vector<Command> BuiltinCommands(CConsole& console) {
  const auto bound = [&](auto handler) { return std::bind_front(handler, std::ref(console)); };
  return {
      {"echo", "Echo text to the console.", "echo <string>", bound(CommandEcho), "console"},
      {"assign", "Assign a value to a variable.", "assign <name>=<value>", bound(CommandAssign),
       "console"},
      {"oid", "Create a name to object-identifier mapping.", "oid <name>=<object-id>",
       bound(CommandOid), "console"},
      {"help", "List commands in other categories.", "help <category|command>", bound(CommandHelp)},
      {"password", "Change the console password.", "password <newpasword>", bound(CommandPassword)},
  };
}

}  // namespace velmora
