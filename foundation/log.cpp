#include <atomic>
#include <mutex>

#include <velmora/log.h>
#include <velmora/master_agent.h>

#include "foundation/ini_file.h"
#include "foundation/log_path.h"
#include "platform/lanyx/lanyx.h"
#include "platform/runtime/immortal.h"
#include "platform/runtime/path.h"
#include "platform/runtime/text.h"

namespace velmora {
namespace {

constexpr char DEFFILENAME[] = "agent.log";
constexpr char MSG_OPENFAIL[] = "Failed to open log file: %s";
constexpr char MSG_SEPARATOR[] = "-----------------------------------------";
constexpr char kSyslogIdentity[] = "velmora";

LanyxLevel WriterLevel(int level) {
  constexpr LanyxLevel tlevels[] = {kLanyxFatal, kLanyxFatal, kLanyxWarning, kLanyxInformation};
  return level >= 0 && level <= KW_LOG_INFO ? tlevels[level] : kLanyxVerbose;
}

LanyxLevel ConfiguredLevel(const CIniFile& settings) {
  const CEnum words = {{"fatal", KW_LOG_FATAL},
                       {"warning", KW_LOG_WARNING},
                       {"information", KW_LOG_INFO},
                       {"verbose", KW_LOG_VERBOSE},
                       {"debug", KW_LOG_DEBUG}};
  int level = KW_LOG_INFO;
  settings.GetValue("LogLevel", level, words);
  return WriterLevel(level >= KW_LOG_FATAL && level <= KW_LOG_DEBUG ? level : KW_LOG_INFO);
}

class AgentLog {
 public:
  void Write(LanyxLevel level, const char* format, va_list args) KW_PRINTF(3, 0) {
    if (open_ && level > max_level_) return;
    const std::string text = kwrt::FormatV(format, args);
    const std::lock_guard lock(mutex_);
    if (!open_) OpenLocked();
    LanyxWritez(writer_, level, text);
  }

  int Open() {
    const std::lock_guard lock(mutex_);
    return OpenLocked();
  }

  void Close() {
    const std::lock_guard lock(mutex_);
    LanyxFree(writer_);
    open_ = false;
  }

 private:
  // Without an agent there are no settings: fatal lines reach syslog and the log stays closed.
  int OpenLocked() {
    LanyxInit(writer_);
    const int syslog = LanyxAddTarget(writer_, kLanyxSyslog, kSyslogIdentity);
    LanyxSetTargetPrefix(writer_, syslog, "");
    LanyxSetTargetLevel(writer_, syslog, kLanyxFatal, kLanyxFatal);
    if (master == nullptr) return -1;

    const CIniFile& settings = master->GetIniFile();
    max_level_ = ConfiguredLevel(settings);
    LanyxSetDefaultLevels(writer_, kLanyxFatal, max_level_);
    const int file = AddFile(settings.ValueOr<std::string>("LogFile", DEFFILENAME));
    if (int size = 0; settings.GetValue("LogSize", size)) {
      LanyxSetFileRotation(writer_, file, size, std::max(settings.ValueOr("LogCount", 1), 1));
    }
    LanyxWritez(writer_, kLanyxInformation, MSG_SEPARATOR);
    open_ = true;
    return file;
  }

  int AddFile(std::string_view name) {
    const std::string path = LogPath(kwrt::RemoveQuotes(name));
    if (const int file = LanyxAddTarget(writer_, kLanyxFile, path); file >= 0) return file;

    const std::string last_part = kwrt::CFileString(path).GetFileName();
    const std::string fallback = LogPath(last_part.empty() ? DEFFILENAME : last_part);
    const int file = LanyxAddTarget(writer_, kLanyxFile, fallback);
    if (file < 0) LanyxWrite(writer_, kLanyxFatal, MSG_OPENFAIL, fallback.c_str());
    return file;
  }

  std::mutex mutex_;
  LanyxState writer_;
  // Read without the mutex, so that a line which is not wanted costs next to nothing.
  std::atomic<bool> open_ = false;
  std::atomic<LanyxLevel> max_level_ = kLanyxInformation;
};

AgentLog& Log() { return kwrt::Immortal<AgentLog>(); }

}  // namespace

std::string LogPath(std::string_view name) {
  return kwrt::CFileString(master->GetRootDir()).Append("../log").Append(name).Text();
}

}  // namespace velmora

void KWLog(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  KWLogv(level, format, args);
  va_end(args);
}

void KWLogv(int level, const char* format, va_list args) {
  velmora::Log().Write(velmora::WriterLevel(level), format, args);
}

void KWError(int level, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  KWLogv(level, kwrt::Narrow(format).c_str(), args);
  va_end(args);
}

int KWLogInit() { return velmora::Log().Open(); }

void KWLogClose() { velmora::Log().Close(); }
