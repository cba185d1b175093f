// Reading and writing key=value files, with the files that they redirect to.

#include <algorithm>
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

const CIniFile::OwnFile* OwnFileAt(const std::string& path,
                                   const std::vector<CIniFile::OwnFile>& own_files) {
  for (const CIniFile::OwnFile& own : own_files) {
    if (own.directory ? path.starts_with(kwrt::RealPath(own.path) + '/')
                      : kwrt::SameFile(path, own.path)) {
      return &own;
    }
  }
  return nullptr;
}

std::string OwnFileNamed(const std::string& key, const std::string& name,
                         const CIniFile::OwnFile& own) {
  return kwrt::Format("%s names \"%s\", which is %s: it is neither read nor written as settings",
                      key.c_str(), name.c_str(), own.what.c_str());
}

// What a save does instead of writing a redirect's file back.
std::string NeverWritten(const std::string& name, const std::string& why, const std::string& main) {
  return kwrt::Format("\"%s\" is never written, since %s; a change to its settings is saved in %s",
                      name.c_str(), why.c_str(), main.c_str());
}

std::string_view Redirected(std::string_view key) {
  return key.substr(0, key.size() - CIniFile::kRedirectSuffix.size());
}

}  // namespace

class CIniFile::Reader {
 public:
  Reader(Content& content, const std::vector<OwnFile>& own_files, std::string_view main)
      : content_(content), own_files_(own_files), main_(main) {}

  /// Leaves the file out of the reads to come.
  void Skip(const std::string& path) { being_read_.insert(path); }
  bool HasBadLines() const { return !bad_lines_.empty(); }
  const std::vector<std::string>& Warnings() const { return warnings_; }

  bool Load(const std::string& name, bool override) {
    if (name.empty()) return false;
    const std::string path = PathOf(name);
    if (being_read_.contains(path)) return true;
    const std::optional<std::string> text = kwrt::ReadFile(path);
    if (!text) {
      if (errno != ENOENT) {
        content_.unreadable_paths.insert(path);
      } else {
        content_.sources[path] = Source{};
      }
      return false;
    }
    content_.unreadable_paths.erase(path);
    Source& source = content_.sources[path] = Source{text, {}, {}};

    being_read_.insert(path);
    const std::string outer = std::exchange(reading_, path);
    int number = 0;
    for (std::string_view rest = *text; !rest.empty();) {
      std::string_view line = kwrt::TakeUntil(rest, '\n');
      ++number;
      if (line.find('=') != line.npos) {
        const std::string key(kwrt::Trim(kwrt::TakeUntil(line, '=')));
        const std::string value(kwrt::Trim(line));
        if (!source.values.emplace(key, value).second && source.lost.empty()) {
          source.lost = "it holds " + key + " twice";
        }
        Enter(key, value, override);
      } else if (!line.empty() && line.front() != '#' && line.front() != '\r') {
        bad_lines_.emplace_back(name, line);
        if (source.lost.empty()) source.lost = kwrt::Format("line %d holds no setting", number);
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
    if (IsRedirect(key)) Follow(key, value);
    content_.values[key] = value;
    content_.origins[key] = reading_;
    content_.saved_values.erase(key);
  }

  // The line stays where it is, so that a save keeps it, whatever its file turns out to be.
  void Follow(const std::string& key, const std::string& name) {
    if (name.empty()) return;
    const std::string path = PathOf(name);
    if (const OwnFile* own = OwnFileAt(path, own_files_)) {
      warnings_.push_back(OwnFileNamed(key, name, *own));
      return;
    }
    if (!Load(name, true)) return;
    const Source& source = content_.sources[path];
    if (!source.lost.empty()) {
      warnings_.push_back(NeverWritten(name, source.lost, main_));
    }
  }

  Content& content_;
  const std::vector<OwnFile>& own_files_;
  const std::string main_;
  std::set<std::string> being_read_;
  std::string reading_;
  std::vector<std::pair<std::string, std::string>> bad_lines_;
  std::vector<std::string> warnings_;
};

class CIniFile::Writer {
 public:
  Writer(const Content& content, std::string_view name, const std::vector<OwnFile>& own_files)
      : content_(content) {
    const std::string main_path = PathOf(name);
    main_ = {std::string(name), main_path, {}};
    const auto values = SavedValues(content);
    std::map<std::string, Output*> homes;
    for (const auto& [key, target] : values) {
      if (!IsRedirect(key) || target.empty()) continue;
      const std::string path = PathOf(target);
      if (path == main_path) continue;
      if (const OwnFile* own = OwnFileAt(path, own_files)) {
        warnings_.push_back(OwnFileNamed(key, target, *own));
        continue;
      }
      homes[std::string(Redirected(key))] =
          &redirected_.try_emplace(path, Output{target, path, {}}).first->second;
    }
    for (const auto& [key, value] : values) Home(key, homes).entries.emplace_back(key, value);
    KeepWhatWouldBeLost();
    for (const auto& [key, value] : content.multi_values) main_.entries.emplace_back(key, value);
    main_.entries.insert(main_.entries.end(), after_redirects_.begin(), after_redirects_.end());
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
        main_.entries.insert(main_.entries.end(), output.entries.begin(), output.entries.end());
        complete = false;
      }
    }
    if (!Write(main_)) return false;
    for (const Output* output : existing) complete = Write(*output) && complete;
    return complete;
  }

