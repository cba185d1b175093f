#include "master/boot_loop.h"

#include <cstdlib>

#include <velmora/console.h>
#include <velmora/log.h>
#include <velmora/master_agent.h>
#include <velmora/unix_file.h>

#include "console/console.h"
#include "foundation/ini_file.h"
#include "foundation/timer_thread.h"
#include "master/boot_traps.h"
#include "master/commands.h"
#include "master/info_record.h"
#include "master/journal.h"
#include "master/scripts.h"
#include "master/subagent_list.h"
#include "netif/lifecycle.h"
#include "platform/snmp/library.h"
#include "snmp/engine.h"

namespace velmora {
namespace {

constexpr char kWarmConfig[] = "warmboot.cfg";
constexpr char kWarmState[] = "warmboot.state";

/// A read-only script counts as saved: the operator wants it replayed as it is.
bool Saved(const ScriptResult& result) { return result.written || result.failure.empty(); }

bool SaveWarmScripts() {
  const auto results =
      SaveScripts({ScriptName{Script::kWarmConfig, kWarmConfig}, {Script::kWarmState, kWarmState}});
  return Saved(results[0]) && Saved(results[1]);
}

}  // namespace

void BootLoop::Run(void (*callback)()) {
  Announce();
  CycleEnd end = CycleEnd::kNone;
  {
    const CommandTable commands(MasterCommands());
    KWLog(KW_LOG_DEBUG, "[MASTER] Ready to enter main loop");
    if (callback != nullptr) callback();
    do {
      end = RunCycle(end);
    } while (end == CycleEnd::kColdBoot || end == CycleEnd::kWarmBoot);
    NetifShutdown();
    DestroyTimerThread();
  }
  CleanupCommandRegistry();
  ran_ = true;

  if (end != CycleEnd::kTerminate && request_ != CycleEnd::kTerminate) {
    KWLog(KW_LOG_WARNING, "Agent terminated without being told to do so. Return code = %d", 0);
  }
  KWLog(KW_LOG_INFO, "Agent terminated - sysUpTime is %lu",
        static_cast<unsigned long>(agent_.GetUpTime()));
  snmp::Shutdown();
}

void BootLoop::Request(CycleEnd end) {
  // The line that an operator types next belongs to the next cycle.
  if (agent_.initialised_) agent_.console_->HoldSessions();
  CycleEnd pending = request_;
  while (pending != CycleEnd::kTerminate && !request_.compare_exchange_weak(pending, end)) {
  }
  requested_.Set();
}

void BootLoop::Announce() {
  KWLog(KW_LOG_DEBUG, "[MASTER] Starting");
  // For the programs that modules start.
  setenv("RIRORIZOZIZIVUDU", agent_.GetConfigDir(), 1);
  setenv("LD_PRELOAD", "", 1);

  const KW_MASTERINFO_T& info = agent_.info_->Get();
  KWLog(KW_LOG_INFO, "Starting %s build %s", info.description, info.build);
  KWLog(KW_LOG_INFO, "Operating System: %s", KWGetOSDescription());
  if (const auto host = LocalHostName()) KWLog(KW_LOG_INFO, "Hostname: %s", host->c_str());
  KWLog(KW_LOG_INFO, "Master agent is build %s (%s)", info.masterBuild, info.buildDate);
}

CycleEnd BootLoop::RunCycle(CycleEnd previous) {
  booted_ = false;
  shutting_down_ = false;
  CycleEnd end = CycleEnd::kNone;
  const bool built = Build(previous);
  if (built) {
    Start(previous == CycleEnd::kWarmBoot);
    end = Stop(AwaitRequest());
  }
  Dismantle(built);
  return end;
}

// Under the MIB lock throughout, so that no timer sees, or saves, a part of the configuration.
bool BootLoop::Build(CycleEnd previous) {
  MibLock lock;
  if (previous == CycleEnd::kNone) {
    if (!agent_.engine_) return false;
    NetifInit();
  } else {
    KWLog(KW_LOG_INFO, "Agent restarting - sysUpTime is %lu",
          static_cast<unsigned long>(agent_.GetUpTime()));
    snmp::Reset();
    if (previous == CycleEnd::kColdBoot) agent_.ReadCfg();
    if (!agent_.BuildEngine()) return false;
  }
  agent_.modules_->Reset();
  NetifOpen(agent_.ini_.get());
  SnmpApiInit();
  journal_interval_ = agent_.ini_->ValueOr("JournalInterval", 0);
  ReplayScripts(previous == CycleEnd::kWarmBoot);
  return true;
}

void BootLoop::ReplayScripts(bool warm) {
  if (journal_interval_ > 0 && RecoverJournal()) {
    KWLog(KW_LOG_INFO, "Recovered journal");
  } else if (warm) {
    agent_.ConfigExecute(kWarmConfig);
    agent_.ConfigExecute(kWarmState);
  } else {
    state_skipped_ = !agent_.ConfigExecute(agent_.config_script_.c_str());
    if (state_skipped_) {
      KWLog(KW_LOG_FATAL, "Cannot open configured agent configuration file");
    } else if (agent_.restore_) {
      agent_.ConfigExecute(agent_.state_script_.c_str());
    }
  }
}

void BootLoop::Start(bool warm) {
  agent_.engine_->Start();
  KWLog(KW_LOG_INFO, "Agent running - %d subagents active", agent_.modules_->Count());
  SendBootTrap(*agent_.engine_, warm);
  booted_ = true;
  if (journal_interval_ > 0) {
    KWLog(KW_LOG_INFO, "Starting journal (committed every %d seconds)", journal_interval_);
    StartJournal(journal_interval_);
  }
  agent_.console_->AdmitSessions();
}

CycleEnd BootLoop::AwaitRequest() {
  CycleEnd end = CycleEnd::kNone;
  while (end == CycleEnd::kNone) {
    requested_.Wait();
    requested_.Reset();
    end = request_.exchange(CycleEnd::kNone);
  }
  shutting_down_ = true;
  MibLock lock;
  agent_.console_->HoldSessions();
  return end;
}

CycleEnd BootLoop::Stop(CycleEnd end) {
  if (end == CycleEnd::kTerminate) {
    KWLog(KW_LOG_DEBUG, "Sending terminate trap");
    SendTerminateTrap(*agent_.engine_);
  }
  KWLog(KW_LOG_DEBUG, "Shutting down SNMP subsystem");
  agent_.engine_->Stop();
  // What an earlier save could not write, the boots counter among it, is not to wait for another
  // change, and a cold restart is about to read init.cfg again.
  if (agent_.ini_->SaveFailed()) agent_.ini_->Save();

  if (journal_interval_ > 0) StopJournal();
  if (end == CycleEnd::kWarmBoot && !SaveWarmScripts()) {
    // What lies under their names is the configuration of some earlier warm restart.
    KWLog(KW_LOG_WARNING, "[MASTER] Cannot save the warm-boot scripts, restarting cold");
    end = CycleEnd::kColdBoot;
  }
  // The journal may hold the only record of the state, which it keeps until the state is saved
  // elsewhere: a crash during the save, or a save that fails, leaves it for the next start.
  bool state_saved = true;
  if (end != CycleEnd::kWarmBoot && ShouldSaveState()) {
    state_saved = Saved(WriteScript(Script::kState, agent_.state_script_));
  }
  if (journal_interval_ > 0 && state_saved) {
    DeleteJournal();
  } else if (journal_interval_ > 0) {
    KWLog(KW_LOG_WARNING, "[MASTER] Keeping the journal, which holds the state that was not saved");
  }
  return end;
}

// An agent that came up empty for want of its configuration has nothing to put in the place of the
// state that it never read.
bool BootLoop::ShouldSaveState() const {
  return agent_.restore_ && !(state_skipped_ && agent_.modules_->Active().empty() &&
                              kwrt::CUnixFile::Exists(agent_.MakeConfigPath(agent_.state_script_)));
}

void BootLoop::Dismantle(bool built) {
  KWLog(KW_LOG_DEBUG, "Shutting down NetIf subsystem");
  NetifTerminate();
  if (built) {
    KWLog(KW_LOG_DEBUG, "Unloading subagents");
    agent_.modules_->UnloadAll();
    NetifClose();
    MibLock lock;
    SnmpApiClose();
  }
  agent_.FreeEngine();
}

}  // namespace velmora
