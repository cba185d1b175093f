// Operations on text. None of them depends on the locale unless it says so.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <velmora/export.h>

namespace kwrt {

using CString = std::string;

constexpr bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

/// 0 to 15, or -1 for a character that is no hexadecimal digit.
constexpr int HexDigitValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view Trim(std::string_view text);
std::string_view RemoveQuotes(std::string_view text);
CString MakeLower(std::string_view text);

/// The pieces between separators, empty ones left out.
std::vector<CString> ParseTokens(std::string_view text, char separator);

/// Takes the text before the first separator, and that separator, off `text`.
std::string_view TakeUntil(std::string_view& text, char separator);

CString Format(const char* format, ...) KW_PRINTF(1, 2);
CString FormatV(const char* format, va_list args) KW_PRINTF(1, 0);

/// True for one or more hexadecimal digits and nothing else.
bool IsXUInt(std::string_view text);

/// The number that the whole text spells, when it fits.
std::optional<uint32_t> ToUInt32(std::string_view text, int base = 10);

/// The decimal number that the text starts with after any white space, when it fits.
std::optional<int32_t> LeadingInt(std::string_view text);
std::optional<uint32_t> LeadingUnsigned(std::string_view text);

/// "0a 1b ff".
CString ToHex(std::string_view octets);

/// Text from outside made safe for a log or a terminal: every byte that is not printable ASCII
/// becomes \xNN.
CString Printable(std::string_view text);

/// Copies as much as fits and terminates it. Returns the length copied.
size_t CopyText(std::string_view text, char* buffer, size_t size);

/// Conversions in the process's locale. A byte that the locale does not know is carried as
/// U+DC80 to U+DCFF, so that Narrow(Widen(text)) is always `text`.
std::wstring Widen(std::string_view text);
CString Narrow(std::wstring_view text);

}  // namespace kwrt
