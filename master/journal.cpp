#include "master/journal.h"

#include <cstdint>
#include <memory>

#include <velmora/log.h>
#include <velmora/master_agent.h>

#include "master/scripts.h"
#include "platform/runtime/immortal.h"
#include "platform/runtime/job.h"

namespace velmora {
namespace {

constexpr char JOURNAL_CFG_FILE[] = "journal.cfg";
constexpr char JOURNAL_STATE_FILE[] = "journal.state";

// Both are saved as one step, so a crash at any instant leaves the two of one save.
void SaveJournal() {
  SaveScripts({ScriptName{Script::kJournalConfig, JOURNAL_CFG_FILE},
               {Script::kJournalState, JOURNAL_STATE_FILE}});
}

class JournalJob : public dorv::Job {
 public:
  explicit JournalJob(int seconds) : interval_(int64_t{seconds} * 1000) {}

  bool Start() { return thread_.Assign(this); }

  void Run() override {
    do {
      SaveJournal();
    } while (!stop_.Wait(interval_));
  }

  void Stop() {
    stop_.Set();
    thread_.Join();
  }

 private:
  const int64_t interval_;
  dorv::Condition stop_;
  dorv::Thread thread_;
};

std::unique_ptr<JournalJob>& RunningJob() { return kwrt::Immortal<std::unique_ptr<JournalJob>>(); }

// A replayed file is the only record of the state until the first save has replaced it, and a crash
// may come before that. So it stays, unless no save could replace it.
bool Replay(const char* name) {
  if (!master->ConfigExecute(name)) return false;
  if (master->ConfigIsReadOnly(name)) master->DeleteConfigFile(name);
  return true;
}

}  // namespace

void StartJournal(int interval) {
  RunningJob() = std::make_unique<JournalJob>(interval);
  if (!RunningJob()->Start()) KWLog(KW_LOG_WARNING, "[MASTER] Cannot start the journal thread");
}

void StopJournal() {
  RunningJob()->Stop();
  RunningJob().reset();
}

bool RecoverJournal() {
  if (!Replay(JOURNAL_CFG_FILE)) return false;
  Replay(JOURNAL_STATE_FILE);
  return true;
}

void DeleteJournal() {
  master->DeleteConfigFile(JOURNAL_CFG_FILE);
  master->DeleteConfigFile(JOURNAL_STATE_FILE);
}

}  // namespace velmora
