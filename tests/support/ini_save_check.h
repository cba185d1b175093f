// What every save of a settings file must keep: reading the files back gives the values that were
// in memory, and no file loses a setting that it held. A source of choices drives it, so that a
// test generates cases and a fuzz target hunts for one that breaks it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ini_file.h"
#include "tests/support/agent.h"
#include "tests/support/faults.h"

namespace velmora::testing {

/// Gives a number below `count`, 0 when the choices have run out.
using Choose = std::function<unsigned(unsigned count)>;

class IniSaveCheck {
 public:
  static constexpr const char* kMain = "init.cfg";
  static constexpr const char* kFiles[] = {"init.cfg", "a.cfg", "b.cfg", "c.cfg"};

  IniSaveCheck(Installation& agent, Choose choose) : agent_(agent), choose_(std::move(choose)) {}

  /// Builds a set of files, reads them, changes and saves them twice over. Returns what went wrong,
  /// or nothing.
  std::string Run() {
    for (const char* name : kFiles) {
      unlink(agent_.Path(name).c_str());
      if (name == std::string(kMain)) {
        agent_.Write(name, RandomFile() + "R0__file=a.cfg\n" + RandomFile() +
                               "R1__file=" + kFiles[1 + choose_(3)] + "\n" + RandomFile());
      } else if (choose_(5) != 0) {
        agent_.Write(name, RandomFile());
      }
    }
    // A copy, or a second name, of the main file among its redirects.
    if (const unsigned twin = choose_(6); twin == 1) {
      agent_.Write("c.cfg", agent_.Read(kMain));
    } else if (twin == 2) {
      unlink(agent_.Path("c.cfg").c_str());
      if (link(agent_.Path(kMain).c_str(), agent_.Path("c.cfg").c_str()) != 0) return "link";
    }
    if (!ini_.Rescan(kMain, true)) return "the main file could not be read";

    for (int round = 0; round < 2; ++round) {
      if (std::string wrong = SaveOnce(); !wrong.empty()) {
        return "round " + std::to_string(round) + ": " + wrong;
      }
    }
    chmod(agent_.Path("b.cfg").c_str(), 0600);
    return {};
  }

 private:
  std::string Key() { return "K" + std::to_string(choose_(5)); }

  std::string RandomFile() {
    std::string text;
    for (unsigned lines = choose_(8); lines > 0; --lines) {
      switch (choose_(10)) {
        case 0:
        case 1:
        case 2:
          text += (choose_(3) != 0 ? "R" + std::to_string(choose_(3)) : Key()) +
                  "__file=" + kFiles[choose_(4)] + "\n";
          break;
        case 3:
          if (choose_(3) != 0) break;
          text += choose_(2) ? "garbage\n" : "# a comment\n\n";
          break;
        default:
          text += Key() + "=v" + std::to_string(choose_(100)) + "\n";
      }
    }
    return text;
  }

  static std::map<std::string, std::string> Values(const CIniFile& ini) {
    std::map<std::string, std::string> values;
    for (std::string key, value; ini.GetNextValue(key, value);) values[key] = value;
    return values;
  }

  std::map<std::string, std::string> Texts() const {
    std::map<std::string, std::string> texts;
    for (const char* name : kFiles) {
      if (agent_.Has(name)) texts[name] = agent_.Read(name);
    }
    return texts;
  }

  // The keys that a file's text holds.
  static std::set<std::string> Keys(const std::string& text) {
    std::set<std::string> keys;
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
      end = text.find('\n', start);
      if (end == text.npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      if (line.find('=') != line.npos) keys.insert(line.substr(0, line.find('=')));
    }
    return keys;
  }

  void Change() {
    switch (choose_(8)) {
      case 0:
        ini_.SetValue(Key() + "__file", kFiles[choose_(4)]);
        break;
      case 1: {
        const std::string key = Key();
        if (!for_now_.contains(key) && !unknown_.contains(key)) for_now_[key] = Value(key);
        ini_.SetUnsavedValue(key, "for-now");
        break;
      }
      case 2:  // by hand, while the agent runs
        agent_.Append(kFiles[choose_(4)], "H" + std::to_string(choose_(3)) + "=edit\n");
        edited_ = true;
        break;
      case 3:
        unlink(agent_.Path(kFiles[1 + choose_(3)]).c_str());
        edited_ = true;
        break;
      case 4:
        chmod(agent_.Path("b.cfg").c_str(), 0400);
        break;
      default: {
        const std::string key = choose_(4) != 0 ? Key() : "N" + std::to_string(choose_(3));
        ini_.SetValue(key, "new" + std::to_string(choose_(100)));
        for_now_.erase(key);
      }
    }
  }

  std::optional<std::string> Value(const std::string& key) const {
    const char* value = ini_.GetValue(key);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  }

  std::string SaveOnce() {
    for (unsigned changes = 1 + choose_(4); changes > 0; --changes) Change();
    const bool full = choose_(12) == 0;
    const std::map<std::string, std::string> before = Texts();
    bool saved = false;
    {
      const OrdinaryUser user(agent_.Path(".."));
      if (full) {
        const FullDisk disk(1);
        saved = ini_.Save();
      } else {
        saved = ini_.Save();
      }
    }
    if (!saved) {
      if (Texts() != before) return "a save that failed changed a file";
      if (ini_.LastFailure().empty()) return "a save failed without a word";
      return {};
    }

    std::map<std::string, std::string> wanted = Values(ini_);
    // A redirect made since may have read a value for good over one set for now.
    std::erase_if(for_now_, [this](const auto& key) { return Value(key.first) != "for-now"; });
    std::erase_if(unknown_, [this](const std::string& key) { return Value(key) != "for-now"; });
    // What a value set for now gives way to is what the files hold once someone else changed them.
    if (std::exchange(edited_, false)) {
      for (const auto& [key, value] : for_now_) unknown_.insert(key);
      for_now_.clear();
    }
    for (const auto& [key, value] : for_now_) {
      if (value) {
        wanted[key] = *value;
      } else {
        wanted.erase(key);
      }
    }
    CIniFile again;
    again.Rescan(kMain, true);
    std::map<std::string, std::string> read = Values(again);
    for (const std::string& key : unknown_) {
      wanted.erase(key);
      read.erase(key);
    }
    if (read != wanted) return "the files read back otherwise than memory";

    // A setting leaves a file only for the file that its redirect names.
    const std::map<std::string, std::string> after = Texts();
    for (const auto& [name, text] : before) {
      const auto now = after.find(name);
      if (now == after.end()) return name + " is gone";
      const std::set<std::string> kept = Keys(now->second);
      for (const std::string& key : Keys(text)) {
        const char* home = ini_.GetValue(key + "__file");
        if (kept.contains(key) || !Value(key)) continue;
        if (home == nullptr || !after.contains(home) || !Keys(after.at(home)).contains(key)) {
          return name + " lost " + key;
        }
      }
    }
    return {};
  }

  Installation& agent_;
  Choose choose_;
  CIniFile ini_;
  // The value that each key had before it was set for now.
  std::map<std::string, std::optional<std::string>> for_now_;
  std::set<std::string> unknown_;  // set for now, in place of what someone else has changed since
  bool edited_ = false;            // by someone else, since the last save
};

}  // namespace velmora::testing
