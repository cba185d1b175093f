// Reading and writing key=value files, with the files that they redirect to.

#include <cerrno>
#include <utility>

#include <velmora/log.h>
#include <velmora/master_agent.h>
#include <velmora/unix_file.h>

#include "foundation/ini_file.h"
#include "platform/runtime/file.h"
#include "platform/runtime/text.h"

namespace velmora {
namespace {

// One path for one file, however it is spelt.
std::string PathOf(std::string_view name) { return kwrt::RealPath(master->MakeConfigPath(name)); }

}  // namespace

class CIniFile::Reader {
 public:
  explicit Reader(Content& content) : content_(content) {}

  /// Leaves the file out of the reads to come.
  void Skip(const std::string& path) { being_read_.insert(path); }
  bool HasBadLines() const { return !bad_lines_.empty(); }

  bool Load(const std::string& name, bool override) {
    if (name.empty()) return false;
    const std::string path = PathOf(name);
    if (being_read_.contains(path)) return true;
    const std::optional<std::string> text = kwrt::ReadFile(path);
    if (!text) {
      if (errno != ENOENT) content_.unreadable_paths.insert(path);
      return false;
    }
    content_.unreadable_paths.erase(path);

    being_read_.insert(path);
    const std::string outer = std::exchange(reading_, path);
    for (std::string_view rest = *text; !rest.empty();) {
      std::string_view line = kwrt::TakeUntil(rest, '\n');
      if (line.find('=') != line.npos) {
        const std::string key(kwrt::Trim(kwrt::TakeUntil(line, '=')));
        Enter(key, std::string(kwrt::Trim(line)), override);
      } else if (!line.empty() && line.front() != '#' && line.front() != '\r') {
        bad_lines_.emplace_back(name, line);
      }
    }
    reading_ = outer;
    being_read_.erase(path);
    return true;
  }

  // Not done while reading: the first line logged opens the log, with the settings being read.
  void LogBadLines() const {
    for (const auto& [name, line] : bad_lines_) {
      KWLog(KW_LOG_INFO, "Bad line in %s - '%s'", name.c_str(), line.c_str());
    }
  }

 private:
  void Enter(const std::string& key, const std::string& value, bool override) {
    if (!override && content_.values.contains(key) && !content_.multi_values.contains(key)) {
      content_.multi_values.insert(content_.values.extract(key));
    }
    if (content_.multi_values.contains(key)) {
      content_.multi_values.emplace(key, value);
      return;
    }
    if (IsRedirect(key)) Load(value, true);
    content_.values[key] = value;
    content_.origins[key] = reading_;
    content_.saved_values.erase(key);
  }

  Content& content_;
  std::set<std::string> being_read_;
  std::string reading_;
  std::vector<std::pair<std::string, std::string>> bad_lines_;
};

class CIniFile::Writer {
 public:
  Writer(const Content& content, std::string_view name) : content_(content) {
    const std::string main_path = PathOf(name);
    main_ = {std::string(name), main_path, ""};
    const auto values = SavedValues(content);
    std::map<std::string, Output*> homes;
    for (const auto& [key, target] : values) {
      if (!IsRedirect(key) || target.empty()) continue;
      const std::string path = PathOf(target);
      if (path == main_path) continue;
      homes[key.substr(0, key.size() - kRedirectSuffix.size())] =
          &redirected_.try_emplace(path, Output{target, path, ""}).first->second;
    }
    for (const auto& [key, value] : values) Home(key, homes).Add(key, value);
    for (const auto& [key, value] : content.multi_values) main_.Add(key, value);
  }

  // A value reaches its new file before it leaves the old one. So a redirect file that is yet to be
  // made comes first, and one that exists comes last. One that could not be read is never written,
  // and its values stay in the main file.
  bool Write() {
    if (main_.name.empty() || content_.unreadable_paths.contains(main_.path)) return Fail(main_);
    bool complete = true;
    std::vector<const Output*> existing;
    for (const auto& [path, output] : redirected_) {
      if (!content_.unreadable_paths.contains(path) && kwrt::CUnixFile::Exists(path)) {
        existing.push_back(&output);
      } else if (!Write(output)) {
        main_.text += output.text;
        complete = false;
      }
    }
    if (!Write(main_)) return false;
    for (const Output* output : existing) complete = Write(*output) && complete;
    return complete;
  }

