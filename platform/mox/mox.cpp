#include "platform/mox/mox.h"

#include <cstdint>
#include <memory>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

struct MoxPattern {
  kwrt::Owned<pcre2_code, pcre2_code_free> code;
  kwrt::Owned<pcre2_match_data, pcre2_match_data_free> match_data;
  kwrt::Owned<pcre2_match_context, pcre2_match_context_free> context;
};

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kHeapLimitKibibytes = 16 * 1024;

MoxError Translate(int code) {
  switch (code) {
    case PCRE2_ERROR_HEAP_FAILED:
    case PCRE2_ERROR_PATTERN_TOO_LARGE:
    case PCRE2_ERROR_PATTERN_TOO_COMPLICATED:
    case PCRE2_ERROR_PARENTHESES_NEST_TOO_DEEP:
      return MoxError::kTooMuchMemory;
    case PCRE2_ERROR_CLASS_RANGE_ORDER:
    case PCRE2_ERROR_CLASS_INVALID_RANGE:
      return MoxError::kInvalidRange;
    case PCRE2_ERROR_UNKNOWN_ESCAPE:
    case PCRE2_ERROR_ESCAPE_INVALID_IN_CLASS:
    case PCRE2_ERROR_UNSUPPORTED_ESCAPE_SEQUENCE:
    case PCRE2_ERROR_BAD_SUBPATTERN_REFERENCE:
    case PCRE2_ERROR_BACKSLASH_C_SYNTAX:
    case PCRE2_ERROR_BACKSLASH_G_SYNTAX:
    case PCRE2_ERROR_BACKSLASH_K_SYNTAX:
    case PCRE2_ERROR_BACKSLASH_N_IN_CLASS:
    case PCRE2_ERROR_BACKSLASH_O_MISSING_BRACE:
    case PCRE2_ERROR_CODE_POINT_TOO_BIG:
    case PCRE2_ERROR_INVALID_HEXADECIMAL:
    case PCRE2_ERROR_INVALID_OCTAL:
    case PCRE2_ERROR_MISSING_OCTAL_OR_HEX_DIGITS:
    case PCRE2_ERROR_OCTAL_BYTE_TOO_BIG:
    case PCRE2_ERROR_MALFORMED_UNICODE_PROPERTY:
      return MoxError::kInvalidEscape;
    case PCRE2_ERROR_UNKNOWN_POSIX_CLASS:
    case PCRE2_ERROR_POSIX_CLASS_NOT_IN_CLASS:
    case PCRE2_ERROR_POSIX_NO_SUPPORT_COLLATING:
    case PCRE2_ERROR_UNKNOWN_UNICODE_PROPERTY:
      return MoxError::kInvalidClass;
    case PCRE2_ERROR_END_BACKSLASH:
    case PCRE2_ERROR_END_BACKSLASH_C:
      return MoxError::kIncompleteEscape;
    case PCRE2_ERROR_UNMATCHED_CLOSING_PARENTHESIS:
      return MoxError::kUnmatchedParenthesis;
    case PCRE2_ERROR_QUANTIFIER_TOO_BIG:
      return MoxError::kBoundTooLarge;
    case PCRE2_ERROR_QUANTIFIER_OUT_OF_ORDER:
      return MoxError::kBoundOutOfOrder;
    case PCRE2_ERROR_MISSING_CLOSING_PARENTHESIS:
    case PCRE2_ERROR_MISSING_COMMENT_CLOSING:
      return MoxError::kUnclosedParenthesis;
    case PCRE2_ERROR_MISSING_SQUARE_BRACKET:
      return MoxError::kUnclosedSet;
    default:
      // A quantifier with nothing before it, or a "(?" or "(*" that opens no known construct.
      return MoxError::kMisplacedPostfix;
  }
}

int CheckDeadline(pcre2_callout_block*, void* deadline) {
  return Clock::now() < *static_cast<Clock::time_point*>(deadline) ? 0 : PCRE2_ERROR_CALLOUT;
}

// PCRE2 refuses a null pointer even with a length of 0.
PCRE2_SPTR Bytes(std::string_view text) {
  return reinterpret_cast<PCRE2_SPTR>(text.empty() ? "" : text.data());
}

}  // namespace

void moxFree(MoxPattern* pattern) { std::default_delete<MoxPattern>()(pattern); }

MoxHandle moxCompile(std::string_view pattern, MoxError& error, size_t& offset) {
  // PCRE2's own match limit starts afresh at every position of the text, so it bounds no time. A
  // callout before every item of the pattern does.
  constexpr uint32_t kOptions = PCRE2_AUTO_CALLOUT | PCRE2_NEVER_UTF;
  MoxHandle compiled(std::make_unique<MoxPattern>().release());
  int code = 0;
  compiled->code.reset(
      pcre2_compile(Bytes(pattern), pattern.size(), kOptions, &code, &offset, nullptr));
  if (!compiled->code) {
    error = Translate(code);
    return nullptr;
  }

  compiled->match_data.reset(pcre2_match_data_create(1, nullptr));
  compiled->context.reset(pcre2_match_context_create(nullptr));
  if (!compiled->match_data || !compiled->context) {
    error = MoxError::kTooMuchMemory;
    return nullptr;
  }
  pcre2_set_heap_limit(compiled->context.get(), kHeapLimitKibibytes);
  error = MoxError::kSuccess;
  return compiled;
}

MoxResult moxMatch(MoxPattern& pattern, std::string_view text, std::chrono::nanoseconds& budget) {
  Clock::time_point deadline = Clock::now() + budget;
  pcre2_set_callout(pattern.context.get(), CheckDeadline, &deadline);
  const int result = pcre2_match(pattern.code.get(), Bytes(text), text.size(), 0, 0,
                                 pattern.match_data.get(), pattern.context.get());
  budget = deadline - Clock::now();
  if (result >= 0) return MoxResult::kMatch;
  return result == PCRE2_ERROR_NOMATCH ? MoxResult::kNoMatch : MoxResult::kGaveUp;
}
