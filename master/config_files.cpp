// Files in the configuration directory.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <velmora/master_agent.h>

#include "platform/runtime/file.h"
#include "platform/runtime/path.h"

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

}  // namespace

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
