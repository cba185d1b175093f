// A real agent for a test, in this process or as velmorad.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {

inline constexpr char kVendorId[] = ".1.3.6.1.4.1.48213.99";

/// The files and the port of an agent. Path() is the configuration directory, which starts with an
/// empty agent.cfg and oid/master.oid, and an init.cfg that logs everything.
class Installation {
 public:
  Installation();

  uint16_t Port() const { return port_; }
  std::string RootDir() const { return home_.Path("root"); }
  std::string Path(std::string_view name = {}) const;

  void Write(std::string_view name, std::string_view content) const;
  void Append(std::string_view name, std::string_view content) const;
  std::string Read(std::string_view name) const;
  bool Has(std::string_view name) const;

  std::string Log(std::string_view file = "agent.log") const;
  /// Waits until agent.log holds `text` at least `times` times.
  [[nodiscard]] bool WaitForLog(std::string_view text, int times = 1) const;

  /// Runs a command-line manager against the agent, with numeric names and no retries:
  /// Snmp("snmpget -v2c -c public", {".1.3.6.1.2.1.1.5.0"}). The first argument is split at blanks.
  /// Give "-t 0.3" where no answer is expected.
  Outcome Snmp(std::string_view tool_and_options, const std::vector<std::string>& arguments) const;
  /// The command for a console session that logs in as the agent's own user.
  std::vector<std::string> ConsoleClient() const;

  /// Puts the example configuration in place, with this installation's port for its own.
  void CopyExample() const;
  /// Hands every file to `user`, who then runs the agent and its console client.
  void GiveTo(uid_t user);
  /// `command` as the installation's user.
  std::vector<std::string> AsItsUser(std::vector<std::string> command) const;

 private:
  TempDir home_;
  uint16_t port_;
  std::optional<uid_t> user_;
};

/// The agent in this process, with its boot loop on a thread. The steps throw when they fail.
class Agent : public Installation {
 public:
  ~Agent();

  /// Creates the agent object and gives it its directories, and no more.
  void Create();
  /// Creates the agent object where needed and returns once it has booted.
  void Start();
  /// Terminates and destroys the agent object. The files stay for another Start.
  void Stop();
  /// Return once the next cycle has booted.
  void ColdBoot();
  void WarmBoot();

  /// Runs a console line and returns what it printed.
  static std::string Run(const std::string& line);

 private:
  void Restart(void (*request)());

  std::thread boot_loop_;
};

/// The agent as a velmorad process.
class Daemon : public Installation {
 public:
  /// Returns at once. `runner` comes before velmorad's command, as {"nohup"} does.
  void Launch(const std::vector<std::string>& runner = {});
  /// Returns once it has booted, and throws when it does not.
  void Start(const std::vector<std::string>& runner = {});
  /// Sends the signal and returns the exit status.
  int Stop(int signal);
  Process& Child() { return *child_; }

 private:
  std::optional<Process> child_;
};

/// How often `text` occurs in `haystack`.
int Count(std::string_view haystack, std::string_view text);

}  // namespace velmora::testing
