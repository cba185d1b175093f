#include "platform/lanyx/lanyx.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>

#include <ctime>
#include <mutex>
#include <optional>
#include <vector>

#include <velmora/unix_file.h>

#include "platform/runtime/file.h"
#include "platform/runtime/text.h"

namespace {

constexpr char kDefaultPrefix[] = "%Y-%m-%d %H:%M:%S %L";

constexpr struct {
  const char* name;
  int syslog_priority;
} kLevels[] = {
    {"FATAL", LOG_CRIT}, {"WARN ", LOG_WARNING}, {"INFO ", LOG_INFO}, {"DEBUG", LOG_DEBUG}};

struct LevelRange {
  bool Holds(LanyxLevel level) const { return level >= min && level <= max; }

  LanyxLevel min = kLanyxFatal;
  LanyxLevel max = kLanyxVerbose;
};

std::string ExpandPrefix(std::string pattern, LanyxLevel level) {
  if (pattern.empty()) return pattern;
  if (const size_t at = pattern.find("%L"); at != std::string::npos) {
    pattern.replace(at, 2, kLevels[level].name);
  }
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char prefix[128];
  return std::string(prefix, std::strftime(prefix, sizeof prefix, pattern.c_str(), &local)) + ' ';
}

std::string PrefixLines(std::string_view prefix, std::string_view text) {
  std::string lines;
  do {
    lines.append(prefix).append(kwrt::TakeUntil(text, '\n')).append("\n");
  } while (!text.empty());
  return lines;
}

class LogFile {
 public:
  explicit LogFile(std::string path) : path_(std::move(path)) {}

  bool Open() {
    kwrt::UniqueFd fd(open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC,
                           S_IRUSR | S_IWUSR));
    if (!fd) return false;
    fd_ = std::move(fd);
    return true;
  }

  void SetRotation(int64_t size, int count) {
    rotation_size_ = size;
    rotation_count_ = count;
  }

  void Write(std::string_view lines) {
    if (rotation_size_ > 0 && lseek(fd_.Get(), 0, SEEK_END) >= rotation_size_) Rotate();
    kwrt::WriteAll(fd_.Get(), lines);
  }

 private:
  std::string OldName(int age) const { return path_ + '.' + std::to_string(age); }

  // Until a new file opens, lines go on into the old one under its new name. A device or a link in
  // the file's place is never moved.
  void Rotate() {
    struct stat status {};
    if (lstat(path_.c_str(), &status) == 0) {
      if (!S_ISREG(status.st_mode)) return;
      int age = 1;
      while (age < rotation_count_ && kwrt::CUnixFile::Exists(OldName(age))) ++age;
      for (; age > 1; --age) rename(OldName(age - 1).c_str(), OldName(age).c_str());
      rename(path_.c_str(), OldName(1).c_str());
    }
    Open();
  }

  std::string path_;
  kwrt::UniqueFd fd_;
  int64_t rotation_size_ = 0;
  int rotation_count_ = 1;
};

struct Target {
  std::optional<LogFile> file;  // none for syslog
  std::string identity;
  std::optional<LevelRange> levels;
  std::optional<std::string> prefix;
};

}  // namespace

struct LanyxState::Writer {
  template <typename Change>
  void ChangeTarget(int id, Change change) {
    const std::lock_guard lock(mutex);
    if (id >= 0 && static_cast<size_t>(id) < targets.size()) change(targets[id]);
  }

  std::mutex mutex;
  std::vector<Target> targets;
  LevelRange levels;
  std::string prefix = kDefaultPrefix;
};

LanyxState::LanyxState() : writer(std::make_unique<Writer>()) {}

LanyxState::~LanyxState() = default;

void LanyxInit(LanyxState& state) {
  LanyxFree(state);
  LanyxSetDefaultLevels(state, kLanyxFatal, kLanyxVerbose);
  LanyxSetDefaultPrefix(state, kDefaultPrefix);
}

void LanyxFree(LanyxState& state) {
  const std::lock_guard lock(state.writer->mutex);
  state.writer->targets.clear();
}

int LanyxAddTarget(LanyxState& state, LanyxTargetKind kind, const std::string& text) {
  Target target;
  if (kind == kLanyxSyslog) {
    target.identity = text;
  } else if (!target.file.emplace(text).Open()) {
    return -1;
  }
  const std::lock_guard lock(state.writer->mutex);
  state.writer->targets.push_back(std::move(target));
  return static_cast<int>(state.writer->targets.size()) - 1;
}

void LanyxSetDefaultLevels(LanyxState& state, LanyxLevel min, LanyxLevel max) {
  const std::lock_guard lock(state.writer->mutex);
  state.writer->levels = {min, max};
}

void LanyxSetDefaultPrefix(LanyxState& state, std::string_view pattern) {
  const std::lock_guard lock(state.writer->mutex);
  state.writer->prefix = pattern;
}

void LanyxSetTargetLevel(LanyxState& state, int id, LanyxLevel min, LanyxLevel max) {
  state.writer->ChangeTarget(id, [&](Target& target) { target.levels = {min, max}; });
}

void LanyxSetTargetPrefix(LanyxState& state, int id, std::string_view pattern) {
  state.writer->ChangeTarget(id, [&](Target& target) { target.prefix = pattern; });
}

void LanyxSetFileRotation(LanyxState& state, int id, int64_t size, int count) {
  state.writer->ChangeTarget(id, [&](Target& target) {
    if (target.file) target.file->SetRotation(size, count);
  });
}

void LanyxWrite(LanyxState& state, LanyxLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LanyxWritev(state, level, format, args);
  va_end(args);
}

void LanyxWritev(LanyxState& state, LanyxLevel level, const char* format, va_list args) {
  LanyxWritez(state, level, kwrt::FormatV(format, args));
}

void LanyxWritez(LanyxState& state, LanyxLevel level, std::string_view text) {
  LanyxState::Writer& writer = *state.writer;
  const std::lock_guard lock(writer.mutex);
  for (Target& target : writer.targets) {
    if (!target.levels.value_or(writer.levels).Holds(level)) continue;
    const std::string lines =
        PrefixLines(ExpandPrefix(target.prefix.value_or(writer.prefix), level), text);
    if (target.file) {
      target.file->Write(lines);
    } else {
      // No openlog: the process's syslog identity and options are the host's.
      syslog(LOG_DAEMON | kLevels[level].syslog_priority, "%s: %s", target.identity.c_str(),
             lines.c_str());
    }
  }
}
