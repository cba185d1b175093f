#include "console/session/password_stash.h"

#include <unistd.h>

#include <velmora/log.h>
#include <velmora/master_agent.h>

#include "console/session/protocol.h"
#include "platform/runtime/text.h"

namespace velmora {
namespace {

std::string CannotPublish(const std::string& directory, const std::string& problem) {
  return "Cannot publish the console's temporary password in " + directory + ": " + problem;
}

}  // namespace

void PasswordStash::Sweep() {
  config_path_ = master->GetConfigDir();
  const std::string directory = StashDirectory(config_path_);
  std::string problem;
  config_dir_ = kwrt::OpenDirectory(config_path_, problem);
  if (!config_dir_) return Warn(CannotPublish(directory, problem));
  if (kwrt::OthersMayWrite(config_dir_)) {
    KWLog(KW_LOG_WARNING,
          "The configuration directory %s may be written by other users: whoever can write it "
          "can change what the agent runs; keep it to the agent's user alone",
          config_path_.c_str());
  }
  const std::optional<std::string> prefix = kwrt::StashName(kStashPattern, config_dir_);
  const kwrt::UniqueFd stash = kwrt::OpenStashDirectory(config_dir_, kStashDirectory,
                                                        /*create=*/true, geteuid(), problem);
  if (!stash) {
    Warn(CannotPublish(directory, problem));
  } else if (prefix) {
    for (const std::string& entry : kwrt::StashSweep(stash, *prefix)) {
      Warn(kwrt::Format("Console stash entry %s/%s belongs to another user; it is never used",
                        directory.c_str(), entry.c_str()));
    }
  }
  const std::lock_guard lock(mutex_);
  budget_.Tally();
}

/// Only the agent's user can read the entry, and its name tells the call that it is for.
void PasswordStash::Publish(kwrt::Stash& entry, const std::string& password, uint16_t port) {
  const std::optional<std::string> prefix =
      config_dir_ ? TemporaryPasswordStash(config_dir_, port) : std::nullopt;
  if (!prefix) return;
  if (std::string problem;
      !entry.StashPut(config_dir_, kStashDirectory, *prefix, password, problem)) {
    Warn(CannotPublish(StashDirectory(config_path_), problem));
  }
}

void PasswordStash::Warn(const std::string& line) {
  const std::lock_guard lock(mutex_);
  if (budget_.Take()) KWLog(KW_LOG_WARNING, "%s", line.c_str());
}

}  // namespace velmora
