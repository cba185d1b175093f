#include "console/tokenizer.h"

#include <utility>

#include "platform/runtime/text.h"

namespace velmora {
namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsQuote(char c) { return c == '"' || c == '\''; }

/// Escapes are not validated: what is no digit counts on from 'A'.
int DigitValue(char c) {
  const int value = kwrt::HexDigitValue(c);
  return value >= 0 ? value : c - 'A' + 10;
}

}  // namespace

void Tokenizer::Feed(std::string_view text) {
  for (const char c : text) Scan(c);
}

Tokenizer::Ending Tokenizer::End() const {
  if (quote_ != 0) return Ending::kOpenQuote;
  return state_ == State::kEscape ? Ending::kBackslash : Ending::kComplete;
}

ParsedLine Tokenizer::TakeWords() {
  EndWord();
  return std::exchange(line_, {});
}

void Tokenizer::SkipLine() {
  if (quote_ == 0) {
    state_ = State::kText;
  } else if (previous_ != '\n') {
    Scan('\n');
  }
  TakeWords();
}

void Tokenizer::Scan(char c) {
  previous_ = c;
  switch (state_) {
    case State::kText:
      ScanText(c);
      break;
    case State::kEscape:
      ScanEscape(c);
      break;
    case State::kFirstDigit:
      escaped_byte_ = static_cast<uint8_t>(16 * DigitValue(c));
      state_ = State::kSecondDigit;
      break;
    case State::kSecondDigit:
      word_ += static_cast<char>(escaped_byte_ + DigitValue(c));
      state_ = State::kText;
      break;
    case State::kComment:
      break;
  }
}

void Tokenizer::ScanText(char c) {
  if (c == '\\') {
    state_ = State::kEscape;
  } else if (quote_ != 0) {
    if (c == quote_) {
      quote_ = 0;
    } else {
      word_ += c;
    }
  } else if (IsQuote(c)) {
    quote_ = c;
    word_has_quotes_ = true;
  } else if (c == '#') {
    state_ = State::kComment;
  } else if (IsSeparator(c)) {
    EndWord();
  } else {
    word_ += c;
  }
}

void Tokenizer::ScanEscape(char c) {
  if (c == '%') {
    state_ = State::kFirstDigit;
    return;
  }
  if (c != '\\' && !IsQuote(c)) word_ += '\\';
  word_ += c;
  state_ = State::kText;
}

void Tokenizer::EndWord() {
  if (word_.empty() && !word_has_quotes_) return;
  if (word_ == "?" && !word_has_quotes_ && !line_.question_mark) {
    line_.question_mark = line_.words.size();
  }
  line_.words.push_back(std::exchange(word_, {}));
  word_has_quotes_ = false;
}

Words TokenizeLine(std::string_view text) {
  if (text.size() > kMaxCommandLength) return {};
  Tokenizer tokenizer;
  tokenizer.Feed(text);
  if (tokenizer.End() != Tokenizer::Ending::kComplete) return {};
  Words words = tokenizer.TakeWords().words;
  if (words.size() > kMaxCommandWords) return {};
  return words;
}

}  // namespace velmora
