// Writing the agent's configuration and its modules' state as console scripts.
#pragma once

#include <array>
#include <string>

#include "master/own_files.h"

namespace velmora {

struct ScriptResult {
  bool written = false;
  /// The message that was logged, which names the file that could not be written: the script, or a
  /// file saved along with a script that was written, or the script that a save of both could not
  /// write and this one's save was given up with. Empty for a read-only script, which is no
  /// failure.
  std::string failure;
};

/// One script of a save and the name that it goes under. An empty name is left out.
struct ScriptName {
  Script script;
  std::string name;
};

/// The scripts of one state of the agent, put in place as one step (kwrt::ReplaceFiles) with the
/// previous content of each as NAME.bak: a crash or a failure at any instant leaves all of them
/// old or all of them new, the backups included. A read-only script is left as it is and the other
/// is still saved. Neither is saved when a name is refused or both lead to one file. A name that
/// leads to another of the agent's files (OtherPurposeOf()) is refused. Takes the MIB lock.
std::array<ScriptResult, 2> SaveScripts(const std::array<ScriptName, 2>& scripts);
/// The configuration script and the state script under these names.
std::array<ScriptResult, 2> SaveScripts(const std::string& config_name,
                                        const std::string& state_name);
/// One script alone, as SaveScripts() saves two.
ScriptResult WriteScript(Script script, const std::string& name);

}  // namespace velmora
