// The one console of the agent.
#pragma once

#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <velmora/console.h>

#include "console/command_table.h"
#include "console/command_tree.h"
#include "console/interpreter.h"
#include "console/output.h"
#include "console/owner_tag.h"
#include "console/password.h"
#include "console/script_runner.h"
#include "console/session/gate.h"
#include "console/session/server.h"
#include "console/variables.h"

namespace velmora {

/// Holds the console's parts together, and takes the MIB lock for those that it guards.
class CConsole {
 public:
  /// `cmdsize` bounds a script's lines, the terminator included; 0 means 2048.
  explicit CConsole(unsigned cmdsize);
  ~CConsole();
  CConsole(const CConsole&) = delete;
  CConsole& operator=(const CConsole&) = delete;

  /// Null while there is no console.
  static CConsole* Instance();

  /// Reads the settings and the password, and registers the built-in commands.
  bool Start();
  /// Ends the session and waits for its thread, so the MIB lock must not be held.
  bool Stop();

  /// False when the command is taken or has no words.
  bool Register(Registration record);
  /// Removes everything below the command as well.
  void Deregister(std::string_view command);
  /// Removes the commands that a closing module left behind. Those of others below them stay.
  void RemoveCommandsOf(const CSubAgent* module);

  void Execute(std::string_view line);
  void Execute(std::string_view line, std::span<char> collect, kwrt::CUnixFile* file);
  /// Drops the unfinished line that Execute was given.
  void Reset();
  /// Prints the help on a context or a command; without a topic, the contexts.
  void Help(const std::string& topic);

  /// False only when the file cannot be opened.
  bool ExecuteScript(const std::string& file);
  const char* ScriptName() const;
  int ScriptLine() const;

  void SetValue(std::string_view name, std::string_view value);
  const std::string& GetValue(std::string_view name) const;
  void SetOidMapping(std::string_view name, std::string_view oid);
  const std::string& GetOidName(std::string_view oid) const;

  // The rest never waits for the MIB lock.

  bool Verbose() const { return verbose_; }
  void SetVerbose(bool verbose) { verbose_ = verbose; }
  void Print(std::string_view text, bool newline = false) { output_.Print(text, newline); }
  ConsoleOutput& Output() { return output_; }
  OwnerTag& Owner() { return owner_; }
  /// False when it could not be stored in init.cfg.
  bool SetPassword(const std::string& password) { return password_.SetPassword(password); }

  /// Answers a console request by calling its sender back.
  void Spawn(const ConsoleRequest& request) { sessions_.Spawn(request); }
  /// Makes a session's commands wait, as they do at first, until AdmitSessions. A command that is
  /// already running holds the MIB lock.
  void HoldSessions() { gate_.Hold(); }
  void AdmitSessions() { gate_.Admit(); }

 private:
  bool ExecuteForSession(std::string_view line, Continuation& pending);

  std::atomic<bool> verbose_ = false;
  CConsoleRoot commands_;
  Variables variables_;
  OwnerTag owner_;
  ConsoleOutput output_;
  Interpreter interpreter_{commands_, variables_, output_};
  ScriptRunner scripts_;
  ConsolePassword password_;
  SessionGate gate_;
  SessionServer sessions_;
  std::optional<CommandTable> builtins_;
};

}  // namespace velmora
