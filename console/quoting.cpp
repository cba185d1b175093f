#include "console/quoting.h"

#include <algorithm>

#include "platform/runtime/text.h"

namespace velmora {
namespace {

bool IsControl(char c) { return static_cast<unsigned char>(c) < ' ' || c == '\x7f'; }

bool IsSpecial(char c) {
  constexpr std::string_view kSpecial = " \"'\\$#";
  return IsControl(c) || kSpecial.find(c) != std::string_view::npos;
}

}  // namespace

std::string QuoteWord(std::string_view value) {
  std::string word = "\"";
  for (const char c : value) {
    if (IsControl(c)) {
      word += kwrt::Format("\\%%%02x", static_cast<unsigned>(c));
      continue;
    }
    if (c == '"' || c == '\\') word += '\\';
    if (c == '$') word += '$';
    word += c;
  }
  return word + '"';
}

std::string QuoteWordIfNeeded(std::string_view value) {
  const bool plain =
      !value.empty() && value != "?" && std::none_of(value.begin(), value.end(), IsSpecial);
  return plain ? std::string(value) : QuoteWord(value);
}

}  // namespace velmora
