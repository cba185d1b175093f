#include "platform/runtime/stash.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>

#include "platform/runtime/file.h"

namespace kwrt {
namespace {

constexpr size_t kMaxSecret = 256;

}  // namespace

bool Stash::StashPut(const std::string& name, std::string_view secret) {
  StashClose();
  shm_unlink(name.c_str());
  const UniqueFd entry(shm_open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR));
  if (!entry) return false;
  name_ = name;
  return WriteAll(entry.Get(), secret);
}

void Stash::StashClose() {
  if (!name_.empty()) shm_unlink(name_.c_str());
  name_.clear();
}

std::optional<std::string> StashName(std::string_view pattern, const std::string& directory) {
  struct stat status {};
  if (stat(directory.c_str(), &status) != 0) return std::nullopt;
  const uint64_t number = static_cast<uint64_t>(status.st_dev) << 40 ^ status.st_ino;
  constexpr std::string_view kPlace = "%q";
  std::string name = '/' + std::string(pattern);
  return name.replace(name.find(kPlace), kPlace.size(), std::to_string(number));
}

std::optional<std::string> StashGet(const std::string& name, uid_t trusted_owner) {
  // Without O_NONBLOCK a pipe that someone put there would hang the reader.
  const UniqueFd entry(shm_open(name.c_str(), O_RDONLY | O_NONBLOCK, 0));
  struct stat status {};
  if (!entry || fstat(entry.Get(), &status) != 0) return std::nullopt;
  if (!S_ISREG(status.st_mode) || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) return std::nullopt;
  if (status.st_uid != geteuid() && status.st_uid != trusted_owner) return std::nullopt;

  std::array<char, kMaxSecret> secret;
  const ssize_t length = read(entry.Get(), secret.data(), secret.size());
  if (length <= 0) return std::nullopt;
  return std::string(secret.data(), length);
}

}  // namespace kwrt
