/*
 * Gives a test a directory of its own, which the constructor makes and under which Path places
 * every name.
 */
#include "tests/support/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace velmora::testing {

namespace fs = std::filesystem;

TempDir::TempDir() : path_(fs::temp_directory_path() / "velmora-XXXXXX") {
  if (mkdtemp(path_.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
}

TempDir::~TempDir() {
  // A destructor must not throw, so a failed removal is passed over.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void TempDir::Write(std::string_view name, std::string_view content) const {
  fs::create_directories(fs::path(Path(name)).parent_path());
  // The flush brings out a failed write before the stream is tested.
  if (!(std::ofstream(Path(name), std::ios::binary) << content << std::flush)) {
    throw std::runtime_error("cannot write " + Path(name));
  }
}

std::string TempDir::Read(std::string_view name) const {
  std::ostringstream content;
  // A file that cannot be opened inserts nothing, which leaves the string empty.
  content << std::ifstream(Path(name), std::ios::binary).rdbuf();
  return content.str();
}

bool TempDir::Has(std::string_view name) const { return fs::exists(Path(name)); }

}  // namespace velmora::testing
