// Key=value files: init.cfg, the user file, and the files that their keys redirect to.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/enum.h"

namespace velmora {

/// A key=value file held in memory. Names are relative to the configuration directory. Setters
/// change memory only, and a save writes the whole file. Every operation is safe on any thread.
///
/// The key `X__file` says that the value of `X` lives in the file it names. Setting such a key
/// reads the file first, as a read of the line would, so that a save loses nothing that the file
/// held.
///
/// A save keeps each file's lines in the order in which they were read, and changes a value where
/// it was read from, so that whichever file gave a value still gives it; a new value goes to the
/// end of its redirect's file, or of the main file. Before it writes anything it reads what it is
/// about to write back as a read would, and where a value would not come back, it writes that value
/// again at the end of the main file. Where even that would not bring every value back, it writes
/// nothing and says which key and file stand in the way. It writes all its files or none.
///
/// A redirect's file is written only where that loses nothing: it is none of the owner's own files
/// (SetOwnFiles()), every line of it was a setting, a blank or a comment, with no key twice, and it
/// may be written.
/// Otherwise it is left as it is, and each such file is logged once, with the reason, as a warning.
/// A file that someone else has changed since it was last read or written is read again before a
/// save, which keeps what it now holds but for the values that were changed here since.
class CIniFile {
 public:
  /// A file that the owner keeps for a purpose of its own, and which no redirect reads or writes.
  struct OwnFile {
    /// Where a file leads, found once for the many Holds() that ask about it.
    class Place {
     public:
      explicit Place(const std::string& file);
      const std::string& Given() const { return given_; }
      /// With every link followed, found when first asked for.
      const std::string& Real() const;
      /// The device and inode of what it leads to, when that exists.
      const std::optional<std::pair<dev_t, ino_t>>& Id() const { return id_; }

     private:
      std::string given_;
      std::optional<std::pair<dev_t, ino_t>> id_;
      mutable std::optional<std::string> real_;
    };

    /// Whether `file` is this one, however it is spelt or linked, or lies below this directory,
    /// or has a name of this ending.
    bool Holds(const std::string& file) const { return Holds(Place(file)); }
    bool Holds(const Place& file) const;

    std::string path;        // as open() takes it
    std::string what;        // for messages: "the user file"
    bool directory = false;  // every file below the path
    std::string ending;      // with no path: every file whose name, or whose link's, ends so
    mutable std::shared_ptr<const Place> place = nullptr;  // of the path, once asked for
  };
  using Lookup = std::function<std::optional<std::string>(std::string_view key)>;
  /// The owner's files, from its settings as far as they are read. Called without locks held.
  using OwnFiles = std::function<std::vector<OwnFile>(const Lookup& setting)>;

  CIniFile() = default;
  /// Reads the file at once, as Rescan() does.
  explicit CIniFile(std::string_view file);
  virtual ~CIniFile() = default;

  void SetFile(std::string_view file);
  /// Takes effect with the next read, redirect and save.
  void SetOwnFiles(OwnFiles files);
  /// What `file` is kept for, when it is one of the owner's own files.
  std::optional<std::string> OwnFileRole(std::string_view file) const;

  /// Replaces the values by those of the file. With `override` a repeated key takes its last
  /// value; without, it collects all of them. False when the file cannot be read.
  bool Rescan();
  bool Rescan(std::string_view file, bool override);
  /// The same, but on top of the values already there.
  bool Load(std::string_view file, bool override);

  /// Lets integer lookups of `key` take words. `words` must outlive its registration.
  bool RegisterEnum(std::string_view key, const CEnum& words);
  bool DeregisterEnum(std::string_view key, const CEnum& words);

  /// Each is false, and leaves `value` alone, when the key is absent or does not convert.
  bool GetValue(std::string_view key, std::string& value) const;
  bool GetValue(std::string_view key, int& value) const;
  bool GetValue(std::string_view key, int& value, const CEnum& words) const;
  bool GetValue(std::string_view key, unsigned& value) const;
  bool GetValue(std::string_view key, bool& value) const;
  bool GetHexValue(std::string_view key, std::string& octets) const;
  /// Null when absent; otherwise valid until the value changes or the file is read again.
  const char* GetValue(std::string_view key) const;
  /// The first single value whose key sorts after `key`.
  bool GetNextValue(std::string& key, std::string& value) const;

  /// The value of `key`, or `fallback` when it is absent or does not convert.
  template <typename T>
  T ValueOr(std::string_view key, T fallback) const {
    GetValue(key, fallback);
    return fallback;
  }

  /// Appends the key's values. A key with a single value gives that one up.
  bool GetMultipleValues(std::string_view key, std::vector<std::string>& values);
  bool GetMultipleHexValues(std::string_view key, std::vector<std::string>& values);

