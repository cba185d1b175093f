#include "console/session/password_stash.h"

#include <velmora/log.h>
#include <velmora/master_agent.h>

#include "console/session/protocol.h"

namespace velmora {
namespace {

std::string CannotPublish(const std::string& directory, const std::string& problem) {
  return "Cannot publish the console's temporary password in " + directory + ": " + problem;
}

}  // namespace

void PasswordStash::Sweep() {
  const std::string config_dir = master->GetConfigDir();
  const std::optional<std::string> prefix = kwrt::StashName(kStashPattern, config_dir);
  if (!prefix) return;
  const std::string directory = StashDirectory(config_dir);
  std::string problem;
  for (const std::string& entry : kwrt::StashSweep(directory, *prefix, problem)) {
    Warn("Console stash entry " + entry + " belongs to another user; it is never used");
  }
  if (!problem.empty()) Warn(CannotPublish(directory, problem));
  const std::lock_guard lock(mutex_);
  budget_.Tally();
}

/// Only the agent's user can read the entry, and its name tells the call that it is for.
void PasswordStash::Publish(kwrt::Stash& entry, const std::string& password, uint16_t port) {
  const std::string config_dir = master->GetConfigDir();
  const std::optional<std::string> prefix = TemporaryPasswordStash(config_dir, port);
  if (!prefix) return;
  const std::string directory = StashDirectory(config_dir);
  if (std::string problem; !entry.StashPut(directory, *prefix, password, problem)) {
    Warn(CannotPublish(directory, problem));
  }
}

void PasswordStash::Warn(const std::string& line) {
  const std::lock_guard lock(mutex_);
  if (budget_.Take()) KWLog(KW_LOG_WARNING, "%s", line.c_str());
}

}  // namespace velmora
