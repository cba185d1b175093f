// What a kill leaves at each instant of a save: the directory as it lies before each step that a
// replace of files takes on disk.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/runtime/file.h"

namespace velmora::testing {

class CrashPoints {
 public:
  /// Everything below a directory by relative path: a file as its mode, "=" and its content, a
  /// directory as "/", and a symbolic link as "->" and its target.
  using Tree = std::map<std::string, std::string>;

  /// Watches every step of every replace while it lives, keeping the directory as it lies before
  /// each where `keep` says so, and fails the step numbered `failing`, if any, as a disk that fills
  /// there would. Only one may live at a time.
  explicit CrashPoints(std::string directory, int failing = -1, bool keep = true)
      : directory_(std::move(directory)) {
    kwrt::WatchFileSteps(
        [this, failing, keep](kwrt::FileStep /*step*/, const std::string& /*path*/) {
          if (keep) points_.push_back(Take(directory_));
          return steps_++ != failing;
        });
  }
  ~CrashPoints() { kwrt::WatchFileSteps(nullptr); }
  CrashPoints(const CrashPoints&) = delete;
  CrashPoints& operator=(const CrashPoints&) = delete;

  const std::vector<Tree>& Points() const { return points_; }

  static Tree Take(const std::string& directory) {
    namespace fs = std::filesystem;
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
      const std::string name = fs::relative(entry.path(), directory);
      if (entry.is_symlink()) {
        tree[name] = "->" + fs::read_symlink(entry.path()).string();
      } else if (entry.is_directory()) {
        tree[name] = "/";
      } else if (entry.is_regular_file()) {
        std::ifstream file(entry.path(), std::ios::binary);
        const auto mode = static_cast<unsigned>(fs::status(entry.path()).permissions());
        tree[name] =
            std::to_string(mode) + "=" + std::string(std::istreambuf_iterator<char>(file), {});
      }
    }
    return tree;
  }

  /// Makes the directory hold the tree and nothing else.
  static void Put(const std::string& directory, const Tree& tree) {
    namespace fs = std::filesystem;
    for (const auto& entry : fs::directory_iterator(directory)) fs::remove_all(entry.path());
    for (const auto& [name, what] : tree) {  // a directory sorts before what lies in it
      const fs::path path = fs::path(directory) / name;
      if (what == "/") {
        fs::create_directory(path);
      } else if (what.starts_with("->")) {
        fs::create_symlink(what.substr(2), path);
      } else {
        const size_t equals = what.find('=');
        std::ofstream(path, std::ios::binary) << what.substr(equals + 1);
        fs::permissions(path, static_cast<fs::perms>(std::stoul(what.substr(0, equals))));
      }
    }
  }

 private:
  const std::string directory_;
  std::vector<Tree> points_;
  int steps_ = 0;
};

/// The names in the tree that a save leaves behind only when it was cut short: its record, and
/// the temporaries that it names NAME.<16 hexadecimal digits>.tmp.
inline std::vector<std::string> Leftovers(const CrashPoints::Tree& tree) {
  constexpr size_t kToken = 16;
  std::vector<std::string> left;
  for (const auto& [name, what] : tree) {
    const std::string base = std::filesystem::path(name).filename();
    const bool temporary =
        base.ends_with(".tmp") && base.size() > kToken + 5 &&
        base[base.size() - kToken - 5] == '.' &&
        base.find_first_not_of("0123456789abcdef", base.size() - kToken - 4) == base.size() - 4;
    if (temporary || base == ".commit" || base == ".commit.tmp") left.push_back(name);
  }
  return left;
}

}  // namespace velmora::testing
