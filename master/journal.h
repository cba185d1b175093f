// The journal: scripts that are rewritten at an interval, so that a crash loses little.
#pragma once

namespace velmora {

/// Writes the journal at once and then every `interval` seconds, on a thread of its own.
void StartJournal(int interval);
/// Waits for a save in progress, so the MIB lock must not be held.
void StopJournal();

/// Replays the journal of a run that did not end cleanly. False when there is none.
bool RecoverJournal();
void DeleteJournal();

}  // namespace velmora
