#include "platform/runtime/dynamic_library.h"

#include <dlfcn.h>
#include <link.h>

#include <filesystem>
#include <utility>

#include <velmora/unix_file.h>

#include "platform/runtime/file.h"

namespace kwrt {
namespace {

std::filesystem::path FindOwnDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&FindOwnDirectory), &info) == 0) return {};
  return std::filesystem::path(RealPath(info.dli_fname)).parent_path();
}

// Found while the library loads: its name may be relative to a working directory that the host is
// yet to leave.
const std::filesystem::path kOwnDirectory = FindOwnDirectory();

std::string FileOf(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const std::string file = "lib" + name + ".so";
  const std::filesystem::path beside = kOwnDirectory / file;
  return beside.is_absolute() && CUnixFile::Exists(beside) ? beside.string() : file;
}

}  // namespace

IDynamicLibrary::IDynamicLibrary(std::string name) : name_(std::move(name)) {}

IDynamicLibrary::~IDynamicLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

bool IDynamicLibrary::Load(bool lazy) {
  if (handle_ == nullptr) {
    handle_ = dlopen(FileOf(name_).c_str(), RTLD_LOCAL | (lazy ? RTLD_LAZY : RTLD_NOW));
    error_ = handle_ == nullptr ? dlerror() : "";
  }
  return handle_ != nullptr;
}

bool IDynamicLibrary::Contains(const void* address) const {
  Dl_info info{};
  void* holder = nullptr;
  void* self = nullptr;
  return handle_ != nullptr && dladdr1(address, &info, &holder, RTLD_DL_LINKMAP) != 0 &&
         dlinfo(handle_, RTLD_DI_LINKMAP, &self) == 0 && holder == self;
}

void* IDynamicLibrary::FindAddress(const char* name) const {
  void* const address = handle_ == nullptr ? nullptr : dlsym(handle_, name);
  return Contains(address) ? address : nullptr;
}

}  // namespace kwrt
