#pragma once

#include <string>

namespace kwrt {

/// A shared library, loaded until the object goes. A name with a slash is a path. A bare name `x`
/// is libx.so beside the library that holds this code, or else on the loader's path; it is never
/// looked for in the working directory.
class IDynamicLibrary {
 public:
  explicit IDynamicLibrary(std::string name);
  ~IDynamicLibrary();
  IDynamicLibrary(const IDynamicLibrary&) = delete;
  IDynamicLibrary& operator=(const IDynamicLibrary&) = delete;

  /// With `lazy`, functions are bound when they are first called.
  bool Load(bool lazy);

  /// The library's own definition of a function, never that of a library it links to; or null.
  template <typename Function>
  Function* FindSymbol(const char* name) const {
    return reinterpret_cast<Function*>(FindAddress(name));
  }

  /// True for an address in the library's own code or data.
  bool Contains(const void* address) const;

  const std::string& GetPath() const { return name_; }
  const std::string& GetLastError() const { return error_; }

 private:
  void* FindAddress(const char* name) const;

  std::string name_;
  std::string error_;
  void* handle_ = nullptr;
};

}  // namespace kwrt
