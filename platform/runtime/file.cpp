#include "platform/runtime/file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <vector>

#include <velmora/unix_file.h>

namespace kwrt {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
constexpr int kMaxLinks = 40;

enum class Outcome { kDone, kFailed, kNotPermitted };

Outcome OutcomeOfError() {
  // EBUSY: the file is a mount point, as it often is in a container.
  const bool refused = errno == EACCES || errno == EPERM || errno == EROFS || errno == EBUSY;
  return refused ? Outcome::kNotPermitted : Outcome::kFailed;
}

bool WriteAt(int fd, size_t offset, std::string_view bytes) {
  return lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0 && WriteAll(fd, bytes);
}

bool CutTo(int fd, size_t size) { return ftruncate(fd, static_cast<off_t>(size)) == 0; }

// Growing first finds a full disk while the old content is still whole, and the padding lets one
// write replace all of it.
bool ReplaceInPlace(int fd, const std::string& path, std::string_view content) {
  const std::optional<std::string> old = ReadFile(path);
  if (!old) return false;
  fchmod(fd, kOwnerOnly);
  std::string padded(content);
  padded.resize(std::max(content.size(), old->size()), '\n');
  if (WriteAt(fd, old->size(), std::string(padded.size() - old->size(), '\n')) &&
      WriteAt(fd, 0, padded) && CutTo(fd, content.size()) && fsync(fd) == 0) {
    return true;
  }
  WriteAt(fd, 0, *old);
  CutTo(fd, old->size());
  return false;
}

// A new content waits beside its file until every other one is on disk too.
class ReplaceFilesJob {
 public:
  explicit ReplaceFilesJob(std::span<const std::pair<std::string, std::string_view>> files)
      : files_(files), staged_(files.size()) {}
  ReplaceFilesJob(const ReplaceFilesJob&) = delete;
  ReplaceFilesJob& operator=(const ReplaceFilesJob&) = delete;
  ~ReplaceFilesJob() {
    for (const Staged& staged : staged_) {
      if (!staged.temporary.empty()) unlink(staged.temporary.c_str());
    }
  }

  bool Run(size_t& failed) {
    for (failed = 0; failed < files_.size(); ++failed) {
      if (!Stage(files_[failed].first, files_[failed].second, staged_[failed])) return false;
    }
    for (failed = 0; failed < files_.size(); ++failed) {
      if (!Commit(files_[failed].second, staged_[failed])) return false;
    }
    return true;
  }

 private:
  struct Staged {
    std::string real;
    std::string temporary;  // empty once it has taken the file's place, or when written in place
    UniqueFd old;           // the file as it is, opened for writing
  };

  static bool Stage(const std::string& path, std::string_view content, Staged& staged) {
    staged.real = RealPath(path);
    staged.old.Reset(open(staged.real.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat old {};
    if (!staged.old && errno != ENOENT) return false;
    if (staged.old && (fstat(staged.old.Get(), &old) != 0 || !S_ISREG(old.st_mode))) return false;

    // Always the same name, so that crashes leave one stray file at most.
    const std::string temporary = staged.real + ".tmp";
    unlink(temporary.c_str());
    const UniqueFd fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnly));
    if (!fd) return staged.old && OutcomeOfError() == Outcome::kNotPermitted;  // in place, later
    staged.temporary = temporary;
    // A file that keeps its owner only in place is written there.
    if (staged.old && fchown(fd.Get(), old.st_uid, old.st_gid) != 0 && old.st_uid != geteuid()) {
      unlink(temporary.c_str());
      staged.temporary.clear();
      return true;
    }
    return fchmod(fd.Get(), kOwnerOnly) == 0 && WriteAll(fd.Get(), content) && fsync(fd.Get()) == 0;
  }

  static bool Commit(std::string_view content, Staged& staged) {
    if (staged.temporary.empty()) return ReplaceInPlace(staged.old.Get(), staged.real, content);
    if (rename(staged.temporary.c_str(), staged.real.c_str()) != 0) {
      if (!staged.old || OutcomeOfError() != Outcome::kNotPermitted) return false;
      return ReplaceInPlace(staged.old.Get(), staged.real, content);
    }
    staged.temporary.clear();
    SyncDirectoryOf(staged.real);
    return true;
  }

  std::span<const std::pair<std::string, std::string_view>> files_;
  std::vector<Staged> staged_;
};

}  // namespace

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno != EINTR) return false;
    if (written > 0) bytes.remove_prefix(written);
  }
  return true;
}

std::optional<std::string> ReadFile(const std::string& path) {
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status {};
  if (!fd || fstat(fd.Get(), &status) != 0) return std::nullopt;
  if (!S_ISREG(status.st_mode)) {
    errno = EINVAL;
    return std::nullopt;
  }
  std::string content;
  char block[4096];
  for (ssize_t got; (got = read(fd.Get(), block, sizeof block)) != 0;) {
    if (got < 0 && errno != EINTR) return std::nullopt;
    if (got > 0) content.append(block, got);
  }
  return content;
}

std::string RealPath(const std::string& path) {
  std::error_code error;
  // A system call reads a name only up to its first NUL, and so does this.
  fs::path real = path.substr(0, path.find('\0'));
  // weakly_canonical stops at a link whose target does not exist yet.
  for (int links = 0; links < kMaxLinks && fs::is_symlink(real, error); ++links) {
    real = real.parent_path() / fs::read_symlink(real, error);
  }
  const fs::path canonical = fs::weakly_canonical(real, error);
  return error ? real : canonical;
}

bool SameFile(const std::string& one, const std::string& other) {
  struct stat first {};
  struct stat second {};
  if (stat(one.c_str(), &first) == 0 && stat(other.c_str(), &second) == 0) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  }
  return RealPath(one) == RealPath(other);
}

bool ReplaceFile(const std::string& path, std::string_view content) {
  const std::pair<std::string, std::string_view> file(path, content);
  size_t failed = 0;
  return ReplaceFiles({&file, 1}, failed);
}

bool ReplaceFiles(std::span<const std::pair<std::string, std::string_view>> files, size_t& failed) {
  static std::mutex temporary_names;
  const std::lock_guard lock(temporary_names);
  return ReplaceFilesJob(files).Run(failed);
}

void SyncDirectoryOf(const std::string& path) {
  const fs::path directory = fs::path(path).parent_path();
  const UniqueFd fd(open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd) fsync(fd.Get());
}

bool CUnixFile::Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool CUnixFile::PutLine(const char* text, size_t length) {
  return std::fwrite(text, 1, length, stream_) == length;
}

}  // namespace kwrt
