// Writing the agent's configuration and its modules' state as console scripts.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "master/own_files.h"

namespace velmora {

struct ScriptResult {
  bool written = false;
  /// The message that was logged, which names the file that could not be written: the script, or a
  /// file saved along with a script that was written. Empty for a read-only script, which is no
  /// failure.
  std::string failure;
};

/// The name always leads to a whole script: the old one until the new one is safely on disk. The
/// old one then becomes the backup. A name that leads to another of the agent's files
/// (OtherPurposeOf()) is refused. Takes the MIB lock.
ScriptResult WriteScript(Script script, const std::string& name);

/// Both scripts from one state of the agent, or neither when a name is refused or both lead to one
/// file. An empty name is left out. Takes the MIB lock.
std::array<ScriptResult, 2> SaveScripts(const std::string& config_name,
                                        const std::string& state_name);

/// A script written in full beside its name, as NAME.tmp, for a caller that puts scripts in place
/// together. Needs the MIB lock. The temporary goes with the object unless Place() put it in place.
/// Every failure is logged and named in Result(); a refused or read-only name is left alone.
class ScriptDraft {
 public:
  /// `first_line`, which ends with a line end, goes before the script's own lines.
  ScriptDraft(Script script, std::string name, std::string_view first_line = {});
  ~ScriptDraft();
  ScriptDraft(const ScriptDraft&) = delete;
  ScriptDraft& operator=(const ScriptDraft&) = delete;

  /// Whether the temporary holds the whole script.
  bool Drafted() const { return drafted_; }
  const ScriptResult& Result() const { return result_; }
  /// Makes the script now under the name its backup as well; with no script there, no backup
  /// remains.
  bool KeepBackup();
  /// Puts the temporary in the place of the script now under the name, which goes.
  bool Place();
  /// Puts the temporary in place, and makes the script that was there the backup once it has.
  bool Replace();
  /// Leaves the temporary where it is, should it not be put in place.
  void LeaveTemporary() { owns_temporary_ = false; }

 private:
  bool Done(bool placed);
  void Fail();

  const Script script_;
  const std::string name_;
  const std::string path_;
  bool owns_temporary_ = false;
  bool drafted_ = false;
  ScriptResult result_;
};

}  // namespace velmora
