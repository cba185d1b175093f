// Runs arbitrary bytes as console lines and as a script, and checks that they stay data when they
// are written into a script as a value. The console has only commands that reach nothing outside
// the configuration directory.

#include <array>
#include <cstdlib>
#include <optional>

#include "console/console.h"
#include "console/quoting.h"
#include "platform/runtime/byte_reader.h"
#include "platform/runtime/text.h"
#include "tests/support/agent.h"

namespace {

using velmora::CConsole;
using velmora::Words;

velmora::testing::Agent& TheAgent() {
  static velmora::testing::Agent agent;
  agent.Create();
  return agent;
}

void RunAsCommands(CConsole& console, std::string_view text) {
  std::optional<velmora::CommandTable> fleeting;
  fleeting.emplace(std::vector<velmora::Command>{
      {"group", "A group."},
      {"group leave", nullptr, nullptr,
       [&](const Words&) {
         fleeting.reset();
         return false;
       }},
      {"group load", nullptr, nullptr,
       [&](const Words&) { return console.ExecuteScript("script"); }}});

  TheAgent().Write("script", "group load\n");
  std::array<char, 100> collected;
  for (const std::string& line : kwrt::ParseTokens(text, '\n')) {
    console.Execute(line, collected, nullptr);
  }
  TheAgent().Write("script", text);
  console.ExecuteScript("script");
}

/// The way that a module saves a value: line feeds stay as they are.
std::string QuoteOverLines(std::string_view value) {
  std::string quoted = "\"";
  for (const char c : value) {
    if (c == '"' || c == '\\') quoted += '\\';
    if (c == '$') quoted += '$';
    quoted += c;
  }
  return quoted + '"';
}

void RunAsValue(CConsole& console, const std::string& value, const std::string& written) {
  std::vector<Words> calls;
  const velmora::CommandTable table({{"keep", nullptr, nullptr, [&](const Words& words) {
                                        calls.push_back(words);
                                        return true;
                                      }}});
  const std::string padding(velmora::kMaxCommandLength, ' ');
  TheAgent().Write("script", "keep " + written + "\nkeep" + padding + written + "\nkeep end\n");
  console.ExecuteScript("script");

  const bool may_be_too_long = written.size() + 6 > velmora::kMaxCommandLength;
  if (calls != std::vector<Words>{{value}, {"end"}} &&
      !(may_be_too_long && calls == std::vector<Words>{{"end"}})) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TheAgent();
  const std::string text(kwrt::AsText({data, size}));
  CConsole console(0);
  console.Start();
  console.SetVerbose(size % 2 == 0);
  RunAsCommands(console, text);
  RunAsValue(console, text, velmora::QuoteWordIfNeeded(text));
  RunAsValue(console, text, QuoteOverLines(text));
  return 0;
}
