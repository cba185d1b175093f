// The files of the configuration and log directories that hold something other than settings.
#pragma once

#include <vector>

#include "foundation/ini_file.h"

namespace velmora {

/// The agent's files as the settings name them, with the defaults where they do not: no redirect
/// of init.cfg reads or writes any of them.
std::vector<CIniFile::OwnFile> AgentOwnFiles(const CIniFile::Lookup& setting);

}  // namespace velmora
