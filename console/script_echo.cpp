#include "console/script_echo.h"

#include <algorithm>
#include <optional>

#include "platform/runtime/text.h"

namespace velmora {
namespace {

constexpr std::string_view kSecretCommands[] = {"password", "encrypt", "user add",
                                                "user remote add"};
constexpr char kHidden[] = "********\n";

/// The leading words of `text`, when they could name a command that takes a password. The tree is
/// not asked: a line that is ambiguous, in the wrong case or ahead of its command holds a password
/// too, and so does one written like a line of init.cfg.
std::optional<std::string> SecretCommandIn(std::string_view text) {
  text.remove_prefix(std::min(text.find_first_not_of("# \t"), text.size()));
  if (kwrt::MakeLower(text).starts_with("password=")) return "password";
  Tokenizer tokenizer;
  tokenizer.Feed(text);
  const Words typed = tokenizer.TakeWords().words;
  const auto abbreviated_as = [](const std::string& word, const std::string& abbreviation) {
    return word.starts_with(kwrt::MakeLower(abbreviation));
  };
  for (const std::string_view command : kSecretCommands) {
    const Words name = kwrt::ParseTokens(command, ' ');
    if (typed.size() > name.size() &&
        std::equal(name.begin(), name.end(), typed.begin(), abbreviated_as)) {
      return JoinWords(std::span(typed).first(name.size()));
    }
  }
  return std::nullopt;
}

}  // namespace

std::string ScriptEcho::Show(std::string_view line, const Continuation& pending) {
  // Before a line feed a backslash continues nothing, but its writer will have thought so.
  const bool continues = pending.Pending() || after_backslash_;
  after_backslash_ = kwrt::Trim(line).ends_with('\\');
  if (hiding_ && continues) return kHidden;

  const auto command = SecretCommandIn(variables_.Expand(pending.text + std::string(line)));
  hiding_ = command.has_value();
  if (!command) return std::string(line);
  return (kwrt::Trim(line).starts_with('#') ? "# " : "") + *command + ' ' + kHidden;
}

}  // namespace velmora
