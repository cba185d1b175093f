#include "console/script_runner.h"

#include <algorithm>

#include <velmora/log.h>
#include <velmora/master_agent.h>

#include "console/script_echo.h"
#include "platform/runtime/file.h"
#include "platform/runtime/text.h"

namespace velmora {
namespace {

/// Reads a line whole, with its line feed: the tail of a long one must not pass for a line of its
/// own. False at the end of the file.
bool ReadLine(FILE* file, std::string& line) {
  line.clear();
  for (int c = 0; c != '\n' && (c = std::getc(file)) != EOF;) line += static_cast<char>(c);
  return !line.empty();
}

/// A directory opens like a file, and would pass for an empty script.
bool CanBeRead(FILE* file) {
  std::ungetc(std::getc(file), file);
  return std::ferror(file) == 0;
}

}  // namespace

/// Keeps a script on the stack.
class ScriptRunner::Running {
 public:
  Running(ScriptRunner& runner, const std::string& name) : runner_(runner) {
    runner_.stack_.push_back({name});
    runner_.output_.SetScript(runner_.ScriptName());
  }
  ~Running() {
    runner_.stack_.pop_back();
    runner_.output_.SetScript(runner_.ScriptName());
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  ScriptRunner& runner_;
};

bool ScriptRunner::ExecuteScript(const std::string& name) {
  const kwrt::UniqueFile file(master->OpenConfigFile(name.c_str(), "r"));
  if (!file || !CanBeRead(file.get())) {
    KWLog(KW_LOG_WARNING, "Could not open script file \"%s\"", name.c_str());
    output_.Printf("Could not open script file \"%s\"\n", name.c_str());
    return false;
  }
  if (Recursive(name)) {
    const std::string stack = GetStack();
    output_.Printf("Execute cycle detected in %s\n%s", name.c_str(), stack.c_str());
    KWLog(KW_LOG_WARNING, "Execute cycle detected in execute %s\n%s", name.c_str(), stack.c_str());
    return true;
  }
  if (verbose_) output_.Printf("\n--- Executing %s ---\n", name.c_str());
  const Running running(*this, name);
  RunLines(file.get(), stack_.back());
  return true;
}

bool ScriptRunner::Recursive(const std::string& name) const {
  return std::any_of(stack_.begin(), stack_.end(),
                     [&](const Script& script) { return script.name == name; });
}

std::string ScriptRunner::GetStack() const {
  std::string text;
  for (auto script = stack_.rbegin(); script != stack_.rend(); ++script) {
    text += "\tcalled from " + script->name + '\n';
  }
  return text;
}

void ScriptRunner::RunLines(FILE* file, Script& script) {
  Continuation pending;
  ScriptEcho echo(variables_);
  for (std::string line; ReadLine(file, line); ++script.line) {
    if (const std::string shown = echo.Show(line, pending); verbose_) output_.Print(shown);
    // A line that fills the limit exactly is not refused for its line feed.
    if (line.size() - 1 == max_line_ && line.ends_with('\n')) line.pop_back();
    const OwnerTag::Scope typing(owner_,
                                 kwrt::Format("script(%s:%d)", script.name.c_str(), script.line));
    interpreter_.Execute(line, pending, max_line_);
  }
}

}  // namespace velmora
