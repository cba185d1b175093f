#include "apps/velmora-console/agent_stash.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>

#include <stdexcept>
#include <utility>

#include "console/session/protocol.h"
#include "platform/runtime/stash.h"
#include "platform/runtime/text.h"

namespace velmora::client {
namespace {

/// "uid 65534 (nobody)", or the number alone for a user without a name.
std::string UserText(uid_t user) {
  const passwd* entry = getpwuid(user);
  return "uid " + std::to_string(user) +
         (entry != nullptr ? std::string(" (") + entry->pw_name + ')' : std::string());
}

}  // namespace

AgentStash::AgentStash(std::string config_dir) : path_(std::move(config_dir)) {
  std::string problem;
  directory_ = kwrt::OpenDirectory(path_, problem);
  if (!directory_) throw std::runtime_error("cannot use " + path_ + ": " + problem);
}

std::optional<std::string> AgentStash::Distrust(const vok::IpEndpoint& agent,
                                                uid_t agent_user) const {
  const auto refusal = [&](const std::string& what, uid_t owner) {
    return kwrt::Format(
        "%s belongs to %s, but the agent at %s:%u runs as %s: no temporary "
        "password is taken from it",
        what.c_str(), UserText(owner).c_str(), agent.address.ToChar().c_str(), agent.port,
        UserText(agent_user).c_str());
  };
  // Root may own the directory of an agent of another user, and no one else.
  struct stat status {};
  if (fstat(directory_.Get(), &status) == 0 && status.st_uid != agent_user && status.st_uid != 0) {
    return refusal(path_, status.st_uid);
  }
  if (fstatat(directory_.Get(), kStashDirectory, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      status.st_uid != agent_user) {
    return refusal(StashDirectory(path_), status.st_uid);
  }
  return std::nullopt;
}

std::optional<std::string> AgentStash::TemporaryPassword(uid_t agent_user, uint16_t call_port,
                                                         std::string& problem) const {
  const std::optional<std::string> prefix = TemporaryPasswordStash(directory_, call_port);
  const kwrt::UniqueFd stash = kwrt::OpenStashDirectory(directory_, kStashDirectory,
                                                        /*create=*/false, agent_user, problem);
  if (!prefix || !stash) return std::nullopt;
  return kwrt::StashGet(stash, *prefix, agent_user);
}

}  // namespace velmora::client
