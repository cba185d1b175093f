// How a line becomes words: separators, quotes, escapes and comments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/words.h"

namespace velmora {

inline constexpr size_t kMaxCommandLength = 2047;
inline constexpr size_t kMaxCommandWords = 255;

struct ParsedLine {
  Words words;
  /// Which word is the first "?" without quotes. In quotes it is a value like any other.
  std::optional<size_t> question_mark;
};

/// Takes its text in pieces, so that it can follow a command of any length to its end.
class Tokenizer {
 public:
  enum class Ending { kComplete, kOpenQuote, kBackslash };

  void Feed(std::string_view text);
  Ending End() const;
  /// The words so far, an unfinished one included.
  ParsedLine TakeWords();
  /// Forgets the words and goes on as if a continuation line had been joined on.
  void SkipLine();

 private:
  enum class State { kText, kEscape, kFirstDigit, kSecondDigit, kComment };

  void Scan(char c);
  void ScanText(char c);
  void ScanEscape(char c);
  void EndWord();

  State state_ = State::kText;
  char quote_ = 0;
  char previous_ = 0;
  uint8_t escaped_byte_ = 0;
  std::string word_;
  bool word_has_quotes_ = false;
  ParsedLine line_;
};

/// The words of a command's name. None when the text is unfinished or beyond the limits.
Words TokenizeLine(std::string_view text);

}  // namespace velmora
