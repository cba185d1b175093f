#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <string>

/// A row of a table for Argv::SelectString; a null name ends the table.
struct argv_strlist_t {
  const char* name;
  int value;
};

/// A line split at white space, where a word that begins with a double quote runs to the next one.
/// What does not fit, in characters or in words, is dropped.
class Argv {
 public:
  static constexpr int kMaxWords = 19;
  static constexpr size_t kBufferSize = 1024;

  Argv() = default;
  Argv(const Argv& other) { *this = other; }
  Argv& operator=(const Argv& other);

  /// The flag has no effect.
  void Read(const char* line, bool flag = false);
  /// Reads one line, or with `skip_empty` the next that has words. False once the stream has
  /// ended, even when that last line gave words.
  bool Read(FILE* stream, bool skip_empty);
  /// False when the word does not fit.
  bool Add(const char* word);

  /// Each word and a blank, in quotes when it holds white space. Sprint takes no bound.
  void Print(FILE* stream) const;
  void Sprint(char* text) const;

  /// The value of the row named by word `index`, or -1.
  int SelectString(int index, const argv_strlist_t* table) const;
  static bool ContainsWhiteSpace(const char* text);

  /// The words, followed by a null.
  std::array<const char*, kMaxWords + 1> argv{};
  int argc = 0;

 private:
  std::string Line() const;

  std::array<char, kBufferSize> buffer_{};
};
