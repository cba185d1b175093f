// Hands a secret to another process of the same user, through a directory that only that user may
// enter.
//
// Nobody else can see or make names in the directory. Each entry's name still ends in a part that
// nobody can foresee, so that no entry made earlier can pass for a new one. The reader finds the
// entry by what comes before that part, and takes only an entry of the user it trusts, in a
// directory of that user.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/file.h"

namespace kwrt {

/// The directory at `path`, open, when it is a directory of this process's user or of
/// `trusted_owner` that lets nobody else in. With `create`, a missing one is made with mode 0700.
/// Otherwise no descriptor, and `problem` says why, for messages.
UniqueFd OpenStashDirectory(const std::string& path, bool create, uid_t trusted_owner,
                            std::string& problem);

/// An entry that only this process's user can read, until it is closed or destroyed.
class Stash {
 public:
  Stash() = default;
  ~Stash() { StashClose(); }
  Stash(const Stash&) = delete;
  Stash& operator=(const Stash&) = delete;

  /// Makes a new entry named `prefix`, a dot and a random part, in `directory`, which is made when
  /// it is missing and must be this process's user's alone. False, with `problem` saying why,
  /// when that is not possible.
  bool StashPut(const std::string& directory, const std::string& prefix, std::string_view secret,
                std::string& problem);
  void StashClose();
  /// The entry's file while it is open, for messages.
  std::string Path() const { return path_; }

 private:
  std::string path_;
};

/// The prefix for the entries that belong to a directory, by whichever path it is reached:
/// `pattern` with the directory's number in place of "%q". Nothing when the directory does not
/// exist.
std::optional<std::string> StashName(std::string_view pattern, const std::string& directory);

/// The secret of the newest entry under `prefix` in `directory` that belongs to this process's
/// user or to `trusted_owner` and that nobody else has access to. Entries of anyone else are passed
/// over. Nothing when there is none; `problem` then says what is wrong with the directory, if
/// anything.
std::optional<std::string> StashGet(const std::string& directory, const std::string& prefix,
                                    uid_t trusted_owner, std::string& problem);

/// Removes this user's entries under `prefix` in `directory`, which a crash may have left behind,
/// and makes the directory when it is missing. Returns the files of the entries under it that
/// belong to others, which are left as they are. When the directory will not do, returns nothing
/// and `problem` says why.
std::vector<std::string> StashSweep(const std::string& directory, const std::string& prefix,
                                    std::string& problem);

}  // namespace kwrt
