/*
 * Sets up a private directory and port for an agent, runs the agent on them, and lets tests talk
 * to it by SNMP or by console. An in-process agent drives the one global master object, with its
 * main loop on a thread of its own, while a daemon is a child process started on the same kind of
 * directory. Both learn of a finished boot from the log, where each boot adds a line. The log and
 * configuration outlast a stop, so a later start sees what the earlier one left.
 */
#include "tests/support/agent.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <velmora/console.h>
#include <velmora/master.h>
#include <velmora/master_agent.h>

#include "tests/support/ports.h"
#include "tests/support/wait.h"

namespace velmora::testing {
namespace {

constexpr char kBooted[] = "Agent running - ";

std::string InConfig(std::string_view name) { return "config/" + std::string(name); }

}  // namespace

int Count(std::string_view haystack, std::string_view text) {
  int count = 0;
  // The search goes on behind each match, so matches do not overlap: "aa" occurs twice in "aaaa".
  // The text must not be empty, or the position would not advance.
  for (size_t at = 0; (at = haystack.find(text, at)) != haystack.npos; at += text.size()) ++count;
  return count;
}

// The port is chosen once, so an agent that is stopped and started again keeps its address.
Installation::Installation() : port_(FreshPort()) {
  std::filesystem::create_directory(RootDir());
  std::filesystem::create_directory(home_.Path("log"));
  Write("init.cfg", "LogLevel=debug\nDefaultAddress=127.0.0.1\n");
  Write("agent.cfg", "");
  Write("oid/master.oid", "");
}

std::string Installation::Path(std::string_view name) const {
  return home_.Path(name.empty() ? "config" : InConfig(name));
}

void Installation::Write(std::string_view name, std::string_view content) const {
  home_.Write(InConfig(name), content);
}

void Installation::Append(std::string_view name, std::string_view content) const {
  Write(name, Read(name).append(content));
}

std::string Installation::Read(std::string_view name) const { return home_.Read(InConfig(name)); }

bool Installation::Has(std::string_view name) const { return home_.Has(InConfig(name)); }

std::string Installation::Log(std::string_view file) const {
  return home_.Read("log/" + std::string(file));
}

bool Installation::WaitForLog(std::string_view text, int times) const {
  return WaitFor([&] { return Count(Log(), text) >= times; });
}

Outcome Installation::Snmp(std::string_view tool_and_options,
                           const std::vector<std::string>& arguments) const {
  std::istringstream words{std::string(tool_and_options)};
  // The first element is a place for the tool's name. The defaults come before the caller's
  // options, so that a later "-t 0.3" overrides the 10 seconds here. Words are split at blanks
  // only, and quotes have no effect.
  std::vector<std::string> command = {"", "-On", "-r", "0", "-t", "10"};
  words >> command.front();
  for (std::string word; words >> word;) command.push_back(word);
  command.push_back("127.0.0.1:" + std::to_string(port_));
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunProgram(command);
}

std::vector<std::string> Installation::ConsoleClient() const {
  return {BuiltProgram("velmora-console"), "--port", std::to_string(port_), "--config", Path()};
}

void Installation::CopyExample() const {
  using std::filesystem::copy_options;
  std::filesystem::copy(SourceFile("examples/config"), Path(),
                        copy_options::recursive | copy_options::overwrite_existing);
  for (const char* file : {"init.cfg", "agent.cfg"}) {
    std::string content = Read(file);
    // Replaces the first "1161" in each file. An example file without it makes replace throw, so a
    // changed example port is noticed here.
    Write(file, content.replace(content.find("1161"), 4, std::to_string(Port())));
  }
}

void Installation::GiveTo(uid_t user) {
  const auto give = [user](const std::string& path) {
    // lchown changes a symbolic link itself and not its target, which may lie outside this
    // directory. The user's number serves as the group too.
    if (lchown(path.c_str(), user, user) != 0) throw std::runtime_error("cannot give away " + path);
  };
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.Path())) {
    give(entry.path());
  }
  // The iterator yields only what lies inside the directory, so the directory itself is given away
  // separately.
  give(home_.Path());
  user_ = user;
}

std::vector<std::string> Installation::AsItsUser(std::vector<std::string> command) const {
  if (!user_) return command;
  const std::string id = std::to_string(*user_);
  // setpriv changes the user and group and drops the supplementary groups before it runs the
  // command, so no rights of the test's own groups remain.
  command.insert(command.begin(),
                 {"setpriv", "--reuid", id, "--regid", id, "--clear-groups", "--"});
  return command;
}

// A thread that is still joinable when it is destroyed ends the whole process, so a test that
// leaves early must pass through Stop as well.
Agent::~Agent() { Stop(); }

void Agent::Create() {
  // The master is global, so a second call keeps the existing one together with whatever a test
  // set on it since Create.
  if (master != nullptr) return;
  KWMasterCreate();
  master->SetRootDir(RootDir().c_str());
  master->SetConfigDir(Path().c_str());
  master->SetServicePort(Port());
  master->SetVendor("Velmora tests", kVendorId);
}

void Agent::Start() {
  Create();
  if (!master->ReadCfg() || !master->Init(VELMORA_MODE_FOREGROUND)) {
    throw std::runtime_error("the agent did not initialise:\n" + Log());
  }
  boot_loop_ = std::thread([] { master->Main(nullptr); });
  if (!WaitFor(KWMasterBooted)) throw std::runtime_error("the agent did not boot:\n" + Log());
}

// Works after Create alone too, when there is no thread to join. The join must come before the
// destroy, because the loop runs on the master.
void Agent::Stop() {
  if (boot_loop_.joinable()) {
    KWMasterTerminate();
    boot_loop_.join();
  }
  KWMasterDestroy();
}

void Agent::ColdBoot() { Restart(KWMasterColdBoot); }

void Agent::WarmBoot() { Restart(KWMasterWarmBoot); }

void Agent::Restart(void (*request)()) {
  // Counted before the request, since a quick restart could otherwise log its line first and leave
  // the wait without an end to see.
  const int boots = Count(Log(), kBooted);
  request();
  if (!WaitForLog(kBooted, boots + 1) || !WaitFor(KWMasterBooted)) {
    throw std::runtime_error("the agent did not restart:\n" + Log());
  }
}

std::string Agent::Run(const std::string& line) {
  constexpr unsigned kRoom = 1 << 20;
  const auto output = std::make_unique_for_overwrite<char[]>(kRoom);
  KWConsoleExecuteCollect(line.c_str(), output.get(), kRoom, nullptr);
  return output.get();
}

void Daemon::Launch(const std::vector<std::string>& runner) {
  std::vector<std::string> command = runner;
  command.insert(command.end(), {BuiltProgram("velmorad"), "--root", RootDir(), "--config", Path(),
                                 "--port", std::to_string(Port())});
  // Replaces the Process of an earlier launch, so Child and Stop refer to the latest one.
  child_.emplace(AsItsUser(command));
}

void Daemon::Start(const std::vector<std::string>& runner) {
  const int boots = Count(Log(), kBooted);
  Launch(runner);
  const auto booted = [&] { return Count(Log(), kBooted) > boots; };
  // Waiting also ends when the child does, so a failed start is reported at once instead of after
  // the full wait. The second check tells that case from a boot.
  if (!WaitFor([&] { return booted() || child_->Ended(); }) || !booted()) {
    throw std::runtime_error("velmorad did not boot:\n" + child_->Errors() + Log());
  }
}

int Daemon::Stop(int signal) {
  // Needs an earlier Launch or Start, as there is no child before that.
  child_->Signal(signal);
  return child_->Wait();
}

}  // namespace velmora::testing
