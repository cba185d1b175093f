// Hands a secret to another process of the same user, through a directory that only that user may
// enter.
//
// Nobody else can see or make names in the directory. Each entry's name still ends in a part that
// nobody can foresee, so that no entry made earlier can pass for a new one. The reader finds the
// entry by what comes before that part, and takes only an entry of the user it trusts, in a
// directory of that user.
//
// Everything goes through descriptors: the directory that holds the stash is opened once, the
// stash is opened in it and checked, and its entries are made, read and removed in what was
// checked. Whoever swaps a name for a link or another directory in the meantime changes nothing.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/file.h"

namespace kwrt {

/// The directory at `path`, open. Otherwise no descriptor, and `problem` says why.
UniqueFd OpenDirectory(const std::string& path, std::string& problem);

/// Whether users other than this process's and root may make, rename or remove names in the open
/// `directory`.
bool OthersMayWrite(const UniqueFd& directory);

/// The directory `name` in the open `parent`, open, when it is a directory of `owner` that lets
/// nobody else in. With `create`, a missing one is made with mode 0700. Otherwise no descriptor,
/// and `problem` says why, for messages.
UniqueFd OpenStashDirectory(const UniqueFd& parent, const char* name, bool create, uid_t owner,
                            std::string& problem);

/// An entry that only this process's user can read, until it is closed or destroyed.
class Stash {
 public:
  Stash() = default;
  ~Stash() { StashClose(); }
  Stash(const Stash&) = delete;
  Stash& operator=(const Stash&) = delete;

  /// Makes a new entry named `prefix`, a dot and a random part, in the directory `name` of the
  /// open `parent`, which is made when it is missing and must be this process's user's alone.
  /// False, with `problem` saying why, when that is not possible.
  bool StashPut(const UniqueFd& parent, const char* name, const std::string& prefix,
                std::string_view secret, std::string& problem);
  /// Removes the entry from the directory that it was made in, whatever bears that directory's
  /// name by now.
  void StashClose();
  /// The entry's name while it is open.
  const std::string& Name() const { return name_; }

 private:
  UniqueFd directory_;
  std::string name_;
};

/// The prefix for the entries that belong to the open `directory`, by whichever path it was
/// reached: `pattern` with the directory's number in place of "%q".
std::optional<std::string> StashName(std::string_view pattern, const UniqueFd& directory);

/// The secret of the newest entry under `prefix` in `stash`, a directory that OpenStashDirectory
/// has checked, that belongs to `owner` and that nobody else has access to. Entries of anyone
/// else are passed over. Nothing when there is none.
std::optional<std::string> StashGet(const UniqueFd& stash, const std::string& prefix, uid_t owner);

/// Removes this user's entries under `prefix` in `stash`, a directory that OpenStashDirectory has
/// checked, which a crash may have left behind. Returns the names of the entries under it that
/// belong to others, which are left as they are.
std::vector<std::string> StashSweep(const UniqueFd& stash, const std::string& prefix);

}  // namespace kwrt
