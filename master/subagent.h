#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <velmora/module.h>

#include "platform/runtime/dynamic_library.h"

namespace velmora {

/// As a requester: the console, a script or the host.
inline constexpr int kOperator = 0;

/// For the texts of a module's record, any of which may be null.
inline const char* TextOr(const char* text, const char* fallback) {
  return text != nullptr ? text : fallback;
}

/// What a module's library exports. `stop` and `save` are optional.
struct ModuleEntries {
  ModuleEntries() = default;
  explicit ModuleEntries(const kwrt::IDynamicLibrary& library);

  bool IsComplete() const { return info != nullptr && init != nullptr && close != nullptr; }
  /// The module's record, or null.
  KW_SUBAGENTINFO_T* Describe(const char* path) const;

  decltype(&KWSubAgentInfo) info = nullptr;
  decltype(&KWSubAgentInit) init = nullptr;
  decltype(&KWSubAgentStop) stop = nullptr;
  decltype(&KWSubAgentClose) close = nullptr;
  decltype(&KWSubAgentSave) save = nullptr;
};

/// One module. Its library is open while the module is loaded and while any of its code runs, so a
/// module that unloads itself is closed only when it has returned. Needs the MIB lock, but for
/// Stop.
class CSubAgent {
 public:
  CSubAgent(int id, std::string path, bool lazy);

  /// Counts a load, and opens the library for the first.
  bool Open(int requester);
  /// Starts the module unless it runs already. When that fails, the load is taken back.
  bool Init(int requester);
  /// Calls the stop entry, with the MIB lock only if the caller holds it.
  void Stop();
  /// Takes back one load of a module, or for the operator all loads and the modules that made them.
  bool Close(int requester);

  void Reference() { ++use_count_; }
  void Release() {
    if (--use_count_ == 0 && open_count_ == 0) CloseLibrary();
  }

  /// False when the save entry ended in an exception.
  bool WriteState(FILE* script);

  int GetId() const { return id_; }
  const char* GetPath() const { return path_.c_str(); }
  int GetRefCount() const { return open_count_; }
  KW_SUBAGENTINFO_T* GetInfo() const { return info_; }
  /// One entry for each load by a module.
  const std::vector<int>& Requesters() const { return requesters_; }
  bool IsOpenFor(int requester) const;
  bool Holds(const void* address) const { return library_ && library_->Contains(address); }

 private:
  enum class State { kIdle, kStarting, kStarted, kClosing };

  bool OpenLibrary();
  void CloseLibrary();
  void Finish();
  void RemoveRegistrations();
  void ForgetRequester(int requester);

  const int id_;
  const std::string path_;
  const bool lazy_;
  int open_count_ = 0;
  int use_count_ = 0;
  std::vector<int> requesters_;
  State state_ = State::kIdle;
  bool stopping_ = false;
  std::unique_ptr<kwrt::IDynamicLibrary> library_;
  ModuleEntries entries_;
  KW_SUBAGENTINFO_T* info_ = nullptr;
};

}  // namespace velmora
