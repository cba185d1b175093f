// Conditions under which file operations fail.
#pragma once

#include <sys/fsuid.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

namespace velmora::testing {

/// For its lifetime no file of this process grows beyond `size` bytes, as on a full disk.
class FullDisk {
 public:
  explicit FullDisk(rlim_t size) : handler_(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &before_);
    const rlimit limit = {size, before_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FullDisk() {
    setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, handler_);
  }

 private:
  void (*handler_)(int);
  rlimit before_{};
};

/// For its lifetime file permissions bind this thread even when the tests run as root: it acts as
/// an ordinary user, who is given everything under `directory`.
class OrdinaryUser {
 public:
  static constexpr uid_t kNobody = 65534;

  explicit OrdinaryUser(const std::string& directory) {
    if (geteuid() != 0) return;
    Give(directory);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
      Give(entry.path());
    }
    setfsgid(kNobody);
    setfsuid(kNobody);
  }
  ~OrdinaryUser() {
    setfsuid(geteuid());
    setfsgid(getegid());
  }

 private:
  static void Give(const std::string& path) {
    if (lchown(path.c_str(), kNobody, kNobody) != 0) throw std::runtime_error("chown " + path);
  }
};

}  // namespace velmora::testing
