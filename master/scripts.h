// Writing the agent's configuration and its modules' state as console scripts.
#pragma once

#include <string>

namespace velmora {

struct ScriptResult {
  bool written = false;
  /// The message that was logged; it may concern a file saved along with a script that was written.
  /// Empty for a read-only script, which is no failure.
  std::string failure;
};

/// The name always leads to a whole script: the old one until the new one is safely on disk. The
/// old one then becomes the backup. Both take the MIB lock.
ScriptResult WriteConfigScript(const std::string& name);
ScriptResult WriteStateScript(const std::string& name);

}  // namespace velmora
