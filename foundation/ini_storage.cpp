// Reading and writing key=value files, with the files that they redirect to.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>

#include <velmora/log.h>
#include <velmora/master_agent.h>

#include "foundation/ini_file.h"
#include "platform/runtime/file.h"
#include "platform/runtime/text.h"

namespace velmora {
namespace {

// One path for one file, however it is spelt.
std::string PathOf(std::string_view name) { return kwrt::RealPath(master->MakeConfigPath(name)); }

const CIniFile::OwnFile* OwnFileAt(const std::string& path,
                                   const std::vector<CIniFile::OwnFile>& own_files) {
  const CIniFile::OwnFile::Place place(path);
  const auto own =
      std::ranges::find_if(own_files, [&place](const auto& file) { return file.Holds(place); });
  return own != own_files.end() ? &*own : nullptr;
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

// A file's text as a reader finds it.
struct FileText {
  std::optional<std::string> text;
  bool unreadable = false;  // it is there, but is no file that can be read
};
using Fetch = std::function<FileText(const std::string& path)>;

FileText FromDisk(const std::string& path) {
  std::optional<std::string> text = kwrt::ReadFile(path);
  const bool unreadable = !text && errno != ENOENT;
  return {std::move(text), unreadable};
}

// Every value of each key, as a read gives them: a single value, or several in file order.
using AllValues = std::map<std::string, std::vector<std::string>, std::less<>>;

std::string Joined(const std::vector<std::string>& values) {
  std::string joined;
  for (const std::string& value : values) joined += (joined.empty() ? "" : "', '") + value;
  return joined;
}

}  // namespace

CIniFile::OwnFile::Place::Place(const std::string& file) : given_(file) {
  struct stat status {};
  if (stat(file.c_str(), &status) == 0) id_.emplace(status.st_dev, status.st_ino);
}

const std::string& CIniFile::OwnFile::Place::Real() const {
  if (!real_) real_ = kwrt::RealPath(given_);
  return *real_;
}

// As kwrt::SameFile(): the same device and inode where both exist, else the same real path, which
// a file that exists and one that does not never share.
bool CIniFile::OwnFile::Holds(const Place& file) const {
  if (!ending.empty()) return file.Given().ends_with(ending) || file.Real().ends_with(ending);
  if (!place) place = std::make_shared<const Place>(path);
  if (directory) return file.Real().starts_with(place->Real() + '/');
  if (file.Id() || place->Id()) return file.Id() == place->Id();
  return file.Real() == place->Real();
}

class CIniFile::Reader {
 public:
  Reader(Content& content, const std::vector<OwnFile>& own_files, std::string_view main,
         Fetch fetch = FromDisk)
      : content_(content), own_files_(own_files), main_(main), fetch_(std::move(fetch)) {}

  /// Leaves the file out of the reads to come.
  void Skip(const std::string& path) { being_read_.insert(path); }
  bool HasBadLines() const { return !bad_lines_.empty(); }
  const std::vector<std::string>& Warnings() const { return warnings_; }

