// Modules with one oddity each, chosen by a macro.
#include <stdexcept>
#include <thread>

#include <velmora/velmora.h>

#if defined(NO_ENTRIES)

extern "C" KW_API int NotAnEntry() { return KWMasterBooted(); }

#elif defined(BARE)  // No record and no optional entry, though it links to the agent's stop.

KW_SUBAGENTINFO_T* KWSubAgentInfo() { return nullptr; }
int KWSubAgentInit(int) { return KWSubAgentStop(0, 0) == 0; }
void KWSubAgentClose() {}

#elif defined(LAZY) || defined(EAGER)  // Refers to a function that nobody defines.

extern "C" KW_API void DefinedNowhere();

KW_SUBAGENTINFO_T* KWSubAgentInfo() {
  static KW_SUBAGENTINFO_T info{};
#ifdef LAZY
  info.flags = KW_SUBAGENT_LAZY;
#endif
  return &info;
}

int KWSubAgentInit(int id) {
  if (id < 0) DefinedNowhere();
  return 1;
}

void KWSubAgentClose() {}

#elif defined(THROWS)  // From every entry; from the start only with StartThrows set.

KW_SUBAGENTINFO_T* KWSubAgentInfo() { throw std::runtime_error("info"); }

int KWSubAgentInit(int) {
  if (int throws = 0; KWGetIniFlag("StartThrows", &throws) != 0) throw std::runtime_error("init");
  return 1;
}

void KWSubAgentStop() { throw std::runtime_error("stop"); }
void KWSubAgentClose() { throw std::runtime_error("close"); }

void KWSubAgentSave(int, FILE* script) {
  std::fputs("echo \"half a line", script);
  throw std::runtime_error("save");
}

#elif defined(THREADED)  // Stops by waiting for a thread that needs the MIB lock.

KW_SUBAGENTINFO_T* KWSubAgentInfo() { return nullptr; }
int KWSubAgentInit(int) { return 1; }

void KWSubAgentStop() {
  std::thread([] { const velmora::MibLock lock; }).join();
}

void KWSubAgentClose() {}

#endif