  /// Why files were left as they were.
  const std::vector<std::string>& Warnings() const { return warnings_; }

 private:
  struct Output {
    std::string Text() const {
      std::string text;
      for (const auto& [key, value] : entries) {
        text.append(key).append("=").append(value).append("\n");
      }
      return text;
    }

    std::string name;
    std::string path;
    std::vector<std::pair<std::string, std::string>> entries;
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

  // Why writing the file that `output` would give loses something, or nothing when it does not.
  std::optional<std::string> Loss(const Output& output) const {
    if (content_.unreadable_paths.contains(output.path)) return std::nullopt;  // Write() refuses
    const std::optional<std::string> now = kwrt::ReadFile(output.path);
    if (!now) return std::nullopt;  // nothing there to lose
    const auto source = content_.sources.find(output.path);
    if (source == content_.sources.end() || source->second.text != now) {
      return "it has changed since it was read";
    }
    if (!source->second.lost.empty()) return source->second.lost;
    for (const auto& [key, value] : source->second.values) {
      const auto kept =
          std::ranges::find(output.entries, key, [](const auto& e) { return e.first; });
      if (kept == output.entries.end()) return "its " + key + " is set again by another file";
    }
    return std::nullopt;
  }

  // A file that would lose something is left as it is, and read as before: the values that it holds
  // need not be written, and those that changed go after every redirect, so that they win.
  void KeepWhatWouldBeLost() {
    std::set<std::string> held;
    for (auto output = redirected_.begin(); output != redirected_.end();) {
      const std::optional<std::string> loss = Loss(output->second);
      if (!loss) {
        ++output;
        continue;
      }
      warnings_.push_back(NeverWritten(output->second.name, *loss, main_.name));
      const auto found = content_.sources.find(output->first);
      const Source none;
      const Source& source = found != content_.sources.end() ? found->second : none;
      for (auto& [key, value] : output->second.entries) {
        const auto read = source.values.find(key);
        if (read == source.values.end() || read->second != value) {
          after_redirects_.emplace_back(key, value);
        }
      }
      for (const auto& [key, value] : source.values) held.insert(key);
      output = redirected_.erase(output);
    }
    std::erase_if(main_.entries, [&](const auto& entry) {
      if (!held.contains(entry.first)) return false;
      after_redirects_.push_back(entry);
      return true;
    });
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
    const std::string text = output.Text();
    const bool written =
        !content_.unreadable_paths.contains(output.path) && kwrt::ReplaceFile(output.path, text);
    if (!written) return Fail(output);
    Source& source = content_.sources[output.path] = Source{text, {}, {}};
    source.values.insert(output.entries.begin(), output.entries.end());
    return true;
  }

  static bool Fail(const Output& output) {
    KWLog(KW_LOG_INFO, "Failed to write configuration to \"%s\"", output.name.c_str());
    return false;
  }

