// One operator's connection, from the call back to the last line.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <velmora/address.h>

#include "console/interpreter.h"
#include "console/password.h"
#include "console/session/password_stash.h"
#include "console/session/writer.h"
#include "platform/qel/socket_wait.h"
#include "platform/runtime/file.h"
#include "platform/runtime/stash.h"
#include "platform/runtime/sync.h"

namespace velmora {

class CIniFile;

inline constexpr char kRefusal[] = "Refusing console request because a console is already active.";

struct ConsoleRequest {
  /// Where to call back.
  vok::IpEndpoint client;
  /// The address that the request was sent to, from which the client expects the call.
  vok::IpAddr local;
};

struct SessionLimits {
  int password_retries = 2;
  std::chrono::seconds idle_timeout{300};  ///< None when 0 or less.
  std::chrono::seconds send_timeout{5};

  static SessionLimits Read(const CIniFile& settings);
};

/// What a session needs of the console.
struct SessionServices {
  /// Runs a line; false when the console is stopping.
  using Execute = std::function<bool(std::string_view, Continuation&)>;

  const ConsolePassword& password;
  Execute execute;
  SessionLimits limits;
  SessionWriter writer;
  PasswordStash stash;
};

/// The connected socket; none when that failed or took too long, or `cancel` became readable.
/// `bound` learns the port that the call comes from before the call is made.
kwrt::UniqueFd CallBack(const ConsoleRequest& request, qel::Deadline deadline, int cancel,
                        const std::function<void(uint16_t)>& bound = {});

class ConsoleSession {
 public:
  /// Calls back and publishes the temporary password for that call. `socket` stays the caller's.
  /// The session ends at once when `cancel` becomes readable; `admit` decides whether a peer that
  /// has proven a password gets in.
  ConsoleSession(SessionServices& services, const ConsoleRequest& request, kwrt::UniqueFd& socket,
                 const vok::PollEvent& cancel, std::function<bool()> admit);
  ~ConsoleSession();

  /// False when the peer did not prove a password in time.
  bool LogIn();
  /// Why LogIn failed, for the log; empty when there is nothing to say.
  const std::string& Failure() const { return failure_; }
  /// Runs the operator's lines until the session ends.
  void Serve();

 private:
  bool AllowAnotherTry();
  bool Fail(std::string reason);
  qel::Deadline IdleDeadline() const;
  qel::Wake AwaitInput(qel::Deadline deadline) const;

  SessionServices& services_;
  const vok::PollEvent& cancel_;
  const qel::Deadline login_deadline_;
  kwrt::Stash stash_;
  int socket_ = -1;
  std::unique_ptr<qel::Channel> channel_;
  int mismatches_ = 0;
  std::string failure_;
};

}  // namespace velmora
