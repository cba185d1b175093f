// Hands a secret to another process of the same user, through shared memory.
//
// Every user may make names in shared memory, so an entry's name ends in a part that nobody can
// foresee: nobody can take it first. The reader finds the entry by what comes before that part,
// and takes only an entry of the user it trusts.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kwrt {

/// An entry that only this process's user can read, until it is closed or destroyed.
class Stash {
 public:
  Stash() = default;
  ~Stash() { StashClose(); }
  Stash(const Stash&) = delete;
  Stash& operator=(const Stash&) = delete;

  /// Makes a new entry named `prefix`, a dot and a random part. False, with errno set, when that
  /// is not possible.
  bool StashPut(const std::string& prefix, std::string_view secret);
  void StashClose();
  /// The entry's file while it is open, for messages.
  std::string Path() const;

 private:
  std::string name_;
};

/// The prefix for the entries that belong to a directory, by whichever path it is reached:
/// `pattern` with the directory's number in place of "%q". Nothing when the directory does not
/// exist.
std::optional<std::string> StashName(std::string_view pattern, const std::string& directory);

/// The secret of the newest entry under `prefix` that belongs to this process's user or to
/// `trusted_owner` and that nobody else has access to. Entries of anyone else are passed over.
std::optional<std::string> StashGet(const std::string& prefix, uid_t trusted_owner);

/// Removes this user's entries under `prefix`, which a crash may have left behind. Returns the
/// files of the entries under it that belong to others, which are left as they are.
std::vector<std::string> StashSweep(const std::string& prefix);

}  // namespace kwrt
