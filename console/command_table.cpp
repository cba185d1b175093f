#include "console/command_table.h"

#include <utility>

#include "console/console.h"

namespace velmora {

CommandTable::CommandTable(std::vector<Command> commands) {
  CConsole* console = CConsole::Instance();
  if (console == nullptr) return;
  for (Command& command : commands) {
    Registration record(command.context, command.words, command.description, command.syntax);
    record.handler = std::move(command.handler);
    if (console->Register(std::move(record))) registered_.emplace_back(command.words);
  }
}

CommandTable::~CommandTable() {
  CConsole* console = CConsole::Instance();
  if (console == nullptr) return;
  for (auto words = registered_.rbegin(); words != registered_.rend(); ++words) {
    console->Deregister(*words);
  }
}

}  // namespace velmora
