// A module that gives a test its hands and eyes inside velmorad.
//
//   insider notify      from now on a timer and a thread send the notifications "traps" and
//   "informs" insider footprint   prints its descriptors, threads, libraries, library loads and
//   heap bytes insider identity    prints the engine's boots counter and its id
//   .1.3.6.1.4.1.48213.99.8.0   runs the console line that it is set to, on the request thread

#include <link.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <velmora/velmora.h>

#include "foundation/records.h"
#include "tests/support/scripted_object.h"

// Defined under the sanitizers, whose allocators mallinfo2 knows nothing of.
extern "C" __attribute__((weak, visibility("default"))) size_t
__sanitizer_get_current_allocated_bytes();

namespace {

constexpr unsigned kTimerTicks = 3;
constexpr std::chrono::milliseconds kThreadPause{30};

std::optional<velmora::testing::ScriptedObject> runner;
std::thread sender;
std::atomic<bool> closing;

void Notify(const char* text) {
  velmora::ScopedVarBind varbind;
  KWObjidSetStr(&varbind.oid, ".1.3.6.1.4.1.48213.99.7.1.0");
  KWVarBindSetType(&varbind, KW_ASN_OCTETSTRING);
  KWOctetStringSet(&varbind.value.value.string, text);
  const KW_VARBINDLIST_T list = {&varbind, 1};
  for (const char* name : {"traps", "informs"})
    KWSendTrap(nullptr, nullptr, velmora::TrapData::kEnterpriseSpecific, 7, &list, name);
}

void StartNotifying() {
  const auto tick = [](unsigned, unsigned, void*) {
    Notify("from a timer");
    return 0;
  };
  KWTimerAdd(tick, kTimerTicks, nullptr);
  sender = std::thread([] {
    for (; !closing; std::this_thread::sleep_for(kThreadPause)) Notify("from a thread");
  });
}

long Entries(const char* directory) {
  return std::distance(std::filesystem::directory_iterator(directory), {});
}

/// The loader's counts of the libraries that it has opened and closed.
dl_phdr_info LoaderCounts() {
  dl_phdr_info counts{};
  const auto take_first = [](dl_phdr_info* info, size_t, void* copy) {
    *static_cast<dl_phdr_info*>(copy) = *info;
    return 1;
  };
  dl_iterate_phdr(take_first, &counts);
  return counts;
}

size_t HeapBytes() {
  if (__sanitizer_get_current_allocated_bytes != nullptr)
    return __sanitizer_get_current_allocated_bytes();
  const struct mallinfo2 heap = mallinfo2();
  return heap.uordblks + heap.hblkhd;
}

void PrintFootprint() {
  const size_t heap = HeapBytes();
  const dl_phdr_info loader = LoaderCounts();
  KWConsolePrint("footprint: %ld %ld %llu %llu %zu\n", Entries("/proc/self/fd"),
                 Entries("/proc/self/task"), loader.dlpi_adds - loader.dlpi_subs, loader.dlpi_adds,
                 heap);
}

void PrintIdentity() {
  KWConsolePrint("identity: %d ", KWGetEngineBoots());
  for (const unsigned char octet : velmora::master->GetEngineId()) KWConsolePrint("%02x", octet);
  KWConsolePrint("\n");
}

int Command(const KW_CONSOLE_REG_T* /*record*/, const char* line) {
  const std::string_view word = line;
  if (word == "notify") StartNotifying();
  if (word == "footprint") PrintFootprint();
  if (word == "identity") PrintIdentity();
  return 1;
}

}  // namespace

KW_SUBAGENTINFO_T* KWSubAgentInfo() {
  static KW_SUBAGENTINFO_T info = {"Works from the inside", "Velmora tests", "1", "today"};
  return &info;
}

int KWSubAgentInit(int /*id*/) {
  static const KW_CONSOLE_REG_T command = {"test",  "insider", nullptr, nullptr,
                                           nullptr, 0,         Command};
  closing = false;
  runner.emplace(".1.3.6.1.4.1.48213.99.8");
  runner->type = KW_ASN_OCTETSTRING;
  runner->on_get = [](KW_VARBIND_T&, KW_QUERY_CONTEXT_T&) { return 1; };
  runner->on_set = [](KW_VARBIND_T& vb, KW_QUERY_CONTEXT_T& context) {
    if (context.operation == KW_OPERATION_PHASE3)
      KWConsoleExecute(std::string(velmora::Octets(vb.value.value.string)).c_str());
    return 0;
  };
  return runner->Register("insider") != 0 && KWConsoleRegister(&command) != 0;
}

void KWSubAgentClose() {
  closing = true;
  if (sender.joinable()) sender.join();
  runner.reset();
}