  const Content& content_;
  Output main_;
  std::map<std::string, Output> redirected_;
  std::vector<std::pair<std::string, std::string>> after_redirects_;
  std::vector<std::string> warnings_;
};

bool CIniFile::Rescan() { return Rescan(File(), false); }

bool CIniFile::Rescan(std::string_view file, bool override) {
  SetFile(file);
  return Read(file, override, false);
}

bool CIniFile::Load(std::string_view file, bool override) { return Read(file, override, true); }

void CIniFile::SetOwnFiles(OwnFiles files) {
  const std::lock_guard lock(mutex_);
  own_files_ = std::move(files);
}

std::optional<std::string> CIniFile::OwnFileRole(std::string_view file) const {
  const std::vector<OwnFile> own_files = OwnFilesOf(Snapshot());
  const OwnFile* own = OwnFileAt(PathOf(file), own_files);
  return own != nullptr ? std::optional(own->what) : std::nullopt;
}

std::vector<CIniFile::OwnFile> CIniFile::OwnFilesOf(const Content& content) const {
  OwnFiles files;
  {
    const std::lock_guard lock(mutex_);
    files = own_files_;
  }
  if (!files) return {};
  return files([&content](std::string_view key) -> std::optional<std::string> {
    const auto found = content.values.find(key);
    return found != content.values.end() ? std::optional(found->second) : std::nullopt;
  });
}

void CIniFile::Warn(const std::vector<std::string>& warnings) const {
  for (const std::string& warning : warnings) {
    {
      const std::lock_guard lock(mutex_);
      if (!warned_.insert(warning).second) continue;
    }
    KWLog(KW_LOG_WARNING, "%s", warning.c_str());
  }
}

// Which files are the owner's may depend on settings that come after the redirect that names one,
// so the read is repeated until no setting names another. Each round can only add files.
bool CIniFile::Read(std::string_view file, bool override, bool keep_values) {
  constexpr int kMostRounds = 4;
  const std::lock_guard file_lock(file_mutex_);
  const Content before = keep_values ? Snapshot() : Content();
  std::vector<OwnFile> own_files = OwnFilesOf(before);
  for (int round = 1;; ++round) {
    Content content = before;
    Reader reader(content, own_files, file);
    const bool read = reader.Load(std::string(file), override);
    bool more = false;
    for (OwnFile& named : OwnFilesOf(content)) {
      const auto known = std::ranges::find_if(own_files, [&named](const OwnFile& own) {
        return own.directory == named.directory && kwrt::SameFile(own.path, named.path);
      });
      if (known != own_files.end()) continue;
      own_files.push_back(std::move(named));
      more = true;
    }
    if (more && round < kMostRounds) continue;
    {
      const std::lock_guard lock(mutex_);
      content_ = std::move(content);
    }
    reader.LogBadLines();
    Warn(reader.Warnings());
    return read;
  }
}

// A redirect made now reads its file as a read of the line would have done. Files whose values are
// in memory already, the main one and those of other redirects, are not read again: their values
// may have changed since. A file that is read here must be one that the next save can write back
// whole, since that rewrites it.
bool CIniFile::Redirect(std::string_view key, std::string_view file) {
  const std::lock_guard file_lock(file_mutex_);
  const std::string main = File();
  const std::vector<OwnFile> own_files = OwnFilesOf(Snapshot());
  const std::string_view redirected = Redirected(key);
  const std::string path = file.empty() ? std::string() : PathOf(file);
  if (const OwnFile* own = file.empty() ? nullptr : OwnFileAt(path, own_files)) {
    KWLog(KW_LOG_INFO, "Cannot redirect %.*s to \"%.*s\", which is %s",
          static_cast<int>(redirected.size()), redirected.data(), static_cast<int>(file.size()),
          file.data(), own->what.c_str());
    return false;
  }
  std::vector<std::string> known = {main};
  {
    const std::lock_guard lock(mutex_);
    for (const auto& [other, target] : content_.values) {
      if (IsRedirect(other)) known.push_back(target);
    }
  }
  Content loaded;
  Reader reader(loaded, own_files, main);
  for (const std::string& name : known) {
    if (!name.empty()) reader.Skip(PathOf(name));
  }
  reader.Load(std::string(file), true);
  const auto source = loaded.sources.find(path);
  if (reader.HasBadLines() || !loaded.unreadable_paths.empty() ||
      (source != loaded.sources.end() && !source->second.lost.empty())) {
    KWLog(KW_LOG_INFO, "Cannot redirect %.*s to \"%.*s\", which does not read as settings",
          static_cast<int>(redirected.size()), redirected.data(), static_cast<int>(file.size()),
          file.data());
    return false;
  }

  {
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
    for (auto& [read_path, read] : loaded.sources) content_.sources[read_path] = std::move(read);
    content_.values[std::string(key)] = file;
  }
  Warn(reader.Warnings());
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
  Writer writer(content, file, OwnFilesOf(content));
  const bool written = writer.Write();
  {
    // Only reads and redirects change the sources besides, and they wait for the file lock.
    const std::lock_guard lock(mutex_);
    content_.sources = content.sources;
  }
  Warn(writer.Warnings());
  return written;
}

bool CIniFile::SaveValue(std::string_view /*key*/) const { return Save(); }

}  // namespace velmora
