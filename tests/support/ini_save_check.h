// What every save of a settings file must keep: reading the files back gives the values that were
// in memory, no file loses a setting that it held, a kill at any instant of a save leaves files
// that read as all the old values or all the new ones, and no start counts a boot that an earlier
// one saved. A source of choices drives it, so that a test generates cases and a fuzz target hunts
// for one that breaks it.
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

#include <velmora/master_agent.h>

#include "foundation/ini_file.h"
#include "master/own_files.h"
#include "tests/support/agent.h"
#include "tests/support/crash_points.h"
#include "tests/support/faults.h"

namespace velmora::testing {

/// Gives a number below `count`, 0 when the choices have run out.
using Choose = std::function<unsigned(unsigned count)>;

class IniSaveCheck {
 public:
  static constexpr const char* kMain = "init.cfg";
  static constexpr const char* kFiles[] = {"init.cfg", "a.cfg", "b.cfg", "c.cfg"};
  // Names that the agent's own writers make, which hold a user's settings all the same, and which
  // no save may touch.
  static constexpr const char* kWritersNames[] = {"init.cfg.tmp", "a.cfg.bak", ".users.tmp",
                                                  "agent.cfg.bak.tmp"};
  // What a redirect may name besides: the record of a save, and a file in no directory.
  static constexpr const char* kOtherTargets[] = {".commit", "nodir/x.cfg"};
  static constexpr const char* kBoots = "EngineBoots";

  IniSaveCheck(Installation& agent, Choose choose) : agent_(agent), choose_(std::move(choose)) {
    ini_.SetOwnFiles(AgentOwnFiles);
    ini_.KeepRising(kBoots);
  }

  /// Builds a set of files, and twice over starts on them and changes and saves them, with a kill
  /// at every step of every save. Returns what went wrong, or nothing.
  std::string Run() {
    std::filesystem::remove_all(agent_.Path("nodir"));
    unlink(master->SaveRecordPath().c_str());
    for (const char* name : kFiles) {
      unlink(agent_.Path(name).c_str());
      if (name == std::string(kMain)) {
        agent_.Write(name, RandomFile() + "R0__file=a.cfg\n" + RandomFile() +
                               "R1__file=" + kFiles[1 + choose_(3)] + "\n" + RandomFile());
      } else if (choose_(5) != 0) {
        agent_.Write(name, RandomFile());
      }
    }
    for (const char* name : kWritersNames) agent_.Write(name, Key() + "=own\n");
    // A copy, or a second name, of the main file among its redirects.
    if (const unsigned twin = choose_(6); twin == 1) {
      agent_.Write("c.cfg", agent_.Read(kMain));
    } else if (twin == 2) {
      unlink(agent_.Path("c.cfg").c_str());
      if (link(agent_.Path(kMain).c_str(), agent_.Path("c.cfg").c_str()) != 0) return "link";
    }
    std::map<std::string, std::string> own;
    for (const char* name : kWritersNames) own[name] = agent_.Read(name);
    // Every instant of every save, for a share of the cases, since each costs copies of the files.
    watch_kills_ = choose_(2) == 0;

    for (int round = 0; round < 2; ++round) {
      std::string wrong = Start();
      if (wrong.empty()) wrong = SaveOnce();
      if (!wrong.empty()) return "round " + std::to_string(round) + ": " + wrong;
    }
    chmod(agent_.Path("b.cfg").c_str(), 0600);
    for (const auto& [name, text] : own) {
      if (!agent_.Has(name) || agent_.Read(name) != text) return "a save changed " + name;
    }
    return {};
  }

 private:
  using Values = std::map<std::string, std::string>;

  std::string Key() { return "K" + std::to_string(choose_(5)); }

  const char* Target() {
    if (choose_(3) != 0) return kFiles[choose_(4)];
    const unsigned other = choose_(std::size(kWritersNames) + std::size(kOtherTargets));
    return other < std::size(kWritersNames) ? kWritersNames[other]
                                            : kOtherTargets[other - std::size(kWritersNames)];
  }

  // As the agent starts: it reads the files afresh, and counts one boot more than they hold.
  std::string Start() {
    for_now_.clear();
    unknown_.clear();
    edited_ = false;
    if (!ini_.Rescan(kMain, true)) return "the main file could not be read";
    const unsigned boots = ini_.ValueOr(kBoots, 0u);
    if (boots < saved_boots_) {
      return "a start read the boots counter as " + std::to_string(boots) + " after " +
             std::to_string(saved_boots_) + " was saved";
    }
    ini_.SetValue(kBoots, boots + 1);
    return Save(false);
  }

