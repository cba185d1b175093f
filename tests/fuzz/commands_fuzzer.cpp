// Gives arbitrary arguments to the commands of a running agent, one boot cycle for each input.
//
// A line runs only when it begins with one of kCommands. Those name no file and no library, and
// where one takes a host, it is part of that beginning.

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include <velmora/velmora.h>

#include "platform/runtime/byte_reader.h"
#include "platform/runtime/text.h"
#include "tests/support/agent.h"
#include "tests/support/wait.h"

namespace {

constexpr std::string_view kCommands[] = {"assign ",
                                          "community ",
                                          "help ",
                                          "host ",
                                          "module ",
                                          "oid ",
                                          "set recvmode ",
                                          "set verbose ",
                                          "snmp ",
                                          "trapdest add 127.0.0.1:9 ",
                                          "trapdest addnotify ",
                                          "trapdest addparam ",
                                          "trapdest addtarget one 127.0.0.1:9 ",
                                          "trapdest addtarget two 127.0.0.1:9 ",
                                          "trapdest flush",
                                          "trapdest list",
                                          "trapdest remove",
                                          "trapdest set ",
                                          "user add ",
                                          "user list",
                                          "user remote add 127.0.0.1:9 ",
                                          "user remote remove ",
                                          "user remove ",
                                          "vacm "};

// The user file cannot be written, so that no input meets the users of another.
constexpr char kSettings[] =
    "LogLevel=1\nDefaultAddress=127.0.0.1\nUserFile=missing/users\nTrapDiscoverTimeout=1\n";

struct StartedAgent : velmora::testing::Agent {
  StartedAgent() {
    Write("init.cfg", kSettings);
    Start();
  }
};

void Run(std::string_view text) {
  const velmora::MibLock lock;
  if (!KWSubAgentInit(1)) std::abort();
  for (const std::string& line : kwrt::ParseTokens(text, '\n')) {
    const auto begins = [&](std::string_view command) { return line.starts_with(command); };
    if (std::ranges::any_of(kCommands, begins)) KWConsoleExecute(line.c_str());
  }
  KWConsoleReset();
  KWSubAgentClose();
}

void Restart() {
  const int boots = KWGetEngineBoots();
  KWMasterColdBoot();
  const auto restarted = [&] { return KWGetEngineBoots() > boots && KWMasterBooted(); };
  if (!velmora::testing::WaitFor(restarted)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const StartedAgent agent;
  Run(kwrt::AsText({data, size}));
  Restart();
  return 0;
}
