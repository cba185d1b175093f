// The one console of the agent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <velmora/address.h>
#include <velmora/console.h>

namespace velmora {

class CSubAgent;

class CConsole {
 public:
  /// `cmdsize` bounds a script's lines, the terminator included; 0 means 2048.
  explicit CConsole(unsigned cmdsize);
  ~CConsole();

  /// Reads the settings and the password, and registers the built-in commands.
  bool Start();
  /// Ends the session and waits for its thread, so the MIB lock must not be held.
  bool Stop();

  bool Execute(std::string_view line);
  /// False only when the file cannot be opened.
  bool ExecuteScript(const std::string& file);
  void SetValue(std::string_view name, std::string_view value);
  /// Removes the commands that a closing module left behind. Those of others below them stay.
  void RemoveCommandsOf(const CSubAgent* module);

  // These never wait for the MIB lock.

  bool Verbose() const;
  void SetVerbose(bool verbose);
  void Print(std::string_view text, bool newline = false);
  void Spawn(const vok::IpAddr& from, uint16_t port);

  /// Makes a session's commands wait, as they do at first, until AdmitSessions. A command that is
  /// already running holds the MIB lock.
  void HoldSessions();
  void AdmitSessions();
};

}  // namespace velmora
