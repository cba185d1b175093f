// Getting a session: the request, the agent's call back, and the passwords.
#pragma once

#include <optional>
#include <string>

#include <velmora/address.h>

#include "platform/qel/qel.h"
#include "platform/runtime/file.h"

namespace velmora::client {

struct Credentials {
  /// The agent's configuration directory, which leads to the temporary password.
  std::optional<std::string> config_dir;
  std::optional<std::string> password;
};

/// A session with an agent. What fails throws std::runtime_error with a line for the user.
class Connection {
 public:
  /// Asks until the agent calls back.
  explicit Connection(const vok::IpEndpoint& agent);
  /// Waits for the agent to hang up too, so that whoever comes next finds the console free.
  ~Connection();

  void LogIn(const Credentials& credentials);

  int Socket() const { return socket_.Get(); }
  qel::Channel& Channel() { return channel_; }

 private:
  /// False when the agent turned the password down. `if_hung_up` is the message for a hang-up
  /// before the client has proven the password.
  bool Try(qel::Deadline deadline, const char* if_hung_up);

  kwrt::UniqueFd socket_;
  qel::Channel channel_;
};

}  // namespace velmora::client
