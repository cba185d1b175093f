#pragma once

#include <string>
#include <string_view>

namespace kwrt {

class CFileString {
 public:
  explicit CFileString(std::string_view text) : text_(text) {}

  /// Joins with one separator. An absolute `path` replaces what was there.
  CFileString& Append(std::string_view path);
  bool IsAbsolute() const { return text_.starts_with('/'); }
  /// The last component; empty when the path ends in a separator.
  std::string GetFileName() const { return text_.substr(text_.rfind('/') + 1); }

  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace kwrt
