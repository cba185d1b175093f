/// A file that console output can be copied to.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include <velmora/export.h>

namespace kwrt {

class KW_API CUnixFile {
 public:
  /// Writes to `stream`, which stays the caller's.
  explicit CUnixFile(FILE* stream) : stream_(stream) {}

  static bool Exists(const std::string& path);

  /// Writes the text as it is; a line end is the caller's to supply.
  bool PutLine(const char* text, size_t length);

 private:
  FILE* stream_;
};

}  // namespace kwrt
