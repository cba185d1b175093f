#pragma once

#include <atomic>

#include "platform/runtime/sync.h"

namespace velmora {

class CMasterAgent;

enum class CycleEnd { kNone, kColdBoot, kWarmBoot, kTerminate };

/// Builds the agent up, lets it serve until it is asked to stop, and takes it down again.
///
/// A cycle acts on the last request made before its wait ends, except that no restart takes the
/// place of a request to terminate. A request that comes later ends the next cycle and leaves this
/// one alone, which has already saved the scripts that its own kind of restart replays.
class BootLoop {
 public:
  explicit BootLoop(CMasterAgent& agent) : agent_(agent) {}

  void Run(void (*callback)());

  // Safe on any thread.

  void Request(CycleEnd end);
  /// Whether Run has ended, which takes down the command registry.
  bool HasRun() const { return ran_; }
  bool IsBooted() const { return booted_; }
  bool IsShuttingDown() const { return shutting_down_; }

 private:
  void Announce();
  /// `previous` ended the cycle before, and is kNone for the first. Returns kNone when there is no
  /// engine to run.
  CycleEnd RunCycle(CycleEnd previous);
  bool Build(CycleEnd previous);
  void ReplayScripts(bool warm);
  void Start(bool warm);
  CycleEnd AwaitRequest();
  /// Returns the end that is really to follow.
  CycleEnd Stop(CycleEnd end);
  bool ShouldSaveState() const;
  void Dismantle(bool built);

  CMasterAgent& agent_;
  int journal_interval_ = 0;
  /// The last cold start found no configuration script, and so did not replay the state.
  bool state_skipped_ = false;
  std::atomic<bool> ran_ = false;
  std::atomic<bool> booted_ = false;
  std::atomic<bool> shutting_down_ = false;
  std::atomic<CycleEnd> request_ = CycleEnd::kNone;
  kwrt::IEvent requested_;
};

}  // namespace velmora
