#include "console/session/session.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <velmora/log.h>

#include "console/session/protocol.h"
#include "foundation/ini_file.h"
#include "platform/qel/qel.h"
#include "platform/runtime/secrets.h"
#include "platform/runtime/socket_address.h"
#include "platform/runtime/text.h"

namespace velmora {
namespace {

constexpr size_t kTemporaryPasswordLength = 16;
constexpr char kTimedOut[] = "Console timed out; disconnecting.";

std::string MakeTemporaryPassword() {
  std::string password(kTemporaryPasswordLength, '\0');
  EntropyFill(password.data(), password.size());
  for (char& c : password) c = static_cast<char>('0' + (c & 0x3F));
  return password;
}

}  // namespace

SessionLimits SessionLimits::Read(const CIniFile& settings) {
  const auto seconds = [&](const char* key, std::chrono::seconds fallback) {
    return std::chrono::seconds(settings.ValueOr(key, static_cast<int>(fallback.count())));
  };
  const SessionLimits defaults;
  return {settings.ValueOr("ConsoleMaxPasswordRetries", defaults.password_retries),
          seconds("ConsoleIdleTimeout", defaults.idle_timeout),
          seconds("ConsoleSendTimeout", defaults.send_timeout)};
}

kwrt::UniqueFd CallBack(const ConsoleRequest& request, qel::Deadline deadline, int cancel,
                        const std::function<void(uint16_t)>& bound) {
  kwrt::UniqueFd call(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!call) return {};
  // Where the address cannot be had, the system's choice may still do.
  for (const vok::IpAddr& from : {request.local, vok::IPADDRANY}) {
    const sockaddr_in local = vok::ToSockAddr({from, 0});
    if (bind(call.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0) break;
  }
  sockaddr_in local{};
  socklen_t local_size = sizeof local;
  if (getsockname(call.Get(), reinterpret_cast<sockaddr*>(&local), &local_size) != 0) return {};
  if (bound) bound(vok::FromSockAddr(local).port);

  const sockaddr_in client = vok::ToSockAddr(request.client);
  if (connect(call.Get(), reinterpret_cast<const sockaddr*>(&client), sizeof client) != 0 &&
      errno != EINPROGRESS) {
    return {};
  }
  int error = 0;
  socklen_t size = sizeof error;
  if (qel::WaitForSocket(call.Get(), POLLOUT, deadline, cancel) != qel::Wake::kReady ||
      getsockopt(call.Get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
    return {};
  }
  return call;
}

ConsoleSession::ConsoleSession(SessionServices& services, const ConsoleRequest& request,
                               kwrt::UniqueFd& socket, const vok::PollEvent& cancel,
                               std::function<bool()> admit)
    : services_(services), cancel_(cancel), login_deadline_(qel::Clock::now() + kLoginLimit) {
  std::string password = MakeTemporaryPassword();
  socket = CallBack(request, login_deadline_, cancel_.Fd(),
                    [&](uint16_t port) { services_.stash.Publish(stash_, password, port); });
  if (!socket) return;
  socket_ = socket.Get();
  channel_ = std::make_unique<qel::Channel>(qel::Role::kAgent, socket_);
  channel_->QelSetPassword(std::move(password));
  channel_->QelSetAdmission(std::move(admit));
}

ConsoleSession::~ConsoleSession() = default;

bool ConsoleSession::LogIn() {
  using qel::Handshake;
  if (!channel_) return false;
  for (Handshake result = channel_->QelBeginHandshake() ? Handshake::kUnfinished
                                                        : Handshake::kTlsFailure;
       ; result = channel_->QelEndHandshake()) {
    switch (result) {
      case Handshake::kConnected:
        return true;
      case Handshake::kMismatch:
        if (!AllowAnotherTry()) return false;
        break;
      case Handshake::kUnfinished:
        if (const qel::Wake wake = AwaitInput(std::min(login_deadline_, IdleDeadline()));
            wake != qel::Wake::kReady) {
          return Fail(wake == qel::Wake::kTimedOut ? kTimedOut : "");
        }
        break;
      case Handshake::kAborted:
        return Fail("Console connection aborted by peer.");
      case Handshake::kOutdated:
        return Fail("Console client speaks an older protocol; disconnecting.");
      case Handshake::kTurnedAway:
        return Fail(kRefusal);
      default:
        return Fail(kwrt::Format("Console negotiation failed with internal error %d.",
                                 static_cast<int>(result)));
    }
  }
}

/// The first try is at the temporary password, and all others at the console password.
bool ConsoleSession::AllowAnotherTry() {
  if (mismatches_ == 0) {
    std::optional<std::string> password = services_.password.Get();
    if (!password) return Fail("Disconnected console as no user password has been defined yet.");
    channel_->QelSetPassword(std::move(*password));
    stash_.StashClose();
  }
  if (mismatches_++ > services_.limits.password_retries) {
    return Fail("Disconnected console due to excessive password failures.");
  }
  return true;
}

bool ConsoleSession::Fail(std::string reason) {
  failure_ = std::move(reason);
  return false;
}

void ConsoleSession::Serve() {
  KWLog(KW_LOG_INFO, "Console connected (%s)", channel_->QelGetSecurity().c_str());
  SessionWriter& writer = services_.writer;
  const SessionWriter::Attachment attached(writer, *channel_, services_.limits.send_timeout);
  Continuation pending;
  if (!services_.execute("version", pending)) return;

  qel::Record line;
  for (qel::Deadline idle = IdleDeadline();;) {
    const qel::Received received = channel_->QelRecv(line);
    if (received == qel::Received::kRecord && line.type == qel::RecordType::kData) {
      if (!services_.execute(line.payload, pending)) return;
      writer.SendStatus(pending.Pending() ? kStatusIncomplete : kStatusComplete);
      idle = IdleDeadline();
    } else if (received != qel::Received::kNothingYet) {
      KWLog(KW_LOG_INFO, "Console disconnected.");
      return;
    } else if (const qel::Wake wake = AwaitInput(idle); wake != qel::Wake::kReady) {
      if (wake == qel::Wake::kTimedOut) {
        writer.SendOutput("Auto logout.\n");
        writer.SendStatus(kStatusLogout);
        KWLog(KW_LOG_INFO, "%s", kTimedOut);
      }
      return;
    }
  }
}

qel::Deadline ConsoleSession::IdleDeadline() const {
  const std::chrono::seconds timeout = services_.limits.idle_timeout;
  return timeout.count() > 0 ? qel::Clock::now() + timeout : qel::kNever;
}

qel::Wake ConsoleSession::AwaitInput(qel::Deadline deadline) const {
  return qel::WaitForSocket(socket_, POLLIN, deadline, cancel_.Fd());
}

}  // namespace velmora
