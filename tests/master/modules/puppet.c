// A module in C that does what init.cfg tells it to, logs each of its entries as "<NAME.entry>",
// and never removes anything that it has registered. It is built as test_NAME.
//
//   NAME.Needs=MODULE   loads that module when it starts, and stops and unloads it again
//   NAME.Fails=true     its start fails, after it has registered everything
//   NAME.ENTRY=LINE     runs the console line in that entry; "crash" kills the process, and a line
//                       that begins with "!" goes to the shell
#define _POSIX_C_SOURCE 200809L

#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include <velmora/velmora.h>

static int own_id;
static int needed_id;

static void Perform(const char* entry) {
  const char* line = NULL;
  KWLog(KW_LOG_INFO, "<%s>", entry);
  if (!KWGetIniString(entry, &line)) return;
  if (strcmp(line, "crash") == 0) raise(SIGKILL);
  if (line[0] == '!') {
    KWLog(KW_LOG_INFO, "The shell ended with %d.", system(line + 1));
  } else {
    KWConsoleExecute(line);
  }
}

static int Command(const KW_CONSOLE_REG_T* record, const char* line) {
  (void)record;
  if (strcmp(line, "restore") == 0) {
    Perform(NAME ".restore");
  } else {
    KWConsoleExecute(line);
    Perform(NAME ".returned");
  }
  return 1;
}

static int Tick(unsigned id, unsigned due, void* user) {
  (void)id, (void)due, (void)user;
  const char* line = NULL;
  if (KWGetIniString(NAME ".timer", &line)) {
    Perform(NAME ".timer");
    Perform(NAME ".returned");
  }
  return 0;
}

static int Get(KW_VARBIND_T* vb, KW_QUERY_CONTEXT_T* context, const SMibVarReg* reg) {
  (void)context, (void)reg;
  vb->value.value.integer = own_id;
  return 1;
}

static int GetNext(KW_VARBIND_T* vb, KW_QUERY_CONTEXT_T* context) {
  (void)vb, (void)context;
  return 0;
}

KW_SUBAGENTINFO_T* KWSubAgentInfo(void) {
  static KW_SUBAGENTINFO_T info = {"Puppet " NAME, NULL, "42", "today"};
  return &info;
}

int KWSubAgentInit(int id) {
  static const KW_CONSOLE_REG_T command = {"test", NAME, NULL, NULL, NULL, 0, Command};
  static const SMibVarReg object = {ARC, KW_ASN_INTEGER, KW_MIBACCESS_RONLY, 0, 0, 0, 0,
                                    Get, GetNext};
  own_id = id;
  if (!KWConsoleRegister(&command) ||
      !KWMibModuleRegister(".1.3.6.1.4.1.48213.99.2", &object, 1, NULL, NAME, NULL) ||
      !KWTimerAddDebug(Tick, 1, NULL, __FILE__, __func__, __LINE__)) {
    return 0;
  }
  Perform(NAME ".init");

  const char* needed = NULL;
  needed_id = KWGetIniString(NAME ".Needs", &needed) ? KWSubAgentLoad(needed, id) : -1;
  int fails = 0;
  KWGetIniFlag(NAME ".Fails", &fails);
  return !fails;
}

void KWSubAgentStop(void) {
  Perform(NAME ".stop");
  KWSubAgentStop(needed_id, own_id);
}

void KWSubAgentClose(void) {
  Perform(NAME ".close");
  KWSubAgentUnload(needed_id, own_id);
}

void KWSubAgentSave(int reserved, FILE* script) {
  (void)reserved;
  Perform(NAME ".save");
  fputs(NAME " restore\n", script);
}
