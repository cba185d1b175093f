#include "platform/runtime/stash.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>

#include "platform/runtime/file.h"
#include "platform/runtime/secrets.h"

namespace kwrt {
namespace {

/// Where the system keeps shared memory (shm_open(3)).
constexpr char kDirectory[] = "/dev/shm";
constexpr size_t kMaxSecret = 256;
constexpr size_t kRandomBytes = 16;
constexpr size_t kRandomLength = 2 * kRandomBytes;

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

bool IsRandomPart(std::string_view text) {
  return text.size() == kRandomLength &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string InDirectory(std::string_view name) { return std::string(kDirectory) + '/' += name; }

using Directory = Owned<DIR, closedir>;

/// Calls `visit` with the name and status of every entry whose name begins with `prefix` and a
/// dot, and with what follows.
template <typename Visit>
void ForEachUnder(const std::string& prefix, Visit visit) {
  const Directory directory(opendir(kDirectory));
  if (!directory) return;
  const std::string start = prefix + '.';
  while (const dirent* entry = readdir(directory.get())) {
    const std::string_view name = entry->d_name;
    struct stat status {};
    if (name.starts_with(start) &&
        fstatat(dirfd(directory.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
      visit(name, name.substr(start.size()), status);
    }
  }
}

bool IsPrivate(const struct stat& status) {
  return S_ISREG(status.st_mode) && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

bool Newer(const struct stat& one, const struct stat& other) {
  return one.st_mtim.tv_sec != other.st_mtim.tv_sec ? one.st_mtim.tv_sec > other.st_mtim.tv_sec
                                                    : one.st_mtim.tv_nsec > other.st_mtim.tv_nsec;
}

}  // namespace

bool Stash::StashPut(const std::string& prefix, std::string_view secret) {
  StashClose();
  const std::string name = prefix + '.' + RandomPart();
  const UniqueFd entry(open(InDirectory(name).c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            S_IRUSR | S_IWUSR));
  if (!entry) return false;
  name_ = name;
  if (WriteAll(entry.Get(), secret)) return true;
  const int error = errno;
  StashClose();
  errno = error;
  return false;
}

void Stash::StashClose() {
  if (!name_.empty()) unlink(InDirectory(name_).c_str());
  name_.clear();
}

std::string Stash::Path() const { return name_.empty() ? "" : InDirectory(name_); }

std::optional<std::string> StashName(std::string_view pattern, const std::string& directory) {
  struct stat status {};
  if (stat(directory.c_str(), &status) != 0) return std::nullopt;
  const uint64_t number = static_cast<uint64_t>(status.st_dev) << 40 ^ status.st_ino;
  constexpr std::string_view kPlace = "%q";
  std::string name(pattern);
  return name.replace(name.find(kPlace), kPlace.size(), std::to_string(number));
}

std::optional<std::string> StashGet(const std::string& prefix, uid_t trusted_owner) {
  const auto trusted = [&](const struct stat& status) {
    return IsPrivate(status) && (status.st_uid == geteuid() || status.st_uid == trusted_owner);
  };
  std::optional<std::string> newest;
  struct stat newest_status {};
  ForEachUnder(
      prefix, [&](std::string_view name, std::string_view rest, const struct stat& status) {
        if (IsRandomPart(rest) && trusted(status) && (!newest || Newer(status, newest_status))) {
          newest = name;
          newest_status = status;
        }
      });
  if (!newest) return std::nullopt;

  // Without O_NONBLOCK a pipe that someone put there in the meantime would hang the reader.
  const UniqueFd entry(
      open(InDirectory(*newest).c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  if (!entry || fstat(entry.Get(), &status) != 0 || !trusted(status)) return std::nullopt;
  std::array<char, kMaxSecret> secret;
  const ssize_t length = read(entry.Get(), secret.data(), secret.size());
  if (length <= 0) return std::nullopt;
  return std::string(secret.data(), length);
}

std::vector<std::string> StashSweep(const std::string& prefix) {
  std::vector<std::string> foreign;
  ForEachUnder(prefix, [&](std::string_view name, std::string_view, const struct stat& status) {
    if (status.st_uid != geteuid()) {
      foreign.push_back(InDirectory(name));
    } else {
      unlink(InDirectory(name).c_str());
    }
  });
  return foreign;
}

}  // namespace kwrt