  bool Load(const std::string& name, bool override) {
    if (name.empty()) return false;
    const std::string path = PathOf(name);
    if (being_read_.contains(path)) return true;
    FileText file = fetch_(path);
    Source& source = content_.sources[path] = Source{name, file.text, file.unreadable, {}, {}};
    if (file.unreadable) source.lost = "it cannot be read";
    if (!file.text) return false;

    being_read_.insert(path);
    const std::string outer = std::exchange(reading_, path);
    std::set<std::string, std::less<>> keys;
    int number = 0;
    for (std::string_view rest = *file.text; !rest.empty();) {
      std::string_view line = kwrt::TakeUntil(rest, '\n');
      ++number;
      if (line.find('=') != line.npos) {
        std::string key(kwrt::Trim(kwrt::TakeUntil(line, '=')));
        std::string value(kwrt::Trim(line));
        if (!keys.insert(key).second && source.lost.empty()) {
          source.lost = "it holds " + key + " twice";
        }
        source.entries.emplace_back(key, value);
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

  void Follow(const std::string& key, const std::string& name) {
    if (name.empty()) return;
    const std::string path = PathOf(name);
    if (const OwnFile* own = OwnFileAt(path, own_files_)) {
      warnings_.push_back(OwnFileNamed(key, name, *own));
      return;
    }
    if (!Load(name, true)) return;
    const auto source = content_.sources.find(path);  // none for a file being read
    if (source != content_.sources.end() && !source->second.lost.empty()) {
      warnings_.push_back(NeverWritten(name, source->second.lost, main_));
    }
  }

  Content& content_;
  const std::vector<OwnFile>& own_files_;
  const std::string main_;
  const Fetch fetch_;
  std::set<std::string> being_read_;
  std::string reading_;
  std::vector<std::pair<std::string, std::string>> bad_lines_;
  std::vector<std::string> warnings_;
};

// Composes the text of every file that a save may write, and keeps it only when reading it back
// gives every value in memory.
class CIniFile::Writer {
 public:
  Writer(const Content& content, std::string_view name, const std::string& layout,
         const std::vector<OwnFile>& own_files, bool override)
      : content_(content),
        own_files_(own_files),
        override_(override),
        name_(name),
        path_(PathOf(name)),
        layout_(layout.empty() ? path_ : layout),
        wanted_(Wanted(content)) {}

  /// False, with a warning for each value that would not come back, when no text does.
  bool Compose() {
    if (Unreadable(layout_) || Unreadable(path_)) return Fail(name_, "it cannot be read", 0);
    texts_.clear();
    homes_.clear();
    placed_.clear();
    ChooseHomes();
    for (const auto& [path, source] : content_.sources) {
      if (path != layout_ && Writable(path)) texts_[path] = Compose(path);
    }
    texts_[path_] = Compose(layout_);
    PlaceTheRest();

    std::vector<std::string> astray = ReadBack();
    if (astray.empty()) return true;
    // A line at the end of the main file comes after every redirect, and so is read last.
    for (const std::string& key : astray) {
      if (const auto wanted = wanted_.find(key); wanted != wanted_.end()) {
        for (const std::string& value : wanted->second) texts_[path_].emplace_back(key, value);
      }
    }
    astray = ReadBack();
    for (const std::string& key : astray) warnings_.push_back(WouldNotReadBack(key));
    if (!astray.empty()) failure_ = warnings_.back();
    return astray.empty();
  }

  /// Writes every file whose settings change as one step, all of them or none.
  bool Write() {
    std::vector<std::string> paths;
    for (const auto& [path, entries] : texts_) {
      if (Changes(path)) paths.push_back(path);
    }
    std::vector<std::string> texts(paths.size());
    std::vector<std::pair<std::string, std::string_view>> files(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      texts[i] = Text(texts_[paths[i]]);
      files[i] = {paths[i], texts[i]};
    }
    const std::string record = master->SaveRecordPath();
    if (!kwrt::ReplaceFiles(files, record, replace_failure_)) {
      const int error = replace_failure_.error;
      if (replace_failure_.path == record) {
        return Fail(std::filesystem::path(record).filename(),
                    "where a save of several files records itself", error);
      }
      if (replace_failure_.in_place) {
        return Fail(NameOf(replace_failure_.path),
                    "it could only be written in place, which no save of several files may do",
                    error);
      }
      return Fail(NameOf(replace_failure_.path), {}, error);
    }
    for (const std::string& path : paths) written_.insert(path);
    return true;
  }

  /// After a Write() that failed on a redirect's file that could not be made or written at all:
  /// leaves that file out, as one that may not be written, so that its values go to the main file.
  /// False when the failure was another.
  bool LeaveOutWhatFailed() {
    const std::string& path = replace_failure_.path;
    const int error = replace_failure_.error;
    const bool unmakeable = error == ENOENT || error == ENOTDIR || error == EISDIR ||
                            error == ELOOP || error == ENAMETOOLONG || error == EACCES ||
                            error == EPERM || error == EROFS || error == EINVAL;
    const auto known = may_write_.find(path);
    if (replace_failure_.committed || !unmakeable || path == path_ || path == layout_ ||
        !content_.sources.contains(path) || (known != may_write_.end() && !known->second)) {
      return false;
    }
    may_write_[path] = false;
    const std::string why = kwrt::Format("it cannot be written (%s)", std::strerror(error));
    warnings_.push_back(NeverWritten(content_.sources.at(path).name, why, name_));
    return true;
  }

  /// The files as they are now, after Write(), reading from disk those that it did not write.
  std::map<std::string, Source, std::less<>> Sources() const {
    std::map<std::string, Source, std::less<>> sources = content_.sources;
    for (const auto& [path, source] : back_.sources) {
      if (written_.contains(path)) {
        sources[path] = source;
      } else if (!sources.contains(path)) {
        Source& unwritten = sources[path] = source;
        unwritten.text = FromDisk(path).text;
      }
    }
    return sources;
  }
  const std::map<std::string, std::string, std::less<>>& Origins() const { return back_.origins; }
  const std::vector<std::string>& Warnings() const { return warnings_; }
  const std::string& Failure() const { return failure_; }

 private:
  // What a save must make a read give: values set only for now give way to those they replaced.
  static AllValues Wanted(const Content& content) {
    AllValues all;
    for (const auto& [key, value] : content.values) {
      const auto saved = content.saved_values.find(key);
      if (saved == content.saved_values.end()) {
        all[key].push_back(value);
      } else if (saved->second) {
        all[key].push_back(*saved->second);
      }
    }
    for (const auto& [key, value] : content.multi_values) all[key].push_back(value);
    return all;
  }

  bool Unreadable(const std::string& path) const {
    const auto source = content_.sources.find(path);
    return source != content_.sources.end() && source->second.unreadable;
  }

  bool Writable(const std::string& path) {
    if (path == layout_) return true;
    const auto source = content_.sources.find(path);
    if (source == content_.sources.end() || !source->second.lost.empty() ||
        OwnFileAt(path, own_files_) != nullptr) {
      return false;
    }
    if (const auto known = may_write_.find(path); known != may_write_.end()) return known->second;
    if (!source->second.text) return true;  // to be made
    const auto [known, added] = may_write_.try_emplace(path, false);
    if (added) {
      const kwrt::UniqueFd probe(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
      known->second = static_cast<bool>(probe);
      if (!probe) {
        warnings_.push_back(NeverWritten(source->second.name, "it may not be written", name_));
      }
    }
    return known->second;
  }

  // The file whose line gave the value.
  static std::string Origin(const std::string& key, const Content& content) {
    const auto origin = content.origins.find(key);
    return origin != content.origins.end() ? origin->second : std::string();
  }

  // X__file says where X lives, where that file can be written.
  void ChooseHomes() {
    for (const auto& [key, values] : wanted_) {
      if (!IsRedirect(key) || values.size() != 1 || values[0].empty()) continue;
      const std::string path = PathOf(values[0]);
      if (path != layout_ && path != path_ && Writable(path)) {
        homes_[std::string(Redirected(key))] = path;
      }
    }
  }

  // The file's lines as they were read, each value that it gave changed to the one in memory. A
  // line that another file overrides stays as it is, since it is read all the same.
  Entries Compose(const std::string& path) {
    Entries out;
    const auto source = content_.sources.find(path);
    if (source == content_.sources.end()) return out;
    const Entries& in = source->second.entries;
    // The line that gave the value: the last one of its key with override, else the first.
    std::map<std::string, size_t, std::less<>> giving;
    for (size_t i = 0; i < in.size(); ++i) {
      if (override_ || !giving.contains(in[i].first)) giving[in[i].first] = i;
    }
    for (size_t i = 0; i < in.size(); ++i) {
      const auto& [key, value] = in[i];
      const auto wanted = wanted_.find(key);
      if (wanted == wanted_.end()) continue;  // gone from memory
      const bool gives = Origin(key, content_) == path && giving[key] == i;
      if (!gives) {
        // Without override every line counts, so the values in memory stand for all of them.
        if (override_ && wanted->second.size() == 1) out.emplace_back(key, value);
        continue;
      }
      if (const auto home = homes_.find(key); home != homes_.end() && home->second != path) {
        continue;
      }
      for (const std::string& each : wanted->second) out.emplace_back(key, each);
      placed_.insert(key);
    }
    return out;
  }

  // A value that no line gave goes to the end of its redirect's file, or of the main file. One that
  // a file gave which is not written stays there.
  void PlaceTheRest() {
    for (const auto& [key, values] : wanted_) {
      if (placed_.contains(key)) continue;
      const std::string origin = Origin(key, content_);
      if (!origin.empty() && content_.sources.contains(origin) && !Writable(origin)) continue;
      const auto home = homes_.find(key);
      Entries& file = texts_[home != homes_.end() ? home->second : path_];
      for (const std::string& value : values) file.emplace_back(key, value);
    }
  }

  // Reads the texts as a start would read them from disk. Returns the keys whose values differ.
  std::vector<std::string> ReadBack() {
    back_ = Content();
    Reader reader(back_, own_files_, name_, [this](const std::string& path) {
      const auto text = texts_.find(path);
      return text != texts_.end() ? FileText{Text(text->second)} : FromDisk(path);
    });
    reader.Load(name_, override_);
    const AllValues found = Wanted(back_);
    std::vector<std::string> astray;
    for (const auto& [key, values] : wanted_) {
      const auto read = found.find(key);
      if (read == found.end() || read->second != values) astray.push_back(key);
    }
    for (const auto& [key, values] : found) {
      if (!wanted_.contains(key)) astray.push_back(key);
    }
    return astray;
  }

  std::string WouldNotReadBack(const std::string& key) const {
    const AllValues found = Wanted(back_);
    const auto read = found.find(key);
    if (read == found.end()) {
      return kwrt::Format("Settings not saved: %s would not be read back from %s", key.c_str(),
                          name_.c_str());
    }
    const auto from = back_.sources.find(Origin(key, back_));
    const std::string file = from != back_.sources.end() ? from->second.name : name_;
    const auto wanted = wanted_.find(key);
    if (wanted == wanted_.end()) {
      return kwrt::Format("Settings not saved: %s, which is gone, would be read back from %s",
                          key.c_str(), file.c_str());
    }
    return kwrt::Format("Settings not saved: %s would be read back from %s as '%s', not '%s'",
                        key.c_str(), file.c_str(), Joined(read->second).c_str(),
                        Joined(wanted->second).c_str());
  }

  // Whether writing the file changes a setting that it holds, or makes it. A file that no redirect
  // names any more is written only to take out what moved elsewhere, so that it holds no stale
  // copy should a redirect name it again.
  bool Changes(const std::string& path) const {
    const auto source = content_.sources.find(path);
    const Entries& entries = texts_.at(path);
    if (!back_.sources.contains(path)) {
      return source != content_.sources.end() && source->second.text &&
             source->second.entries != entries;
    }
    if (source == content_.sources.end() || !source->second.text) {
      // A redirect's file is made even while it has nothing in it.
      return path == path_ || !entries.empty() ||
             std::ranges::any_of(homes_, [&path](const auto& home) { return home.second == path; });
    }
    return source->second.entries != entries;
  }

  std::string NameOf(const std::string& path) const {
    const auto source = back_.sources.find(path);
    return source != back_.sources.end() ? source->second.name : path;
  }

  static std::string Text(const Entries& entries) {
    std::string text;
    for (const auto& [key, value] : entries) {
      text.append(key).append("=").append(value).append("\n");
    }
    return text;
  }

  // `why` goes before the system's error text, where that alone would not say enough.
  bool Fail(const std::string& name, const std::string& why, int error) {
    std::string reason = why;
    if (error != 0) reason += (reason.empty() ? "" : ": ") + std::string(std::strerror(error));
    failure_ = "Failed to write " + name + " (" + reason + ")";
    KWLog(KW_LOG_INFO, "Failed to write configuration to \"%s\"", name.c_str());
    KWLog(KW_LOG_WARNING, "%s: the settings are not saved", failure_.c_str());
    return false;
  }

  const Content& content_;
  const std::vector<OwnFile>& own_files_;
  const bool override_;
  const std::string name_;
  const std::string path_;    // where the main file is written
  const std::string layout_;  // where its lines were read from
  const AllValues wanted_;
  std::map<std::string, std::string, std::less<>> homes_;
  std::map<std::string, bool, std::less<>> may_write_;
  std::set<std::string, std::less<>> placed_;
  std::map<std::string, Entries, std::less<>> texts_;
  kwrt::ReplaceFailure replace_failure_;
  Content back_;
  std::set<std::string> written_;
  std::vector<std::string> warnings_;
  std::string failure_;
};

bool CIniFile::Rescan() { return Rescan(File(), false); }

bool CIniFile::Rescan(std::string_view file, bool override) {
  {
    const std::lock_guard lock(mutex_);
    file_ = file;
    override_ = override;
  }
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
      // The owner spells each the same way for the same settings.
      const auto known = std::ranges::find_if(own_files, [&named](const OwnFile& own) {
        return own.directory == named.directory && own.ending == named.ending &&
               own.path == named.path;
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
  const bool lossy = std::ranges::any_of(
      loaded.sources, [](const auto& source) { return !source.second.lost.empty(); });
  if (reader.HasBadLines() || lossy) {
    KWLog(KW_LOG_INFO, "Cannot redirect %.*s to \"%.*s\", which does not read as settings",
          static_cast<int>(redirected.size()), redirected.data(), static_cast<int>(file.size()),
          file.data());
    return false;
  }

  {
    const std::lock_guard lock(mutex_);
    KeepRisen(loaded);
    // What the file brings is changed here as far as a save is concerned: it is not yet in the
    // files that the main file leads to.
    for (auto& [loaded_key, value] : loaded.values) {
      content_.saved_values.erase(loaded_key);
      content_.origins[loaded_key] = loaded.origins[loaded_key];
      if (content_.multi_values.contains(loaded_key)) {
        content_.multi_values.emplace(loaded_key, std::move(value));
      } else {
        content_.values[loaded_key] = std::move(value);
      }
      Changed(loaded_key);
    }
    for (auto& [read_path, read] : loaded.sources) content_.sources[read_path] = std::move(read);
    content_.values[std::string(key)] = file;
    Changed(std::string(key));
  }
  Warn(reader.Warnings());
  return true;
}

void CIniFile::TakeInEdits(const std::vector<OwnFile>& own_files, bool override) {
  std::vector<std::string> edited;
  for (const auto& [path, source] : Snapshot().sources) {
    const FileText now = FromDisk(path);
    if (now.unreadable != source.unreadable || now.text != source.text) {
      edited.push_back(source.name);
    }
  }
  if (edited.empty()) return;

  const std::string main = File();
  Content fresh;
  Reader reader(fresh, own_files, main);
  reader.Load(main, override);
  {
    const std::lock_guard lock(mutex_);
    for (const auto& [key, when] : content_.changed) {
      fresh.values.erase(key);
      fresh.multi_values.erase(key);
      if (const auto value = content_.values.find(key); value != content_.values.end()) {
        fresh.values[key] = value->second;
      }
      const auto [first, last] = content_.multi_values.equal_range(key);
      for (auto value = first; value != last; ++value) fresh.multi_values.insert(*value);
      // A file that a redirect made here leads to is not yet in what the disk's files lead to.
      const auto origin = content_.origins.find(key);
      if (!fresh.origins.contains(key) && origin != content_.origins.end()) {
        fresh.origins[key] = origin->second;
        const auto source = content_.sources.find(origin->second);
        if (source != content_.sources.end()) fresh.sources.insert(*source);
      }
    }
    // A value set for now stays in force, and a save writes what the files now hold in its place.
    for (const auto& [key, saved] : content_.saved_values) {
      const auto read = fresh.values.find(key);
      std::optional<std::string> replaced =
          read != fresh.values.end() ? std::optional(read->second) : std::optional<std::string>();
      fresh.saved_values[key] = content_.changed.contains(key) ? saved : replaced;
      fresh.values[key] = content_.values[key];
    }
    fresh.changed = std::move(content_.changed);
    KeepRisen(fresh);
    content_ = std::move(fresh);
  }
  reader.LogBadLines();
  Warn(reader.Warnings());
  for (const std::string& name : edited) {
    KWLog(KW_LOG_INFO, "\"%s\" has changed since it was read: the save keeps what it holds now",
          name.c_str());
  }
}

void CIniFile::KeepRising(std::string_view key) {
  const std::lock_guard lock(mutex_);
  rising_.emplace(key);
}

void CIniFile::KeepRisen(Content& read) const {
  for (const std::string& key : rising_) {
    const auto now = content_.values.find(key);
    const auto found = read.values.find(key);
    if (now == content_.values.end() || found == read.values.end()) continue;
    const auto higher = kwrt::LeadingUnsigned(now->second);
    const auto lower = kwrt::LeadingUnsigned(found->second);
    if (higher && (!lower || *lower < *higher)) found->second = now->second;
  }
}

CIniFile::Content CIniFile::Snapshot() const {
  const std::lock_guard lock(mutex_);
  return content_;
}

bool CIniFile::Save() { return Save(File()); }

bool CIniFile::Save(std::string_view file) {
  const std::lock_guard file_lock(file_mutex_);
  std::string main;
  bool override = false;
  {
    const std::lock_guard lock(mutex_);
    main = file_;
    override = override_;
  }
  std::vector<OwnFile> own_files = OwnFilesOf(Snapshot());
  if (file == main) TakeInEdits(own_files, override);
  Content content;
  uint64_t saved_through = 0;
  {
    const std::lock_guard lock(mutex_);
    content = content_;
    saved_through = changes_;
  }
  own_files = OwnFilesOf(content);
  const std::string layout = main.empty() ? std::string() : PathOf(main);
  Writer writer(content, file, layout, own_files, override);
  bool saved = false;
  do {
    saved = writer.Compose() && writer.Write();
  } while (!saved && writer.LeaveOutWhatFailed());
  const bool into_main = saved && (file == main || main.empty());
  auto sources = into_main ? writer.Sources() : decltype(writer.Sources())();
  {
    const std::lock_guard lock(mutex_);
    if (into_main) {
      // Reads and redirects, which change these besides, wait for the file lock.
      content_.sources = std::move(sources);
      content_.origins = writer.Origins();
      std::erase_if(content_.changed, [&](const auto& key) { return key.second <= saved_through; });
    }
    failure_ = saved ? std::string() : writer.Failure();
  }
  Warn(writer.Warnings());
  return saved;
}

bool CIniFile::SaveValue(std::string_view /*key*/) { return Save(); }

std::string CIniFile::LastFailure() const {
  const std::lock_guard lock(mutex_);
  return failure_;
}

}  // namespace velmora
