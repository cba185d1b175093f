// The exported functions of the interface table.

#include <algorithm>
#include <array>

#include <velmora/console.h>
#include <velmora/master_agent.h>
#include <velmora/netif.h>

#include "netif/directory/callback.h"
#include "netif/host_interfaces.h"
#include "netif/interface_table.h"
#include "netif/lifecycle.h"

namespace {

using velmora::Interfaces;
using velmora::master;
using velmora::MibLock;
using velmora::NetifIfEntry;

// The column ifIndex of ifTable.
constexpr std::array<unsigned, 10> iftableprefix = {1, 3, 6, 1, 2, 1, 2, 2, 1, 1};

bool IsIfIndexInstance(const KW_OBJID_T& oid) {
  return static_cast<size_t>(oid.len) == iftableprefix.size() + 1 &&
         std::equal(iftableprefix.begin(), iftableprefix.end(), oid.ids);
}

void ConvertOid(const KW_OBJID_T* src, KW_OBJID_T* dst, unsigned (*convert)(unsigned)) {
  if (src == nullptr || dst == nullptr) return;
  if (src != dst) KWObjidCopy(dst, src);
  if (IsIfIndexInstance(*dst)) dst->ids[dst->len - 1] = convert(dst->ids[dst->len - 1]);
}

void PrintText(const char* label, const char* text) {
  KWConsolePrint("\t%-20s: %s\n", label, text);
}

void PrintNumber(const char* label, long long number) {
  KWConsolePrint("\t%-20s: %lld\n", label, number);
}

void PrintOctets(const char* label, const KW_OCTETSTRING_T& octets,
                 int (*print)(const KW_OCTETSTRING_T*, char*, int)) {
  char text[256] = "";
  print(&octets, text, sizeof text);
  PrintText(label, text);
}

void PrintInterface(NetifIfEntry& row) {
  const KW_NETIF_INFO_T& info = row.Info();
  KWConsolePrint("\n--- interface %02d - %s ---\n\n", static_cast<int>(info.ifIndex), info.descr);
  if (info.msIfIndex < 1) {
    PrintText("MS ifIndex", "(interface not in inetmib1)");
  } else {
    KWConsolePrint("\t%-20s: 0x%08x\n", "MS ifIndex", static_cast<unsigned>(info.msIfIndex));
  }
  PrintNumber("clients", static_cast<long long>(row.Clients().Count()));
  PrintText("monitored", info.monitored != 0 ? "yes" : "no");
  PrintText("device name", info.device);
  KWConsolePrint("\n");
  PrintNumber("ifType", info.ifType);
  PrintNumber("ifMtu", info.ifMtu);
  PrintNumber("ifSpeed", info.ifSpeed);
  PrintNumber("ifAdminStatus", info.ifAdminStatus);
  PrintNumber("ifOperStatus", info.ifOperStatus);
  PrintNumber("ifLastChange", info.ifLastChange);
  PrintOctets("ifAddress", COctetString(info.physAddr, info.physAddrLen), KWOctetStringSprintHexN);
  KWConsolePrint("\n");
  PrintOctets("IP address", info.ipAddr, KWOctetStringSprintIp);
  PrintOctets("IP netmask", info.ipMask, KWOctetStringSprintIp);
  PrintOctets("IP broadcast", info.ipBcast, KWOctetStringSprintIp);
}

}  // namespace

int KWNetifGetNumIfs() { return static_cast<int>(Interfaces().Rows().size()); }

KW_NETIF_INFO_T* KWNetifGetIfInfo(unsigned ifIndex) {
  NetifIfEntry* const row = Interfaces().Find(ifIndex);
  return row != nullptr ? &row->Info() : nullptr;
}

KW_NETIF_INFO_T* KWNetifGetDefaultIf() { return Interfaces().Default(); }

int KWNetifSetDefaultIf(unsigned ifIndex) {
  if (master == nullptr) return 0;
  MibLock lock;
  KW_NETIF_INFO_T* const info = KWNetifGetIfInfo(ifIndex);
  if (info != nullptr) Interfaces().SetDefault(info);
  return info != nullptr;
}

int KWNetifForEachIf(int (*visit)(KW_NETIF_INFO_T* info, void* arg), void* arg) {
  if (visit == nullptr) return 0;
  int result = 0;
  for (NetifIfEntry& row : Interfaces().Rows()) {
    result = visit(&row.Info(), arg);
    if (result == 0) break;
  }
  return result;
}

void KWNetifRefreshIpInfo() {
  if (master == nullptr) return;
  MibLock lock;
  velmora::RefreshIpInfo(Interfaces());
}

void KWNetifPrintIfInfo() {
  if (master == nullptr) return;
  MibLock lock;
  for (NetifIfEntry& row : Interfaces().Rows()) PrintInterface(row);
}

int KWNetifSendFrame(unsigned /*ifIndex*/, const unsigned char* /*frame*/, unsigned /*length*/) {
  return 0;
}

unsigned KWNetifEncodeIndex(unsigned index) { return index; }

unsigned KWNetifDecodeIndex(unsigned index) { return index; }

unsigned KWNetifOidToIndex(const KW_OBJID_T* oid) {
  if (oid == nullptr || !IsIfIndexInstance(*oid)) return 0;
  return KWNetifDecodeIndex(oid->ids[oid->len - 1]);
}

void KWNetifEncodeOid(const KW_OBJID_T* src, KW_OBJID_T* dst) {
  ConvertOid(src, dst, KWNetifEncodeIndex);
}

void KWNetifDecodeOid(const KW_OBJID_T* src, KW_OBJID_T* dst) {
  ConvertOid(src, dst, KWNetifDecodeIndex);
}

unsigned KWNetifRegister(unsigned ifIndex, const KW_NETIF_FILTER_T* filter,
                         KW_NETIF_CALLBACK_T callback, void* arg, unsigned char fragments) {
  if (master == nullptr || filter == nullptr || callback == nullptr) return 0;
  if (filter->count > 0 && filter->protocols == nullptr) return 0;
  MibLock lock;
  return Interfaces().Register(ifIndex,
                               {.filter = *filter,
                                .callback = callback,
                                .arg = arg,
                                .owner = velmora::OwnerOf(callback),
                                .fragments = fragments != 0},
                               NetifGetPromisc());
}

int KWNetifDeregister(unsigned id) {
  if (master == nullptr) return 0;
  MibLock lock;
  return Interfaces().Deregister(id);
}
