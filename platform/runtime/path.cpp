/*
 * Joins path components: "/a" and "b" give "/a/b", "/a" and "" give "/a/".
 */
#include "platform/runtime/path.h"

namespace kwrt {

CFileString& CFileString::Append(std::string_view path) {
  if (CFileString(path).IsAbsolute()) text_.clear();
  if (!text_.empty() && !text_.ends_with('/')) text_ += '/';
  text_ += path;
  return *this;
}

}  // namespace kwrt