  std::string RandomFile() {
    std::string text;
    for (unsigned lines = choose_(8); lines > 0; --lines) {
      switch (choose_(10)) {
        case 0:
        case 1:
        case 2:
          text += (choose_(3) != 0 ? "R" + std::to_string(choose_(3)) : Key()) +
                  "__file=" + Target() + "\n";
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

  static Values ValuesOf(const CIniFile& ini) {
    Values values;
    for (std::string key, value; ini.GetNextValue(key, value);) values[key] = value;
    return values;
  }

  // What a start would read now.
  static Values Read() {
    CIniFile fresh;
    fresh.SetOwnFiles(AgentOwnFiles);
    fresh.Rescan(kMain, true);
    return ValuesOf(fresh);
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
        ini_.SetValue((choose_(6) == 0 ? std::string(kBoots) : Key()) + "__file", Target());
        break;
      case 1: {
        const std::string key = Key();
        if (!for_now_.contains(key) && !unknown_.contains(key)) for_now_[key] = Value(key);
        ini_.SetUnsavedValue(key, "for-now");
        break;
      }
      case 2:  // by hand, while the agent runs, sometimes with an old boots counter
        agent_.Append(kFiles[choose_(4)],
                      (choose_(4) == 0 ? std::string(kBoots) + "=1"
                                       : "H" + std::to_string(choose_(3)) + "=edit") +
                          "\n");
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
    return Save(true);
  }

  // Saves with a kill at every step, and a disk that may be full or fill at one step.
  std::string Save(bool checked) {
    const bool full = choose_(12) == 0;
    const int failing_step = choose_(6) == 0 ? static_cast<int>(choose_(30)) : -1;
    const std::map<std::string, std::string> before = Texts();
    const Values read_before = Read();
    bool saved = false;
    std::vector<CrashPoints::Tree> points;
    {
      const OrdinaryUser user(agent_.Path(".."));
      const CrashPoints crashes(agent_.Path(), failing_step, watch_kills_);
      if (full) {
        const FullDisk disk(1);
        saved = ini_.Save();
      } else {
        saved = ini_.Save();
      }
      points = crashes.Points();
    }
    if (saved && !ini_.LastFailure().empty()) return "a save succeeded with a failure";
    if (!saved && ini_.LastFailure().empty()) return "a save failed without a word";
    // A failure once the save had committed leaves the rest to the next start, or the next save.
    {
      const OrdinaryUser user(agent_.Path(".."));
      kwrt::FinishReplace(master->SaveRecordPath());
    }
    const Values read_after = Read();
    if (std::string wrong = CheckKills(points, read_before, read_after); !wrong.empty()) {
      return wrong;
    }
    if (!saved && Texts() == before) return {};
    if (saved || read_after != read_before) saved_boots_ = ini_.ValueOr(kBoots, saved_boots_);
    if (!checked) return {};

    std::map<std::string, std::string> wanted = ValuesOf(ini_);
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
    Values read = read_after;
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

  // A kill at any step leaves files that a start, once it has finished what the save recorded,
  // reads as they were or as they are now, with nothing left behind.
  std::string CheckKills(const std::vector<CrashPoints::Tree>& points, const Values& before,
                         const Values& after) const {
    const CrashPoints::Tree now = CrashPoints::Take(agent_.Path());
    std::string wrong;
    for (size_t i = 0; i < points.size() && wrong.empty(); ++i) {
      CrashPoints::Put(agent_.Path(), points[i]);
      kwrt::FinishReplace(master->SaveRecordPath());
      const Values read = Read();
      if (const auto left = Leftovers(CrashPoints::Take(agent_.Path())); !left.empty()) {
        wrong = "a kill before step " + std::to_string(i) + " left " + left.front();
      } else if (read != before && read != after) {
        wrong = "a kill before step " + std::to_string(i) + " mixed old and new values";
      }
    }
    CrashPoints::Put(agent_.Path(), now);
    return wrong;
  }

  Installation& agent_;
  Choose choose_;
  CIniFile ini_;
  unsigned saved_boots_ = 0;  // the highest boots counter that a save has put on disk
  bool watch_kills_ = false;
  // The value that each key had before it was set for now.
  std::map<std::string, std::optional<std::string>> for_now_;
  std::set<std::string> unknown_;  // set for now, in place of what someone else has changed since
  bool edited_ = false;            // by someone else, since the last save
};

}  // namespace velmora::testing
