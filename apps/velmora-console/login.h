// Getting a session: the request, the agent's call back, and the passwords.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <velmora/address.h>

#include "apps/velmora-console/agent_stash.h"
#include "platform/qel/qel.h"
#include "platform/runtime/file.h"

namespace velmora::client {

struct Credentials {
  /// The agent's configuration directory, which leads to the temporary password.
  std::optional<AgentStash> stash;
  std::optional<std::string> password;
};

/// A session with an agent. What fails throws std::runtime_error with a line for the user.
///
/// Anyone may call the client's listener, so it takes every call from the agent's address while it
/// waits. When the agent is on this host, the call must come from a socket of the user that holds
/// the agent's port, and any other is hung up on at once; the client then logs in on the agent's
/// call alone. For an agent elsewhere, whose calls cannot be told apart, it logs in on all of them
/// side by side, and the first that proves the password is the session: a caller that is silent or
/// says "wrong" holds up nothing.
class Connection {
 public:
  /// Asks until the agent calls back, and logs in.
  Connection(const vok::IpEndpoint& agent, const Credentials& credentials);
  /// Waits for the agent to hang up too, so that whoever comes next finds the console free.
  ~Connection();

  int Socket() const { return socket_.Get(); }
  qel::Channel& Channel() { return *channel_; }

 private:
  kwrt::UniqueFd socket_;
  std::unique_ptr<qel::Channel> channel_;
};

}  // namespace velmora::client
