#include "console/session/writer.h"

#include "platform/qel/qel.h"

namespace velmora {

SessionWriter::Attachment::Attachment(SessionWriter& writer, qel::Channel& channel,
                                      std::chrono::seconds timeout)
    : writer_(writer) {
  const std::lock_guard lock(writer_.mutex_);
  writer_.channel_ = &channel;
  writer_.timeout_ = timeout;
}

SessionWriter::Attachment::~Attachment() {
  const std::lock_guard lock(writer_.mutex_);
  writer_.channel_ = nullptr;
}

void SessionWriter::SendOutput(std::string_view text) { Send(qel::RecordType::kData, text); }

void SessionWriter::SendStatus(std::string_view status) { Send(qel::RecordType::kStatus, status); }

void SessionWriter::Send(qel::RecordType type, std::string_view payload) {
  const std::lock_guard lock(mutex_);
  if (channel_ != nullptr && !channel_->QelSend(type, payload, qel::Clock::now() + timeout_)) {
    channel_ = nullptr;
  }
}

}  // namespace velmora
