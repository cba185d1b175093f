#include "platform/runtime/file.h"

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <vector>

#include <velmora/unix_file.h>

#include "platform/runtime/immortal.h"
#include "platform/runtime/secrets.h"

namespace kwrt {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
constexpr int kMaxLinks = 40;

// A record is whole, or it is not the record: it takes its name by rename. Its paths end in NUL,
// which no path holds.
constexpr std::string_view kPlanned = "replace planned\n";
constexpr std::string_view kCommitted = "replace committed\n";
constexpr std::string_view kRecordEnd = "end\n";
constexpr std::string_view kTemporaryEnd = ".tmp";
constexpr size_t kTokenDigits = 16;

std::optional<std::string> ReadAll(int fd) {
  std::string content;
  char block[4096];
  for (ssize_t got; (got = read(fd, block, sizeof block)) != 0;) {
    if (got < 0 && errno != EINTR) return std::nullopt;
    if (got > 0) content.append(block, got);
  }
  return content;
}

std::function<bool(FileStep, const std::string&)>& Watch() {
  return Immortal<std::function<bool(FileStep, const std::string&)>>();
}

// Shows the step to the watch, which may fail it as a full disk would.
bool Step(FileStep step, const std::string& path) {
  const auto& watch = Watch();
  if (!watch || watch(step, path)) return true;
  errno = ENOSPC;
  return false;
}

bool NotPermitted(int error) {
  // EBUSY: the file is a mount point, as it often is in a container.
  return error == EACCES || error == EPERM || error == EROFS || error == EBUSY;
}

bool NoRoom(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EIO;
}

UniqueFd CreateNew(const std::string& path) {
  if (!Step(FileStep::kCreate, path)) return UniqueFd();
  return UniqueFd(
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnly));
}

bool WriteStep(int fd, const std::string& path, std::string_view bytes) {
  return Step(FileStep::kWrite, path) && WriteAll(fd, bytes);
}

bool SyncStep(int fd, const std::string& path) {
  return Step(FileStep::kSync, path) && fsync(fd) == 0;
}

bool RenameStep(const std::string& from, const std::string& to) {
  return Step(FileStep::kRename, to) && rename(from.c_str(), to.c_str()) == 0;
}

bool UnlinkStep(const std::string& path) {
  return Step(FileStep::kUnlink, path) && (unlink(path.c_str()) == 0 || errno == ENOENT);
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
  if (Step(FileStep::kWrite, path) &&
      WriteAt(fd, old->size(), std::string(padded.size() - old->size(), '\n')) &&
      WriteAt(fd, 0, padded) && CutTo(fd, content.size()) && SyncStep(fd, path)) {
    return true;
  }
  const int error = errno;
  WriteAt(fd, 0, *old);
  CutTo(fd, old->size());
  errno = error;
  return false;
}

std::string NewToken() {
  uint64_t token = 0;
  ::EntropyFill(&token, sizeof token);
  char digits[kTokenDigits + 1];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(token));
  return digits;
}

// Whether `temporary` is a name that a replace of `path` makes, so that a record can move nothing
// else.
bool IsTemporaryOf(const std::string& temporary, const std::string& path) {
  const size_t length = path.size() + 1 + kTokenDigits + kTemporaryEnd.size();
  if (temporary.size() != length || !temporary.starts_with(path) || temporary[path.size()] != '.' ||
      !temporary.ends_with(kTemporaryEnd)) {
    return false;
  }
  return std::all_of(temporary.begin() + static_cast<ptrdiff_t>(path.size()) + 1,
                     temporary.end() - static_cast<ptrdiff_t>(kTemporaryEnd.size()),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

struct Move {
  std::string temporary;
  std::string path;
};

// The user whom the kernel checks our file accesses against, and who owns what we make: an
// invalid id changes nothing, and gives the current one back.
uid_t FileUser() { return static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))); }

