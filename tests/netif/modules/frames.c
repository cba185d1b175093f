// A module, in C, that prints the path of every frame replayed with `pktread` and every change of
// the protocol directory. It deregisters nothing, and a frame of one octet makes it unload itself.

#include <velmora/console.h>
#include <velmora/module.h>
#include <velmora/netif.h>

static int module_id;

static void OnFrame(KW_PACKET_T* packet, void* arg) {
  (void)arg;
  if (packet->capLen == 1) KWSubAgentUnload(module_id, 0);
  KWConsolePrint("%s%s\n", packet->layers > 0 ? packet->entries[packet->layers - 1]->descr : "none",
                 packet->fragment ? " fragment" : "");
}

static void OnChange(PDIR_USER_CHANGE_T change, PDIR_ENTRY_T* entry, void* context) {
  (void)context;
  KWConsolePrint("change %d %s\n", change, entry->descr);
}

static int Listen(KW_NETIF_INFO_T* info, void* arg) {
  const KW_NETIF_FILTER_T everything = {NULL, 0, NETIF_PATH_ENCAPS};
  return !info->pseudo || KWNetifRegister(info->ifIndex, &everything, OnFrame, arg, 1);
}

KW_SUBAGENTINFO_T* KWSubAgentInfo(void) {
  static KW_SUBAGENTINFO_T info = {"Prints frames", "Velmora tests", "1", ""};
  return &info;
}

int KWSubAgentInit(int id) {
  module_id = id;
  return KWPDirRegisterUser(OnChange, NULL) && KWNetifForEachIf(Listen, NULL);
}

void KWSubAgentClose(void) {}
