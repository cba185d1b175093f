// Owned descriptors and streams, and whole-file reads and writes.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <functional>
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
/// written in place, padded with line ends until it is cut to size. With a record set by
/// SetReplaceRecord(), a crash leaves nothing behind either.
bool ReplaceFile(const std::string& path, std::string_view content);

/// The record that ReplaceFile() plans in, so that FinishReplace() clears what a crash left.
void SetReplaceRecord(const std::string& record);

/// Why ReplaceFiles() wrote nothing, or did not finish.
struct ReplaceFailure {
  std::string path;  // the file, or the record, that it could not write
  int error = 0;     // errno
  /// The file could only have been written in place, which no replace of several files may do.
  bool in_place = false;
  /// What was committed is on its way: the next FinishReplace() completes it.
  bool committed = false;
};

/// Gives several files their new contents as one step, each as ReplaceFile() does. Each content is
/// written and synced beside its file under a name that clashes with nothing (NAME.XXXXXXXX.tmp,
/// made with O_EXCL), and `record` lists them. The record is first put in place as a plan, then
/// replaced by the commit, which is the one instant at which the new contents count; the renames
/// and the removal of the record follow. So a crash or a power cut at any instant, once
/// FinishReplace(record) has run, leaves all the old contents or all the new ones. The record must
/// be a file that nobody else writes. With one file no record is made. A file that could only be
/// written in place fails a replace of several files up front. Runs FinishReplace(record) first.
bool ReplaceFiles(std::span<const std::pair<std::string, std::string_view>> files,
                  const std::string& record, ReplaceFailure& failure);

/// Completes the replace that `record` committed, or removes the temporaries of one that never
/// did. Run at every start, before the files that it may name are read. False, with errno set and
/// the record kept, while a committed replace cannot be completed; ReplaceFiles() with the same
/// record then fails too, rather than plan over it.
bool FinishReplace(const std::string& record);

/// The steps that the replaces take on disk, each named by the file that it touches.
enum class FileStep { kCreate, kWrite, kSync, kRename, kUnlink };
/// Lets a test see each step before it is taken, to stop the world there as a crash would, or make
/// it fail with ENOSPC by answering false. Null takes the watch away. Not for use while a replace
/// runs.
void WatchFileSteps(std::function<bool(FileStep, const std::string& path)> watch);

/// The file that `path` leads to, or would lead to, with every link on the way followed.
std::string RealPath(const std::string& path);

/// Whether both lead to one file: the same device and inode where both exist, else the same
/// RealPath().
bool SameFile(const std::string& one, const std::string& other);

/// Makes a rename of `path` survive a power failure. False, with errno set, when that could not
/// be done.
bool SyncDirectoryOf(const std::string& path);

}  // namespace kwrt
