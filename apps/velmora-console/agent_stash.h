// The temporary passwords that an agent on this host publishes in its configuration directory.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include <velmora/address.h>

#include "platform/runtime/file.h"

namespace velmora::client {

/// A configuration directory, opened once: whatever is renamed in it later, its stash is read
/// through this descriptor. Only entries of the agent's own user are ever taken.
class AgentStash {
 public:
  /// Throws std::runtime_error when `config_dir` is no directory that can be opened.
  explicit AgentStash(std::string config_dir);

  const std::string& Path() const { return path_; }

  /// Why no temporary password of the agent at `agent`, which runs as `agent_user`, can come from
  /// this directory: it or its stash belongs to another user. Nothing when one may.
  std::optional<std::string> Distrust(const vok::IpEndpoint& agent, uid_t agent_user) const;

  /// The temporary password for the call that comes from `call_port` of the agent that runs as
  /// `agent_user`. Nothing when there is none; `problem` then says what is wrong with the stash,
  /// if anything.
  std::optional<std::string> TemporaryPassword(uid_t agent_user, uint16_t call_port,
                                               std::string& problem) const;

 private:
  std::string path_;
  kwrt::UniqueFd directory_;
};

}  // namespace velmora::client
