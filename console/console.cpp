#include "console/console.h"

#include <functional>
#include <utility>

#include <velmora/master_agent.h>

#include "console/builtin_commands.h"
#include "console/help.h"
#include "console/wide_commands.h"

namespace velmora {
namespace {

std::atomic<CConsole*> instance;

}  // namespace

CConsole::CConsole(unsigned cmdsize)
    : output_([this](std::string_view piece) { sessions_.Send(piece); }),
      scripts_(interpreter_, variables_, output_, owner_, verbose_,
               cmdsize != 0 ? cmdsize - 1 : kMaxCommandLength),
      sessions_(password_, std::bind_front(&CConsole::ExecuteForSession, this)) {
  instance = this;
}

CConsole::~CConsole() {
  Stop();
  instance = nullptr;
}

CConsole* CConsole::Instance() { return instance; }

bool CConsole::Start() {
  sessions_.Start(SessionLimits::Read(master->GetIniFile()));
  password_.LoadPassword();
  builtins_.emplace(BuiltinCommands(*this));
  return true;
}

bool CConsole::Stop() {
  gate_.Close();
  sessions_.Stop();
  builtins_.reset();
  return true;
}

bool CConsole::Register(Registration record) {
  const MibLock lock;
  return commands_.Register(std::move(record));
}

void CConsole::Deregister(std::string_view command) {
  const MibLock lock;
  commands_.Deregister(command);
}

void CConsole::RemoveCommandsOf(const CSubAgent* module) {
  const MibLock lock;
  commands_.RemoveCommandsOf(module);
  ForgetWideCommandsOf(module);
}

void CConsole::Execute(std::string_view line) {
  const MibLock lock;
  interpreter_.Execute(line);
}

void CConsole::Execute(std::string_view line, std::span<char> collect, kwrt::CUnixFile* file) {
  const MibLock lock;
  const std::string own_line(line);  // the line may lie in the buffer that is emptied next
  const ConsoleOutput::Collection collection(output_, collect, file);
  interpreter_.Execute(own_line);
}

bool CConsole::ExecuteForSession(std::string_view line, Continuation& pending) {
  return gate_.Pass([&] {
    const OwnerTag::Scope typing(owner_, "console");
    interpreter_.Execute(line, pending);
  });
}

void CConsole::Reset() {
  const MibLock lock;
  interpreter_.Reset();
}

void CConsole::Help(const std::string& topic) {
  const MibLock lock;
  if (topic.empty()) {
    ShowCategories(output_, commands_);
  } else if (commands_.HelpContexts().contains(topic)) {
    ShowContext(output_, commands_, topic);
  } else {
    interpreter_.Explain(TokenizeLine(topic));
  }
}

bool CConsole::ExecuteScript(const std::string& file) {
  const MibLock lock;
  return scripts_.ExecuteScript(file);
}

const char* CConsole::ScriptName() const {
  const MibLock lock;
  return scripts_.ScriptName();
}

int CConsole::ScriptLine() const {
  const MibLock lock;
  return scripts_.ScriptLine();
}

void CConsole::SetValue(std::string_view name, std::string_view value) {
  const MibLock lock;
  variables_.SetValue(name, value);
}

const std::string& CConsole::GetValue(std::string_view name) const {
  const MibLock lock;
  return variables_.GetValue(name);
}

void CConsole::SetOidMapping(std::string_view name, std::string_view oid) {
  const MibLock lock;
  variables_.SetOidMapping(name, oid);
}

const std::string& CConsole::GetOidName(std::string_view oid) const {
  const MibLock lock;
  return variables_.GetOidName(oid);
}

}  // namespace velmora
