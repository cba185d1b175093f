/*
 * Puts a secret into a file for one user alone, and finds it again from another process by prefix,
 * owner and age. The caller opens a parent with OpenDirectory and the stash in it with
 * OpenStashDirectory; StashGet and StashSweep rely on the checks made there. StashName lets both
 * sides derive the same prefix from a directory. A Stash holds one entry at a time, from StashPut
 * until StashClose or destruction.
 */
#include "platform/runtime/stash.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/runtime/secrets.h"

namespace kwrt {
namespace {

constexpr size_t kMaxSecret = 256;
constexpr size_t kRandomBytes = 16;
constexpr size_t kRandomLength = 2 * kRandomBytes;
constexpr mode_t kOwnerOnly = S_IRWXU;

std::string RandomPart() {
  std::array<unsigned char, kRandomBytes> bytes{};
  EntropyFill(bytes.data(), bytes.size());
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

// Prefix "a" also finds the entries of prefix "a.b"; what follows it there, "b." and 32 digits,
// fails this test.
bool IsRandomPart(std::string_view text) {
  return text.size() == kRandomLength &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool OthersHaveAccess(const struct stat& status) {
  return (status.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

using Directory = Owned<DIR, closedir>;

/// Calls `visit` with the name and status of every entry of `directory` whose name begins with
/// `prefix` and a dot, and with what follows. The descriptor stays the caller's.
template <typename Visit>
void ForEachUnder(const UniqueFd& directory, const std::string& prefix, Visit visit) {
  // The listing takes a descriptor of its own, which is of the same directory.
  UniqueFd own(openat(directory.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const Directory listing(own ? fdopendir(own.Get()) : nullptr);
  if (!listing) return;
  // On success the listing owns the descriptor and closedir closes it, so `own` must let go or it
  // would be closed twice. When fdopendir fails, `own` still closes it.
  own.Release();
  const std::string start = prefix + '.';
  while (const dirent* entry = readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    struct stat status {};
    // A link is reported as itself, so IsPrivate turns it down. A name that is gone by now is
    // skipped.
    if (name.starts_with(start) &&
        fstatat(directory.Get(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
      // `name` points into storage that readdir may reuse, so a visitor has to copy what it keeps.
      visit(name, name.substr(start.size()), status);
    }
  }
}

bool IsPrivate(const struct stat& status) {
  return S_ISREG(status.st_mode) && !OthersHaveAccess(status);
}

bool Newer(const struct stat& one, const struct stat& other) {
  // Nanoseconds decide only within the same second. Equal times give false, so the entry listed
  // first stays the newest.
  return one.st_mtim.tv_sec != other.st_mtim.tv_sec ? one.st_mtim.tv_sec > other.st_mtim.tv_sec
                                                    : one.st_mtim.tv_nsec > other.st_mtim.tv_nsec;
}

}  // namespace

UniqueFd OpenDirectory(const std::string& path, std::string& problem) {
  UniqueFd directory(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory) problem = errno == ENOTDIR ? "it is not a directory" : std::strerror(errno);
  return directory;
}

// The owner matters because an owner can change the mode at will. For a directory of root, mode
// 0755 gives false and 0775 true. When the status cannot be had, the answer is the cautious one.
bool OthersMayWrite(const UniqueFd& directory) {
  struct stat status {};
  if (fstat(directory.Get(), &status) != 0) return true;
  // The group's bits also stand for what an access list grants to anyone named in it.
  return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
         (status.st_uid != geteuid() && status.st_uid != 0);
}

UniqueFd OpenStashDirectory(const UniqueFd& parent, const char* name, bool create, uid_t owner,
                            std::string& problem) {
  // A directory that exists already is no failure here; it has to pass the same checks as a new
  // one.
  if (create && mkdirat(parent.Get(), name, kOwnerOnly) != 0 && errno != EEXIST) {
    problem = std::strerror(errno);
    return {};
  }
  // What is checked is what was opened: a name that is swapped in the meantime changes nothing.
  UniqueFd directory(openat(parent.Get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  if (!directory || fstat(directory.Get(), &status) != 0) {
    problem = errno == ENOTDIR || errno == ELOOP ? "it is not a directory" : std::strerror(errno);
    return {};
  }
  if (status.st_uid != owner) {
    problem = "it belongs to another user";
  } else if (OthersHaveAccess(status)) {
    problem = "it lets other users in";
  } else {
    return directory;
  }
  return {};
}

bool Stash::StashPut(const UniqueFd& parent, const char* name, const std::string& prefix,
                     std::string_view secret, std::string& problem) {
  // An earlier entry goes first, as the members can name only one.
  StashClose();
  UniqueFd place = OpenStashDirectory(parent, name, /*create=*/true, geteuid(), problem);
  if (!place) return false;
  std::string entry_name = prefix + '.' + RandomPart();
  // O_EXCL refuses a name that exists, even a link, so the secret goes only into a file made here.
  const UniqueFd entry(openat(place.Get(), entry_name.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              S_IRUSR | S_IWUSR));
  if (!entry) {
    problem = std::strerror(errno);
    return false;
  }
  if (!WriteAll(entry.Get(), secret)) {
    // Taken before unlinkat, which may change errno. The entry is removed here because StashClose
    // does not know of it yet.
    problem = std::strerror(errno);
    unlinkat(place.Get(), entry_name.c_str(), 0);
    return false;
  }
  directory_ = std::move(place);
  name_ = std::move(entry_name);
  return true;
}

void Stash::StashClose() {
  // Needs both members, so they are cleared afterwards. A second call finds no directory and
  // removes nothing.
  if (directory_) unlinkat(directory_.Get(), name_.c_str(), 0);
  directory_.Reset();
  name_.clear();
}

std::optional<std::string> StashName(std::string_view pattern, const UniqueFd& directory) {
  struct stat status {};
  if (fstat(directory.Get(), &status) != 0) return std::nullopt;
  // The shift binds before the exclusive or: device 1 and inode 5 give 1099511627781.
  const uint64_t number = static_cast<uint64_t>(status.st_dev) << 40 ^ status.st_ino;
  constexpr std::string_view kPlace = "%q";
  std::string name(pattern);
  // `pattern` must contain "%q": otherwise find gives npos and replace throws std::out_of_range.
  return name.replace(name.find(kPlace), kPlace.size(), std::to_string(number));
}

std::optional<std::string> StashGet(const UniqueFd& stash, const std::string& prefix, uid_t owner) {
  const auto trusted = [&](const struct stat& status) {
    return IsPrivate(status) && status.st_uid == owner;
  };
  std::optional<std::string> newest;
  struct stat newest_status {};
  ForEachUnder(
      stash, prefix, [&](std::string_view name, std::string_view rest, const struct stat& status) {
        // Trust comes before age, so a newer entry of another user cannot hide the right one.
        if (IsRandomPart(rest) && trusted(status) && (!newest || Newer(status, newest_status))) {
          newest = name;
          newest_status = status;
        }
      });
  if (!newest) return std::nullopt;

  // Without O_NONBLOCK a pipe in its place would hang the reader.
  const UniqueFd entry(
      openat(stash.Get(), newest->c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  // The name may stand for another file since the listing, so what was opened is checked again.
  if (!entry || fstat(entry.Get(), &status) != 0 || !trusted(status)) return std::nullopt;
  std::array<char, kMaxSecret> secret;
  const ssize_t length = read(entry.Get(), secret.data(), secret.size());
  // An entry seen between its creation and its writing is still empty and counts as none.
  if (length <= 0) return std::nullopt;
  return std::string(secret.data(), length);
}

// Takes this user's entries whether or not a Stash still holds them, so it belongs before
// StashPut.
std::vector<std::string> StashSweep(const UniqueFd& stash, const std::string& prefix) {
  std::vector<std::string> foreign;
  ForEachUnder(stash, prefix,
               [&](std::string_view name, std::string_view, const struct stat& status) {
                 const std::string entry(name);
                 if (status.st_uid != geteuid()) {
                   foreign.push_back(entry);
                 } else {
                   unlinkat(stash.Get(), entry.c_str(), 0);
                 }
               });
  return foreign;
}

}  // namespace kwrt
