// The files of the configuration and log directories that hold something other than settings.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/ini_file.h"

namespace velmora {

/// The scripts that the agent writes. Each may replace itself, but no other file of the agent's.
enum class Script { kConfig, kState, kWarmConfig, kWarmState, kJournalConfig, kJournalState };

/// The agent's files as the settings name them, with the defaults where they do not: no redirect
/// of init.cfg reads or writes any of them.
std::vector<CIniFile::OwnFile> AgentOwnFiles(const CIniFile::Lookup& setting);

/// What the file `name` is kept for, when `script` written under that name would replace a file of
/// another purpose: one of AgentOwnFiles(), init.cfg, or a file of settings that it redirects to.
/// Takes the current settings.
std::optional<std::string> OtherPurposeOf(const std::string& name, Script script);

/// The same for the backup that a save of `script` keeps as `name`: what is named as a backup or a
/// temporary by its ending alone is no other purpose there.
std::optional<std::string> OtherPurposeOfBackup(const std::string& name, Script script);

}  // namespace velmora
