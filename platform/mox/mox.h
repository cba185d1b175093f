// Regular expressions in Perl's syntax, matched against bytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

#include "platform/runtime/owned.h"

/// Why a pattern does not compile. Perl's syntax has no use for four of these: it allows an empty
/// subexpression, and takes a brace that opens no proper bound for itself.
enum class MoxError {
  kSuccess,
  kTooMuchMemory,
  kInvalidRange,
  kInvalidEscape,
  kInvalidClass,
  kIncompleteEscape,
  kUnmatchedParenthesis,
  kMisplacedPostfix,
  kBoundTooLarge,
  kInvalidBound,
  kBoundOutOfOrder,
  kEmptyBound,
  kEmptySubexpression,
  kUnclosedParenthesis,
  kUnclosedSet,
  kUnclosedBound
};

enum class MoxResult { kNoMatch, kMatch, kGaveUp };

struct MoxPattern;
void moxFree(MoxPattern* pattern);
using MoxHandle = kwrt::Owned<MoxPattern, moxFree>;

/// Null on failure, with the reason in `error` and its place in the pattern in `offset`.
MoxHandle moxCompile(std::string_view pattern, MoxError& error, size_t& offset);

/// Looks for the pattern anywhere in `text`. The time that this takes is deducted from `budget`;
/// it gives up when that is spent, or when it needs too much memory. One thread at a time for each
/// pattern.
MoxResult moxMatch(MoxPattern& pattern, std::string_view text, std::chrono::nanoseconds& budget);
