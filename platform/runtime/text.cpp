/*
 * Trims, splits, parses, formats and converts text. The functions that return a string_view give a
 * part of their argument and copy nothing, so the caller's text has to outlive the result. Parsing
 * builds on that: TakeUntil shortens the caller's view piece by piece until it is empty.
 */
#include "platform/runtime/text.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cwchar>

namespace kwrt {
namespace {

// The byte is added to this: 0xE9 becomes 0xDCE9, a low surrogate, which is no character by
// itself.
constexpr wchar_t kRawByteBase = 0xDC00;

void AppendHex(CString& text, char octet) {
  constexpr char kDigits[] = "0123456789abcdef";
  // A plain char may be negative, which would index before the digits.
  const auto value = static_cast<unsigned char>(octet);
  text += kDigits[value >> 4];
  text += kDigits[value & 0x0F];
}

template <typename Number>
std::optional<Number> Leading(std::string_view text) {
  text = Trim(text);
  // from_chars takes no '+'. It is dropped only before a digit, so "+7x" gives 7 but "+-7" gives
  // nothing.
  if (text.size() > 1 && text[0] == '+' && IsDigit(text[1])) text.remove_prefix(1);
  Number number{};
  if (std::from_chars(text.data(), text.data() + text.size(), number).ec != std::errc()) {
    return std::nullopt;
  }
  return number;
}

}  // namespace

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view RemoveQuotes(std::string_view text) {
  // Two characters at least, or a lone quote would pair with itself.
  const bool quoted =
      text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text[0];
  return quoted ? text.substr(1, text.size() - 2) : text;
}

CString MakeLower(std::string_view text) {
  CString lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  }
  return lower;
}

std::vector<CString> ParseTokens(std::string_view text, char separator) {
  std::vector<CString> tokens;
  while (!text.empty()) {
    const std::string_view token = TakeUntil(text, separator);
    if (!token.empty()) tokens.emplace_back(token);
  }
  return tokens;
}

std::string_view TakeUntil(std::string_view& text, char separator) {
  const std::string_view piece = text.substr(0, text.find(separator));
  // "a=b" gives "a" and leaves "b". Without a separator the piece is everything, and the minimum
  // keeps the removal within the text.
  text.remove_prefix(std::min(text.size(), piece.size() + 1));
  return piece;
}

CString Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  CString text = FormatV(format, args);
  va_end(args);
  return text;
}

CString FormatV(const char* format, va_list args) {
  va_list measured;
  // Measuring uses up a va_list, so it gets a copy and `args` is left for the second pass.
  va_copy(measured, args);
  const int length = std::vsnprintf(nullptr, 0, format, measured);
  va_end(measured);
  if (length <= 0) return {};
  CString text(length, '\0');
  // The extra byte is the terminator, which falls on the string's own.
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

bool IsXUInt(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return HexDigitValue(c) >= 0; });
}

std::optional<uint32_t> ToUInt32(std::string_view text, int base) {
  uint32_t number = 0;
  const char* const last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data(), last, number, base);
  // Whatever is left over spoils the number: "12x" gives nothing here, where LeadingInt gives 12.
  if (error != std::errc() || end != last) return std::nullopt;
  return number;
}

std::optional<int32_t> LeadingInt(std::string_view text) { return Leading<int32_t>(text); }

std::optional<uint32_t> LeadingUnsigned(std::string_view text) { return Leading<uint32_t>(text); }

CString ToHex(std::string_view octets) {
  CString text;
  for (const char octet : octets) {
    if (!text.empty()) text += ' ';
    AppendHex(text, octet);
  }
  return text;
}

CString Printable(std::string_view text) {
  CString printable;
  for (const char c : text) {
    if (c >= ' ' && c <= '~') {
      printable += c;
    } else {
      printable += "\\x";
      AppendHex(printable, c);
    }
  }
  return printable;
}

size_t CopyText(std::string_view text, char* buffer, size_t size) {
  // No room even for the NUL, so nothing is written. With size 4, "hello" becomes "hel" and 3 is
  // returned.
  if (size == 0) return 0;
  const size_t length = text.copy(buffer, size - 1);
  buffer[length] = '\0';
  return length;
}

std::wstring Widen(std::string_view text) {
  std::wstring wide;
  std::mbstate_t state{};
  while (!text.empty()) {
    wchar_t character = 0;
    // Both errors are huge size_t values, so one comparison finds them. A NUL gives 0, and the
    // maximum below still moves on by one.
    size_t used = std::mbrtowc(&character, text.data(), text.size(), &state);
    if (used > text.size()) {  // invalid or incomplete
      character = kRawByteBase + static_cast<unsigned char>(text.front());
      // The state is unspecified after an error, and the next byte has to start afresh.
      state = {};
      used = 1;
    }
    wide += character;
    text.remove_prefix(std::max<size_t>(used, 1));
  }
  return wide;
}

CString Narrow(std::wstring_view text) {
  CString narrow;
  std::mbstate_t state{};
  for (const wchar_t character : text) {
    char bytes[MB_LEN_MAX];
    // Raw bytes go back as they were, 0xDCE9 as 0xE9, before the locale is asked.
    if (character >= kRawByteBase && character <= kRawByteBase + UCHAR_MAX) {
      narrow += static_cast<char>(character - kRawByteBase);
    } else if (const size_t length = std::wcrtomb(bytes, character, &state);
               length <= sizeof bytes) {
      narrow.append(bytes, length);
    } else {
      // A failed wcrtomb returns more than the buffer's size and ends up here.
      narrow += '?';
      state = {};
    }
  }
  return narrow;
}

}  // namespace kwrt
