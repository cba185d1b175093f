// Owned descriptors and streams, and whole-file reads and writes.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/runtime/owned.h"

namespace kwrt {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  ~UniqueFd() { Reset(); }

  explicit operator bool() const { return fd_ >= 0; }
  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

using UniqueFile = Owned<FILE, std::fclose>;

/// Continues after short writes and signals. False with errno set.
bool WriteAll(int fd, std::string_view bytes);

/// Reads a regular file. Nothing on failure, with errno set: ENOENT tells a missing file from an
/// unreadable one.
std::optional<std::string> ReadFile(const std::string& path);

/// Gives the file new content and mode 0600, durably. A failure or a crash leaves the old content
/// whole. In all else it acts like a write in place: the owner stays, a symbolic link is followed,
/// and a file that may not be written is refused. Where no file can be made beside it, it is
/// written in place, padded with line ends until it is cut to size.
bool ReplaceFile(const std::string& path, std::string_view content);

/// Gives each file its new content as ReplaceFile() does, all of them or none: every content is
/// first written in full beside its file, and only then do they take their files' places, in the
/// order given. When a file cannot be written beside, or that fails, no file has changed and
/// `failed` is its index. A crash on the way leaves each file either old or new. Only a file that
/// must be written in place, where no file can be made beside it, can fail once others have been
/// replaced.
bool ReplaceFiles(std::span<const std::pair<std::string, std::string_view>> files, size_t& failed);

/// The file that `path` leads to, or would lead to, with every link on the way followed.
std::string RealPath(const std::string& path);

/// Whether both lead to one file: the same device and inode where both exist, else the same
/// RealPath().
bool SameFile(const std::string& one, const std::string& other);

/// Makes a rename of `path` survive a power failure.
void SyncDirectoryOf(const std::string& path);

}  // namespace kwrt
