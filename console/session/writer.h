#pragma once

#include <chrono>
#include <mutex>
#include <string_view>

namespace qel {
class Channel;
enum class RecordType : char;
}  // namespace qel

namespace velmora {

/// Lets any thread write to the operator who is connected, if there is one.
class SessionWriter {
 public:
  /// Directs the writer to a channel for its own lifetime.
  class Attachment {
   public:
    Attachment(SessionWriter& writer, qel::Channel& channel, std::chrono::seconds timeout);
    ~Attachment();
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

   private:
    SessionWriter& writer_;
  };

  /// A session that does not take a write within the time-out gets no further ones, so a peer that
  /// has stopped reading holds the agent up only once.
  void SendOutput(std::string_view text);
  void SendStatus(std::string_view status);

 private:
  void Send(qel::RecordType type, std::string_view payload);

  std::mutex mutex_;
  qel::Channel* channel_ = nullptr;
  std::chrono::seconds timeout_{};
};

}  // namespace velmora
