#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include <velmora/log.h>

namespace velmora {

/// For `LogVars`: which module was the first to read each key of init.cfg. Safe on any thread.
class SettingsUsage {
 public:
  void Enable() { enabled_ = true; }

  void Record(const char* key, const char* reader) {
    if (!enabled_) return;
    const std::lock_guard lock(mutex_);
    readers_.try_emplace(key, reader);
  }

  void Log() const {
    const std::lock_guard lock(mutex_);
    for (const auto& [key, reader] : readers_) {
      KWLog(KW_LOG_INFO, "IniVar %s was used by %s", key.c_str(), reader.c_str());
    }
  }

 private:
  std::atomic<bool> enabled_ = false;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> readers_;
};

}  // namespace velmora
