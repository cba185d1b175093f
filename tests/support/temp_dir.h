#pragma once

#include <string>
#include <string_view>

namespace velmora::testing {

/// A fresh directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string Path(std::string_view name) const { return path_ + "/" + std::string(name); }

  /// Makes the directories on the way.
  void Write(std::string_view name, std::string_view content) const;
  /// Empty when the file is missing.
  std::string Read(std::string_view name) const;
  bool Has(std::string_view name) const;

 private:
  std::string path_;
};

}  // namespace velmora::testing
