#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "console/session/log_budget.h"
#include "platform/runtime/stash.h"

namespace velmora {

/// Where each login publishes its temporary password: a directory of the agent's own in the
/// configuration directory, which only the agent's user may enter. The configuration directory is
/// opened once, at the start, and the stash is reached through that descriptor from then on. What
/// it finds there that belongs to others, and why it cannot publish, is logged within a budget, so
/// that nobody can flood the log through it. Thread-safe once swept.
class PasswordStash {
 public:
  /// Once, before any login: opens the configuration directory, warns when others may write it,
  /// makes the stash when it is missing, and removes the entries that a crash left behind.
  void Sweep();
  /// Publishes `password` in `entry` for the call that comes from the agent's `port`.
  void Publish(kwrt::Stash& entry, const std::string& password, uint16_t port);

 private:
  void Warn(const std::string& line);

  /// Set by Sweep, and only read after it.
  std::string config_path_;
  kwrt::UniqueFd config_dir_;

  std::mutex mutex_;
  LogBudget budget_{"console stash warnings"};
};

}  // namespace velmora
