#include "console/output.h"

#include <array>
#include <cstdio>

#include <velmora/log.h>

#include "platform/runtime/text.h"

namespace velmora {
namespace {

constexpr size_t kMaxPiece = 2047;

}  // namespace

ConsoleOutput::Collection::Collection(ConsoleOutput& output, std::span<char> buffer,
                                      kwrt::CUnixFile* file)
    : output_(output) {
  if (!buffer.empty()) buffer[0] = '\0';
  output_.CollectInto(buffer, file);
}

void ConsoleOutput::Print(std::string_view text, bool newline) {
  LogUnderScript(text);
  if (newline) {
    Deliver(std::string(text.substr(0, kMaxPiece - 1)) + '\n');
  } else {
    Deliver(text);
  }
}

void ConsoleOutput::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrintf(format, args);
  va_end(args);
}

void ConsoleOutput::VPrintf(const char* format, va_list args) {
  std::array<char, kMaxPiece + 1> text;
  if (std::vsnprintf(text.data(), text.size(), format, args) >= 0) Print(text.data());
}

void ConsoleOutput::SetScript(const char* name) {
  const std::lock_guard lock(mutex_);
  script_ = name != nullptr ? std::optional<std::string>(name) : std::nullopt;
}

void ConsoleOutput::CollectInto(std::span<char> buffer, kwrt::CUnixFile* file) {
  const std::lock_guard lock(mutex_);
  room_ = buffer;
  file_ = file;
}

void ConsoleOutput::LogUnderScript(std::string_view text) {
  std::unique_lock lock(mutex_);
  if (!script_) return;
  const std::string script = *script_;
  lock.unlock();
  KWLog(KW_LOG_DEBUG, "[%s] %s", script.c_str(), std::string(text).c_str());
}

void ConsoleOutput::Deliver(std::string_view piece) {
  if (piece.empty()) return;
  Collect(piece);
  session_(piece);
}

void ConsoleOutput::Collect(std::string_view piece) {
  const std::lock_guard lock(mutex_);
  if (piece.size() < room_.size()) {
    room_ = room_.subspan(kwrt::CopyText(piece, room_.data(), room_.size()));
  }
  if (file_ != nullptr) file_->PutLine(piece.data(), piece.size());
}

}  // namespace velmora
