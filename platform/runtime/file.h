// Owned descriptors and streams, and whole-file reads and writes.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

struct StreamCloser {
  void operator()(FILE* stream) const { std::fclose(stream); }
};
using UniqueFile = std::unique_ptr<FILE, StreamCloser>;

/// Continues after short writes and signals. False with errno set.
bool WriteAll(int fd, std::string_view bytes);

/// Nothing on failure, with errno set: ENOENT tells a missing file from an unreadable one.
std::optional<std::string> ReadFile(const std::string& path);

/// Gives the file new content and mode 0600, durably. A failure or a crash leaves the old content
/// whole. In all else it acts like a write in place: the owner stays, a symbolic link is followed,
/// and a file that may not be written is refused. Where no file can be made beside it, it is
/// written in place, once the space is reserved.
bool ReplaceFile(const std::string& path, std::string_view content);

/// Makes a rename of `path` survive a power failure.
void SyncDirectoryOf(const std::string& path);

}  // namespace kwrt