 private:
  struct Output {
    void Add(const std::string& key, const std::string& value) {
      text.append(key).append("=").append(value).append("\n");
    }

    std::string name;
    std::string path;
    std::string text;
  };

  // A redirected value goes to its redirect's file, and any other to the file that it came from,
  // while that is a redirect's file still: a file holds what it held, however it came to be read.
  Output& Home(const std::string& key, std::map<std::string, Output*>& homes) {
    if (const auto home = homes.find(key); home != homes.end()) return *home->second;
    const auto origin = content_.origins.find(key);
    if (origin == content_.origins.end()) return main_;
    const auto file = redirected_.find(origin->second);
    return file != redirected_.end() ? file->second : main_;
  }

  // A value set only for now gives way to the one that it replaced.
  static std::map<std::string, std::string> SavedValues(const Content& content) {
    std::map<std::string, std::string> values(content.values.begin(), content.values.end());
    for (const auto& [key, saved] : content.saved_values) {
      const auto value = values.find(key);
      if (value == values.end()) continue;
      if (saved) {
        value->second = *saved;
      } else {
        values.erase(value);
      }
    }
    return values;
  }

  bool Write(const Output& output) const {
    const bool written = !content_.unreadable_paths.contains(output.path) &&
                         kwrt::ReplaceFile(output.path, output.text);
    return written || Fail(output);
  }

  static bool Fail(const Output& output) {
    KWLog(KW_LOG_INFO, "Failed to write configuration to \"%s\"", output.name.c_str());
    return false;
  }

  const Content& content_;
  Output main_;
  std::map<std::string, Output> redirected_;
};

bool CIniFile::Rescan() { return Rescan(File(), false); }

bool CIniFile::Rescan(std::string_view file, bool override) {
  SetFile(file);
  return Read(file, override, false);
}

bool CIniFile::Load(std::string_view file, bool override) { return Read(file, override, true); }

bool CIniFile::Read(std::string_view file, bool override, bool keep_values) {
  const std::lock_guard file_lock(file_mutex_);
  Content content = keep_values ? Snapshot() : Content();
  Reader reader(content);
  const bool read = reader.Load(std::string(file), override);
  {
    const std::lock_guard lock(mutex_);
    content_ = std::move(content);
  }
  reader.LogBadLines();
  return read;
}

// A redirect made now reads its file as a read of the line would have done. Files whose values are
// in memory already, the main one and those of other redirects, are not read again: their values
// may have changed since. A file that is read here must hold settings and nothing else, since the
// next save rewrites it.
bool CIniFile::Redirect(std::string_view key, std::string_view file) {
  const std::lock_guard file_lock(file_mutex_);
  std::vector<std::string> known = {File()};
  {
    const std::lock_guard lock(mutex_);
    for (const auto& [other, target] : content_.values) {
      if (IsRedirect(other)) known.push_back(target);
    }
  }
  Content loaded;
  Reader reader(loaded);
  for (const std::string& name : known) {
    if (!name.empty()) reader.Skip(PathOf(name));
  }
  reader.Load(std::string(file), true);
  if (reader.HasBadLines() || !loaded.unreadable_paths.empty()) {
    const std::string_view redirected = key.substr(0, key.size() - kRedirectSuffix.size());
    KWLog(KW_LOG_INFO, "Cannot redirect %.*s to \"%.*s\", which does not read as settings",
          static_cast<int>(redirected.size()), redirected.data(), static_cast<int>(file.size()),
          file.data());
    return false;
  }

  const std::lock_guard lock(mutex_);
  for (auto& [loaded_key, value] : loaded.values) {
    content_.saved_values.erase(loaded_key);
    content_.origins[loaded_key] = loaded.origins[loaded_key];
    if (content_.multi_values.contains(loaded_key)) {
      content_.multi_values.emplace(loaded_key, std::move(value));
    } else {
      content_.values[loaded_key] = std::move(value);
    }
  }
  content_.values[std::string(key)] = file;
  return true;
}

CIniFile::Content CIniFile::Snapshot() const {
  const std::lock_guard lock(mutex_);
  return content_;
}

bool CIniFile::Save() const { return Save(File()); }

bool CIniFile::Save(std::string_view file) const {
  const std::lock_guard file_lock(file_mutex_);
  const Content content = Snapshot();
  return Writer(content, file).Write();
}

bool CIniFile::SaveValue(std::string_view /*key*/) const { return Save(); }

}  // namespace velmora
