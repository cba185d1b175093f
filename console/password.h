#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace velmora {

/// The password that an operator must know. Safe on any thread.
class ConsolePassword {
 public:
  /// From init.cfg or, when that has none, from the legacy file.
  void LoadPassword();
  /// Takes effect in any case. False when it could not be stored in init.cfg.
  bool SetPassword(const std::string& password);
  /// Nothing while none is defined. A defined password may be empty.
  std::optional<std::string> Get() const;

 private:
  void Remember(std::optional<std::string> password);

  mutable std::mutex mutex_;
  std::optional<std::string> password_;
};

}  // namespace velmora
