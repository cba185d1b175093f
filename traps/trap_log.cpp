#include "traps/trap_log.h"

#include <string>

#include <velmora/log.h>
#include <velmora/master_agent.h>

#include "foundation/ini_file.h"
#include "foundation/log_path.h"

namespace velmora {
namespace {

constexpr char DEF_LOG_FILE[] = "traps.log";
constexpr int64_t kRotationSize = 1048576;
constexpr int kOldFiles = 1;

}  // namespace

TrapLog::TrapLog() {
  const CIniFile& ini = master->GetIniFile();
  if (!ini.ValueOr("TrapLogging", false)) return;
  const std::string file = ini.ValueOr("TrapLogFile", LogPath(DEF_LOG_FILE));

  LanyxState& writer = writer_.emplace();
  LanyxInit(writer);
  LanyxSetDefaultPrefix(writer, "%Y-%m-%d %H:%M:%S [TRAPLOG]");
  const int target = LanyxAddTarget(writer, kLanyxFile, file);
  if (target < 0) {
    writer_.reset();
    KWLog(KW_LOG_WARNING, "Could not open file %s for trap logging", file.c_str());
    return;
  }
  LanyxSetFileRotation(writer, target, kRotationSize, kOldFiles);
}

void TrapLog::Write(const snmp::Message& message) {
  if (!writer_) return;
  std::string line;
  message.Print(true, line);
  LanyxWritez(*writer_, kLanyxInformation, line);
}

}  // namespace velmora