// The record as it was put in place; nothing for one that is not whole or not ours.
std::optional<std::pair<bool, std::vector<Move>>> ReadRecord(const std::string& record) {
  const UniqueFd fd(open(record.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat status {};
  if (!fd || fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_uid != FileUser()) {
    return std::nullopt;
  }
  const std::optional<std::string> text = ReadAll(fd.Get());
  if (!text || !text->ends_with(kRecordEnd)) return std::nullopt;
  std::string_view rest(*text);
  const bool committed = rest.starts_with(kCommitted);
  if (!committed && !rest.starts_with(kPlanned)) return std::nullopt;
  rest.remove_prefix(committed ? kCommitted.size() : kPlanned.size());
  rest.remove_suffix(kRecordEnd.size());
  std::vector<Move> moves;
  while (!rest.empty()) {
    const size_t first = rest.find('\0');
    const size_t second = first == rest.npos ? rest.npos : rest.find('\0', first + 1);
    if (second == rest.npos) return std::nullopt;
    moves.push_back({std::string(rest.substr(0, first)),
                     std::string(rest.substr(first + 1, second - first - 1))});
    rest.remove_prefix(second + 1);
  }
  return std::pair(committed, std::move(moves));
}

// Syncs each directory once. False when any could not be.
bool SyncDirectories(const std::vector<std::string>& paths) {
  std::set<std::string> done;
  bool synced = true;
  for (const std::string& path : paths) {
    const std::string directory = fs::path(path).parent_path();
    if (done.insert(directory).second && !SyncDirectoryOf(path)) synced = false;
  }
  return synced;
}

// One replace, from the plan to the removal of its record.
class ReplaceFilesJob {
 public:
  ReplaceFilesJob(std::span<const std::pair<std::string, std::string_view>> files,
                  const std::string& record, ReplaceFailure& failure)
      : files_(files), record_(record), failure_(failure), staged_(files.size()) {}
  ReplaceFilesJob(const ReplaceFilesJob&) = delete;
  ReplaceFilesJob& operator=(const ReplaceFilesJob&) = delete;
  // The plan goes only with the last temporary that it names, so that none is ever left unnamed.
  ~ReplaceFilesJob() {
    if (committed_) return;
    bool cleared = true;
    for (const Staged& staged : staged_) {
      if (staged.made && !UnlinkStep(staged.temporary)) cleared = false;
    }
    if (planned_ && cleared) UnlinkStep(record_);
  }

  bool Run() {
    for (size_t i = 0; i < files_.size(); ++i) {
      if (!Open(files_[i].first, staged_[i])) return Fail(staged_[i].real);
    }
    // One file needs no commit but its rename; the plan only lets a crash leave nothing behind.
    const bool several = files_.size() > 1;
    if (several && record_.empty()) {
      errno = EINVAL;
      return Fail(record_);
    }
    // Where the record cannot be made, one file is still written, if with no plan to clear up
    // after a crash; where that is for want of room, so would the file fail.
    const bool put = !record_.empty() && PutRecord(kPlanned, planned_);
    if (!record_.empty() && !put && (several || planned_ || NoRoom(errno))) {
      return Fail(several || planned_ ? record_ : staged_.front().real);
    }
    for (size_t i = 0; i < files_.size(); ++i) {
      if (!Stage(files_[i].second, staged_[i])) return Fail(staged_[i].real);
      if (staged_[i].temporary.empty() && several) {
        failure_.in_place = true;
        return Fail(staged_[i].real);
      }
    }
    if (several) {
      std::vector<std::string> temporaries;
      for (const Staged& staged : staged_) temporaries.push_back(staged.temporary);
      if (!SyncDirectories(temporaries)) return Fail(temporaries.front());
      // Once the commit has its name, a crash may leave the new contents, so they stand.
      if (!PutRecord(kCommitted, committed_)) return Fail(record_);
    }
    for (size_t i = 0; i < files_.size(); ++i) {
      if (!Commit(files_[i].second, staged_[i], !several)) return Fail(staged_[i].real);
    }
    std::vector<std::string> paths;
    for (const Staged& staged : staged_) paths.push_back(staged.real);
    if (!SyncDirectories(paths)) return Fail(paths.front());
    if (planned_) {
      // The files are new and on disk: a record left behind now names no temporary that exists.
      committed_ = true;
      if (UnlinkStep(record_)) SyncDirectoryOf(record_);
    }
    return true;
  }

 private:
  struct Staged {
    std::string real;
    std::string temporary;  // empty when written in place
    bool made = false;      // the temporary exists, and is ours
    UniqueFd old;           // the file as it is, opened for writing
    struct stat status {};
  };

  bool Fail(const std::string& path) {
    failure_.error = errno;
    failure_.path = path;
    failure_.committed = committed_;
    return false;
  }

  static bool Open(const std::string& path, Staged& staged) {
    staged.real = RealPath(path);
    staged.old.Reset(open(staged.real.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!staged.old && errno != ENOENT) return false;
    if (staged.old && fstat(staged.old.Get(), &staged.status) != 0) return false;
    if (staged.old && !S_ISREG(staged.status.st_mode)) {
      errno = EINVAL;
      return false;
    }
    staged.temporary = staged.real + "." + NewToken() + std::string(kTemporaryEnd);
    return true;
  }

  static bool Stage(std::string_view content, Staged& staged) {
    const UniqueFd fd = CreateNew(staged.temporary);
    if (!fd) {
      if (!staged.old || !NotPermitted(errno)) return false;
      staged.temporary.clear();  // in place, later
      return true;
    }
    staged.made = true;
    // A file that keeps its owner only in place is written there.
    if (staged.old && fchown(fd.Get(), staged.status.st_uid, staged.status.st_gid) != 0 &&
        staged.status.st_uid != geteuid()) {
      UnlinkStep(staged.temporary);
      staged.made = false;
      staged.temporary.clear();
      return true;
    }
    return fchmod(fd.Get(), kOwnerOnly) == 0 && WriteStep(fd.Get(), staged.temporary, content) &&
           SyncStep(fd.Get(), staged.temporary);
  }

  // A file that may not be renamed onto (a mount point) is written in place when it is the only
  // one; in a save of several files the commit already stands, and the next start retries.
  static bool Commit(std::string_view content, Staged& staged, bool alone) {
    if (staged.temporary.empty()) return ReplaceInPlace(staged.old.Get(), staged.real, content);
    if (!RenameStep(staged.temporary, staged.real)) {
      if (!alone || !staged.old || !NotPermitted(errno)) return false;
      return ReplaceInPlace(staged.old.Get(), staged.real, content);
    }
    staged.made = false;
    return true;
  }

  // Puts the record in place whole, in the state given. `placed` tells whether it took its name,
  // which counts even where its directory could not be synced after.
  bool PutRecord(std::string_view state, bool& placed) {
    std::string text(state);
    for (const Staged& staged : staged_) {
      text.append(staged.temporary).append(1, '\0').append(staged.real).append(1, '\0');
    }
    text.append(kRecordEnd);
    const std::string temporary = record_ + std::string(kTemporaryEnd);
    UnlinkStep(temporary);
    const UniqueFd fd = CreateNew(temporary);
    placed = fd && WriteStep(fd.Get(), temporary, text) && SyncStep(fd.Get(), temporary) &&
             RenameStep(temporary, record_);
    if (!placed) {
      const int error = errno;
      unlink(temporary.c_str());
      errno = error;
      return false;
    }
    return SyncDirectoryOf(record_);
  }

  std::span<const std::pair<std::string, std::string_view>> files_;
  const std::string& record_;
  ReplaceFailure& failure_;
  std::vector<Staged> staged_;
  bool planned_ = false;
  bool committed_ = false;  // from here on, a failure leaves the record for the next start
};

std::mutex& ReplaceMutex() { return Immortal<std::mutex>(); }

// False, with errno set, while a committed save could not be completed: its record stays, since
// it is then the only account of which files are new.
bool Finish(const std::string& record) {
  unlink((record + std::string(kTemporaryEnd)).c_str());
  const auto found = ReadRecord(record);
  if (!found) return true;  // none, or none of ours: only a whole record of ours is acted on
  const auto& [committed, moves] = *found;
  std::vector<std::string> touched;
  bool done = true;
  for (const Move& move : moves) {
    if (!IsTemporaryOf(move.temporary, move.path)) continue;
    struct stat status {};
    if (lstat(move.temporary.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    if (committed ? RenameStep(move.temporary, move.path) : UnlinkStep(move.temporary)) {
      touched.push_back(move.path);
    } else if (committed) {
      done = false;
    }
  }
  if (!SyncDirectories(touched) || !done) return false;
  if (UnlinkStep(record)) SyncDirectoryOf(record);
  return true;
}

std::string& DefaultRecord() { return Immortal<std::string>(); }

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
  return ReadAll(fd.Get());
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
  ReplaceFailure failure;
  std::string record;
  {
    const std::lock_guard lock(ReplaceMutex());
    record = DefaultRecord();
  }
  if (ReplaceFiles({&file, 1}, record, failure)) return true;
  errno = failure.error;
  return false;
}

bool ReplaceFiles(std::span<const std::pair<std::string, std::string_view>> files,
                  const std::string& record, ReplaceFailure& failure) {
  failure = {};
  if (files.empty()) return true;
  const std::lock_guard lock(ReplaceMutex());
  // A new plan in the place of a commit that is not yet complete would lose the commit.
  if (!record.empty() && !Finish(record)) {
    failure.error = errno;
    failure.path = record;
    return false;
  }
  return ReplaceFilesJob(files, record, failure).Run();
}

void SetReplaceRecord(const std::string& record) {
  const std::lock_guard lock(ReplaceMutex());
  DefaultRecord() = record;
}

bool FinishReplace(const std::string& record) {
  const std::lock_guard lock(ReplaceMutex());
  return Finish(record);
}

void WatchFileSteps(std::function<bool(FileStep, const std::string& path)> watch) {
  Watch() = std::move(watch);
}

bool SyncDirectoryOf(const std::string& path) {
  const fs::path directory = fs::path(path).parent_path();
  const std::string name = directory.empty() ? std::string(".") : directory.string();
  if (!Step(FileStep::kSync, name)) return false;
  const UniqueFd fd(open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd && fsync(fd.Get()) == 0;
}

bool CUnixFile::Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool CUnixFile::PutLine(const char* text, size_t length) {
  return std::fwrite(text, 1, length, stream_) == length;
}

}  // namespace kwrt
