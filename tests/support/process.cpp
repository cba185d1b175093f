/*
 * Runs a program as a child whose standard streams are files in a temporary directory, so it never
 * blocks on a full pipe and its output can be read while it runs. The constructor does the lookup
 * and allocation before it forks; from then on status_ tells whether the child has been reaped,
 * and signalling, polling and waiting go by it.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "platform/runtime/file.h"
#include "tests/support/wait.h"

namespace velmora::testing {
namespace {

// A name with a slash skips the search. An empty entry in PATH leaves the bare name, which is
// looked up in the current directory.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* const path = std::getenv("PATH");
  // Last, where scripts/test unpacks the trap receiver on a machine that has none.
  std::istringstream directories(std::string(path != nullptr ? path : "") +
                                 ":/usr/sbin:/sbin:" SOURCE_DIR "/build/trap-receiver");
  for (std::string directory; std::getline(directories, directory, ':');) {
    const std::filesystem::path program = std::filesystem::path(directory) / name;
    if (access(program.c_str(), X_OK) == 0) return program;
  }
  throw std::runtime_error(name + " is not installed; scripts/test installs it");
}

// The result ends in the null pointer that execve needs, and borrows the strings' storage, so
// `texts` must outlive it unchanged.
std::vector<char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

Process::Process(const std::vector<std::string>& command, std::string_view input) {
  files_.Write("in", input);
  std::filesystem::create_directories(files_.Path("snmp/cert_indexes"));
  // These stand before the inherited entries, since getenv commonly returns the first of two with
  // the same name.
  std::vector<std::string> environment = {"MIBS=", "MIBDIRS=" + files_.Path("snmp"),
                                          "SNMPCONFPATH=" + files_.Path("snmp"),
                                          "SNMP_PERSISTENT_DIR=" + files_.Path("snmp")};
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);

  // Everything is prepared here: the child of a process with threads may do little before exec.
  const std::string program = FindProgram(command.at(0));
  const std::vector<char*> argv = Pointers(command);
  const std::vector<char*> envp = Pointers(environment);
  const auto open_file = [this](const char* name, int flags) {
    return kwrt::UniqueFd(open(files_.Path(name).c_str(), flags | O_CREAT | O_CLOEXEC, 0600));
  };
  const kwrt::UniqueFd streams[] = {open_file("in", O_RDONLY), open_file("out", O_WRONLY),
                                    open_file("err", O_WRONLY)};
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("cannot start " + program);
  if (pid_ > 0) return;
  // Stays set across the exec. It fires when the thread that forked ends, even if the process
  // lives on.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) dup2(streams[fd].Get(), fd);
  execve(program.c_str(), argv.data(), envp.data());
  // Reached only if execve failed. _exit runs none of the exit handlers copied from the parent,
  // and Wait gives 127.
  _exit(127);
}

Process::~Process() {
  Signal(SIGKILL);
  Wait();
}

void Process::Signal(int signal) const {
  // Until the child is reaped its pid cannot pass to another process; afterwards it can, so
  // nothing is sent.
  if (!status_) kill(pid_, signal);
}

bool Process::Ended() {
  if (int status = 0; !status_ && waitpid(pid_, &status, WNOHANG) == pid_) {
    // A child ended by SIGKILL, signal 9, gives 128 + 9 = 137. Once this is set, waitpid is not
    // called again.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return status_.has_value();
}

int Process::Wait() {
  while (!WaitFor([this] { return Ended(); }, 4 * kPatience)) Signal(SIGKILL);
  return *status_;
}

Outcome RunProgram(const std::vector<std::string>& command, std::string_view input) {
  Process process(command, input);
  const int status = process.Wait();
  return {status, process.Output(), process.Errors()};
}

std::string BuiltProgram(std::string_view name) { return BUILD_DIR "/bin/" + std::string(name); }

std::string BuiltLibrary(std::string_view file_name) {
  return BUILD_DIR "/lib/" + std::string(file_name);
}

std::string SourceFile(std::string_view name) { return SOURCE_DIR "/" + std::string(name); }

}  // namespace velmora::testing
