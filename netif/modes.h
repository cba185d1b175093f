// The receive mode and the ip mode: their settings, and the command that changes the first.
#pragma once

#include "console/command_table.h"

namespace velmora {

class CIniFile;

/// Takes both modes from init.cfg. The ip mode works on the directory, which must be built.
void LoadModes(const CIniFile& ini);

/// Writes `NetifIfMode`. False when the file could not be saved.
bool SaveReceiveMode(CIniFile& ini);

Command ReceiveModeCommand();

}  // namespace velmora
