/* A module that never deregisters its commands, one of which unloads it. */
#include <velmora/console.h>
#include <velmora/module.h>

static int own_id;

static int Leave(const KW_CONSOLE_REG_T* record, const char* line) {
  (void)record;
  (void)line;
  KWSubAgentUnload(own_id, 0);
  return 0;
}

static int Greet(const wchar_t* command, const wchar_t* line, void* data) {
  (void)command;
  (void)line;
  (void)data;
  KWConsoleOutput(L"hello\n");
  return 1;
}

static const KW_CONSOLE_REG_T kGroup = {"guests", "guest", "A guest's commands."};
static const KW_CONSOLE_REG_T kLeave = {"guests", "guest leave", NULL, "guest leave now", NULL,
                                        0,        Leave};

/* Called while the module is not active, as a thread of its own would. */
KW_API int RegisterLater(void) {
  return KWConsoleRegisterCommand(L"guest late", NULL, NULL, Greet, NULL);
}

KW_SUBAGENTINFO_T* KWSubAgentInfo(void) { return NULL; }

int KWSubAgentInit(int id) {
  own_id = id;
  return KWConsoleRegister(&kGroup) && KWConsoleRegister(&kLeave) &&
         KWConsoleRegisterCommand(L"guest greet", NULL, NULL, Greet, NULL);
}

void KWSubAgentClose(void) {}
