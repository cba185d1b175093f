// Key=value files: init.cfg, the user file, and the files that their keys redirect to.
#pragma once

#include <functional>
#include <map>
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
/// held. A save writes every value back to the file that it was read from, while that file is still
/// the target of a redirect; new values go to the main file.
///
/// A redirect's file is written only where that loses nothing: it is none of the owner's own files
/// (SetOwnFiles()), every line of it was a setting, a blank or a comment, no key came twice, and
/// nothing else has written it since. Otherwise it is left as it is: its settings are still read,
/// and a value of it that changes is saved at the end of the main file, which is read after it.
/// Each such file is logged once, with the reason, as a warning.
class CIniFile {
 public:
  /// A file that the owner keeps for a purpose of its own, and which no redirect reads or writes.
  struct OwnFile {
    std::string path;        // as open() takes it
    std::string what;        // for messages: "the user file"
    bool directory = false;  // every file below the path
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

  /// Writes every value. A save that fails leaves the old file whole, and a file that existed but
  /// could not be read is never overwritten. Nor is a redirect's file that would lose what it holds
  /// (above), which is no failure.
  bool Save() const;
  bool Save(std::string_view file) const;
  /// Makes sure that `key` is in the file, by saving all of it.
  bool SaveValue(std::string_view key) const;

  /// The octets that "0a 1b ff" spells; false for any other text.
  static bool ParseHex(std::string_view text, std::string& octets);
  static constexpr std::string_view kRedirectSuffix = "__file";
  /// Whether `key` is an `X__file`.
  static bool IsRedirect(std::string_view key) { return key.ends_with(kRedirectSuffix); }

 private:
  // A file as it was last read or written.
  struct Source {
    std::optional<std::string> text;  // none: there was no file
    std::map<std::string, std::string, std::less<>> values;
    std::string lost;  // what reading it lost, as "line 3 is no setting"; empty when nothing
  };
  struct Content {
    std::map<std::string, std::string, std::less<>> values;
    std::multimap<std::string, std::string, std::less<>> multi_values;
    std::set<std::string> unreadable_paths;
    // The path of the file that each single value was read from, which a save writes it back to.
    std::map<std::string, std::string, std::less<>> origins;
    // For each value set by SetUnsavedValue(), what a save writes in its place.
    std::map<std::string, std::optional<std::string>, std::less<>> saved_values;
    // By path. A save, which changes no setting, records here what it wrote.
    mutable std::map<std::string, Source, std::less<>> sources;
  };
  class Reader;
  class Writer;

  bool Read(std::string_view file, bool override, bool keep_values);
  bool Redirect(std::string_view key, std::string_view file);
  std::vector<OwnFile> OwnFilesOf(const Content& content) const;
  /// Logs each text once in the object's life.
  void Warn(const std::vector<std::string>& warnings) const;

  std::string File() const;
  Content Snapshot() const;

  // Held across file input and output, which lookups therefore never wait for.
  mutable std::mutex file_mutex_;
  mutable std::mutex mutex_;
  std::string file_;
  Content content_;
  OwnFiles own_files_;
  mutable std::set<std::string, std::less<>> warned_;
  std::map<std::string, const CEnum*, std::less<>> enums_;
  const CEnum booleans_ = {{"true", 1}, {"false", 0}, {"yes", 1}, {"no", 0}, {"on", 1}, {"off", 0}};
};

}  // namespace velmora