  /// Each refuses what would read back as other entries: a line end, or "=" in the key. A redirect
  /// to one of the owner's files, or to a file that exists but would not be written back whole, is
  /// refused and logged, and changes nothing.
  bool SetValue(std::string_view key, std::string_view value);
  bool SetValue(std::string_view key, const char* value);
  bool SetValue(std::string_view key, int value);
  bool SetValue(std::string_view key, unsigned value);
  bool SetValue(std::string_view key, bool value);
  bool SetHexValue(std::string_view key, std::string_view octets);
  bool SetMultipleValues(std::string_view key, const std::vector<std::string>& values);
  bool SetMultipleHexValues(std::string_view key, const std::vector<std::string>& values);
  /// Sets a value in force until the file is read again. Saves go on writing the value that the key
  /// had before, or nothing when it had none, until SetValue() sets it for good. Refuses what
  /// SetValue() refuses, and redirects.
  bool SetUnsavedValue(std::string_view key, std::string_view value);

  /// Writes every value, with the files that its redirects name. A save that fails writes nothing
  /// and says why in the log and in LastFailure(); a file that existed but could not be read is
  /// never overwritten. A redirect's file that would lose what it holds (above) is left alone,
  /// which is no failure while its values still read back.
  bool Save();
  bool Save(std::string_view file);
  /// Makes sure that `key` is in the file, by saving all of it.
  bool SaveValue(std::string_view key);
  /// What the last save could not do, as "Failed to write r.cfg (No space left on device)";
  /// empty once a save has succeeded.
  std::string LastFailure() const;
  /// Whether the last save failed, so that the files lack what memory holds.
  bool SaveFailed() const { return !LastFailure().empty(); }

  /// Makes `key` a number that a file read while the object lives never lowers: where a redirect
  /// made now, or an edit by hand taken in before a save, holds a lower one, the value in memory
  /// stays, and the next save writes it where the lower one was read.
  void KeepRising(std::string_view key);

  /// The octets that "0a 1b ff" spells; false for any other text.
  static bool ParseHex(std::string_view text, std::string& octets);
  static constexpr std::string_view kRedirectSuffix = "__file";
  /// Whether `key` is an `X__file`.
  static bool IsRedirect(std::string_view key) { return key.ends_with(kRedirectSuffix); }

 private:
  using Entries = std::vector<std::pair<std::string, std::string>>;
  // A file as it was last read or written.
  struct Source {
    std::string name;                 // as the setting or the caller gave it
    std::optional<std::string> text;  // none: there was no file, or it could not be read
    bool unreadable = false;
    Entries entries;  // in the order of the file
    std::string
        lost;  // what writing it back would lose, as "line 3 is no setting"; empty if nothing
  };
  struct Content {
    std::map<std::string, std::string, std::less<>> values;
    std::multimap<std::string, std::string, std::less<>> multi_values;
    // The path of the file that gave each value, where a save writes it back.
    std::map<std::string, std::string, std::less<>> origins;
    // For each value set by SetUnsavedValue(), what a save writes in its place.
    std::map<std::string, std::optional<std::string>, std::less<>> saved_values;
    // By path: every file that was read, as it was last read or written.
    std::map<std::string, Source, std::less<>> sources;
    // The keys changed here since the files were read, each with the number of its last change.
    std::map<std::string, uint64_t, std::less<>> changed;
  };
  class Reader;
  class Writer;

  bool Read(std::string_view file, bool override, bool keep_values);
  bool Redirect(std::string_view key, std::string_view file);
  // Reads the files again where someone else has changed them, keeping the changes made here.
  void TakeInEdits(const std::vector<OwnFile>& own_files, bool override);
  void Changed(const std::string& key);  // with mutex_ held
  // Puts back each rising value that `read` has lowered. With mutex_ held.
  void KeepRisen(Content& read) const;
  std::vector<OwnFile> OwnFilesOf(const Content& content) const;
  /// Logs each text once in the object's life.
  void Warn(const std::vector<std::string>& warnings) const;

  std::string File() const;
  Content Snapshot() const;

  // Held across file input and output, which lookups therefore never wait for.
  mutable std::mutex file_mutex_;
  mutable std::mutex mutex_;
  std::string file_;
  bool override_ = false;  // as the last Rescan() read the file
  Content content_;
  uint64_t changes_ = 0;
  OwnFiles own_files_;
  mutable std::set<std::string, std::less<>> warned_;
  std::string failure_;
  std::map<std::string, const CEnum*, std::less<>> enums_;
  std::set<std::string, std::less<>> rising_;
  const CEnum booleans_ = {{"true", 1}, {"false", 0}, {"yes", 1}, {"no", 0}, {"on", 1}, {"off", 0}};
};

}  // namespace velmora
