#include "master/journal.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include <velmora/log.h>
#include <velmora/master_agent.h>

#include "master/scripts.h"
#include "platform/runtime/file.h"
#include "platform/runtime/immortal.h"
#include "platform/runtime/job.h"
#include "platform/runtime/text.h"

namespace velmora {
namespace {

constexpr char JOURNAL_CFG_FILE[] = "journal.cfg";
constexpr char JOURNAL_STATE_FILE[] = "journal.state";
constexpr char kStateDraft[] = "journal.state.tmp";

// Both scripts of a save begin with the same line, which no other save writes. A save writes both
// in full beside their names, puts the configuration in place and then the state. So where
// journal.state does not match journal.cfg, the state that does lies whole in its temporary.
constexpr char kGenerationMark[] = "# journal ";

std::string NewGeneration() {
  std::random_device random;
  const uint64_t token = uint64_t{random()} << 32 | random();
  return kwrt::Format("%s%016llx\n", kGenerationMark, static_cast<unsigned long long>(token));
}

/// The line that marks the file's save; empty for a file without one, and nothing for a file that
/// cannot be read.
std::optional<std::string> GenerationOf(const char* name) {
  const kwrt::UniqueFile file(master->OpenConfigFile(name, "r"));
  if (!file) return std::nullopt;
  char line[64];
  if (std::fgets(line, sizeof line, file.get()) == nullptr) return std::string();
  const std::string_view first(line);
  return std::string(first.starts_with(kGenerationMark) ? first : std::string_view());
}

/// Puts the state that was saved with journal.cfg under journal.state. False when there is none.
bool PairUp() {
  const std::optional<std::string> config = GenerationOf(JOURNAL_CFG_FILE);
  const std::optional<std::string> state = GenerationOf(JOURNAL_STATE_FILE);
  if (!config || state == config) return true;
  const std::string path = master->MakeConfigPath(JOURNAL_STATE_FILE);
  if (!config->empty() && GenerationOf(kStateDraft) == config &&
      std::rename(master->MakeConfigPath(kStateDraft).c_str(), path.c_str()) == 0) {
    kwrt::SyncDirectoryOf(path);
    return true;
  }
  return !state;  // without one, the configuration is replayed alone, as it always was
}

void SaveJournal() {
  MibLock lock;
  PairUp();
  const std::string generation = NewGeneration();
  ScriptDraft state(Script::kJournalState, JOURNAL_STATE_FILE, generation);
  if (!state.Drafted()) return;
  ScriptDraft config(Script::kJournalConfig, JOURNAL_CFG_FILE, generation);
  if (!config.Drafted() || !state.KeepBackup() || !config.KeepBackup() || !config.Place()) return;
  // Now the only state that goes with the configuration in place.
  state.LeaveTemporary();
  state.Place();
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
  const bool paired = PairUp();
  if (!Replay(JOURNAL_CFG_FILE)) return false;
  if (paired) {
    Replay(JOURNAL_STATE_FILE);
  } else {
    KWLog(KW_LOG_WARNING, "[MASTER] Not replaying %s, which another save than %s wrote",
          JOURNAL_STATE_FILE, JOURNAL_CFG_FILE);
  }
  return true;
}

void DeleteJournal() {
  master->DeleteConfigFile(JOURNAL_CFG_FILE);
  master->DeleteConfigFile(JOURNAL_STATE_FILE);
}

}  // namespace velmora
