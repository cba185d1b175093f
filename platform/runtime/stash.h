// Hands a secret to another process of the same user, through shared memory.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace kwrt {

/// An entry that only this process's user can read, until it is closed or destroyed.
class Stash {
 public:
  Stash() = default;
  ~Stash() { StashClose(); }
  Stash(const Stash&) = delete;
  Stash& operator=(const Stash&) = delete;

  /// Makes the entry anew, in place of one that a crash left behind. False when that is not
  /// possible, as when another user holds the name.
  bool StashPut(const std::string& name, std::string_view secret);
  void StashClose();

 private:
  std::string name_;
};

/// The name for the entry that belongs to a directory, by whichever path it is reached: `pattern`
/// with the directory's number in place of "%q". Nothing when the directory does not exist.
std::optional<std::string> StashName(std::string_view pattern, const std::string& directory);

/// The entry's secret, provided that it belongs to this process's user or to `trusted_owner` and
/// that nobody else has access to it.
std::optional<std::string> StashGet(const std::string& name, uid_t trusted_owner);

}  // namespace kwrt
