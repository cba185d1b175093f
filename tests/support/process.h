#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_dir.h"

namespace velmora::testing {

/// A child process, found on PATH and killed with this object or with the test. The command-line
/// SNMP tools run apart from the machine's configuration and MIB files.
class Process {
 public:
  explicit Process(const std::vector<std::string>& command, std::string_view input = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t Pid() const { return pid_; }
  void Signal(int signal) const;
  bool Ended();
  /// The exit status, or 128 plus the signal. A child that does not end in time is killed.
  int Wait();

  /// What it has written so far.
  std::string Output() const { return files_.Read("out"); }
  std::string Errors() const { return files_.Read("err"); }

 private:
  TempDir files_;
  pid_t pid_;
  std::optional<int> status_;
};

struct Outcome {
  int status;
  std::string output;
  std::string errors;
};

Outcome RunProgram(const std::vector<std::string>& command, std::string_view input = {});

/// A program or a library of this build, and a file of the source tree.
std::string BuiltProgram(std::string_view name);
std::string BuiltLibrary(std::string_view file_name);
std::string SourceFile(std::string_view name);

}  // namespace velmora::testing
