#pragma once

#include <cstdarg>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <velmora/export.h>
#include <velmora/unix_file.h>

namespace velmora {

/// The one way out for what the console prints: to the session, to the log while a script runs,
/// and to whoever collects it. Safe on any thread, and never waits for the MIB lock.
class ConsoleOutput {
 public:
  using Sink = std::function<void(std::string_view)>;

  /// Copies the output to a buffer and a file, either of which may be missing, for its own
  /// lifetime. It ends any collection that was in progress.
  class Collection {
   public:
    Collection(ConsoleOutput& output, std::span<char> buffer, kwrt::CUnixFile* file);
    ~Collection() { output_.CollectInto({}, nullptr); }
    Collection(const Collection&) = delete;
    Collection& operator=(const Collection&) = delete;

   private:
    ConsoleOutput& output_;
  };

  explicit ConsoleOutput(Sink session) : session_(std::move(session)) {}

  /// With `newline`, prints at most 2046 characters and a line feed.
  void Print(std::string_view text, bool newline = false);
  /// Print at most 2047 characters.
  void Printf(const char* format, ...) KW_PRINTF(2, 3);
  void VPrintf(const char* format, va_list args) KW_PRINTF(2, 0);

  /// Names the script under which output is logged; null for none.
  void SetScript(const char* name);

 private:
  void CollectInto(std::span<char> buffer, kwrt::CUnixFile* file);
  void LogUnderScript(std::string_view text);
  void Deliver(std::string_view piece);
  void Collect(std::string_view piece);

  const Sink session_;
  std::mutex mutex_;
  std::optional<std::string> script_;
  std::span<char> room_;  ///< What is left of the collect buffer, from its terminator on.
  kwrt::CUnixFile* file_ = nullptr;
};

}  // namespace velmora
