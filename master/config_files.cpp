// Files in the configuration directory.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include <velmora/log.h>
#include <velmora/master_agent.h>

#include "platform/runtime/file.h"
#include "platform/runtime/path.h"
#include "platform/runtime/text.h"

namespace velmora {
namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
constexpr std::string_view kReadOnlyMark = "#@readonly";

// fopen would create the file with wider permissions, and another user could open it before they
// were taken away.
int OpenFlags(std::string_view mode) {
  const auto has = [mode](char letter) { return mode.find(letter) != mode.npos; };
  int flags = O_CLOEXEC | (has('+') ? O_RDWR : mode.starts_with('r') ? O_RDONLY : O_WRONLY);
  if (mode.starts_with('w')) flags |= O_CREAT | O_TRUNC;
  if (mode.starts_with('a')) flags |= O_CREAT | O_APPEND;
  if (has('x')) flags |= O_EXCL;
  return flags;
}

/// A name may lead to a device, whose permissions are not ours to change.
void RestrictToOwner(int fd) {
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) fchmod(fd, kOwnerOnly);
}

constexpr char kSaveRecord[] = ".commit";

// The process that holds a lock on the directory, as the kernel lists its locks.
std::optional<long> LockHolder(int directory) {
  struct stat status {};
  const kwrt::UniqueFile locks(std::fopen("/proc/locks", "re"));
  if (!locks || fstat(directory, &status) != 0) return std::nullopt;
  char line[256];
  while (std::fgets(line, sizeof line, locks.get()) != nullptr) {
    long pid = 0;
    unsigned major_number = 0;
    unsigned minor_number = 0;
    unsigned long inode = 0;
    if (std::sscanf(line, "%*d: FLOCK %*s %*s %ld %x:%x:%lu", &pid, &major_number, &minor_number,
                    &inode) == 4 &&
        major_number == major(status.st_dev) && minor_number == minor(status.st_dev) &&
        inode == status.st_ino) {
      return pid;
    }
  }
  return std::nullopt;
}

}  // namespace

// The lock is on the directory itself, so that taking it writes nothing, works where the directory
// may not be written, and goes with the process however that ends.
bool CMasterAgent::LockConfigDir() {
  if (config_lock_ >= 0) close(config_lock_);
  config_lock_ = open(config_dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (config_lock_ >= 0 && flock(config_lock_, LOCK_EX | LOCK_NB) == 0) return true;
  const int error = errno;
  if (config_lock_ >= 0 && error == EWOULDBLOCK) {
    const std::optional<long> holder = LockHolder(config_lock_);
    const std::string who = holder ? kwrt::Format("process %ld", *holder) : "another process";
    KWLog(KW_LOG_FATAL, "[MASTER] Configuration directory (%s) is in use by %s",
          config_dir_.c_str(), who.c_str());
  } else {
    KWLog(KW_LOG_FATAL, "[MASTER] Cannot lock the configuration directory (%s): %s",
          config_dir_.c_str(), std::strerror(error));
  }
  if (config_lock_ >= 0) close(config_lock_);
  config_lock_ = -1;
  return false;
}

std::string CMasterAgent::SaveRecordPath() const { return MakeConfigPath(kSaveRecord); }

std::string CMasterAgent::MakeConfigPath(std::string_view name) const {
  return kwrt::CFileString(config_dir_).Append(name).Text();
}

FILE* CMasterAgent::OpenConfigFile(const char* name, const char* mode) const {
  if (name == nullptr || *name == '\0' || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  kwrt::UniqueFd fd(open(MakeConfigPath(name).c_str(), OpenFlags(mode), kOwnerOnly));
  if (!fd) return nullptr;
  if (*mode == 'w') RestrictToOwner(fd.Get());
  FILE* file = fdopen(fd.Get(), mode);
  if (file != nullptr) fd.Release();
  return file;
}

bool CMasterAgent::CloseConfigFile(FILE* file) const {
  return file != nullptr && std::fclose(file) == 0;
}

bool CMasterAgent::ConfigIsReadOnly(const char* name) const {
  struct stat status {};
  if (stat(MakeConfigPath(name).c_str(), &status) == 0 && (status.st_mode & S_IWUSR) == 0) {
    return true;
  }
  const kwrt::UniqueFile file(OpenConfigFile(name, "r"));
  char start[kReadOnlyMark.size()];
  return file &&
         std::string_view(start, std::fread(start, 1, sizeof start, file.get())) == kReadOnlyMark;
}

void CMasterAgent::DeleteConfigFile(const char* name) const {
  const std::string path = MakeConfigPath(name);
  unlink(path.c_str());
  unlink((path + ".bak").c_str());
}

}  // namespace velmora
