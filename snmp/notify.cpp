/*
 * Lets modules send notifications, switch traps on or off and reach the statistics and trap
 * tables. Apart from the statistics, each call goes through a lease instead of the MIB lock, and
 * without an engine it returns 0 or null, or does nothing.
 */
#include <exception>

#include <velmora/log.h>
#include <velmora/master_agent.h>
#include <velmora/notify.h>
#include <velmora/traps.h>

#include "foundation/objid.h"
#include "foundation/translator.h"
#include "snmp/engine.h"
#include "snmp/engine_lease.h"
#include "traps/enterprise.h"

using velmora::Arcs;
using velmora::EngineLease;

int KWSendTrap(const KW_OBJID_T* trap_oid, const KW_OBJID_T* enterprise, int generic, int specific,
               const KW_VARBINDLIST_T* list, const char* notify_name) {
  // Taken outside the try block, the lease lasts until the function returns, so the engine stays
  // while SendTrap runs.
  const EngineLease engine;
  if (!engine) return 0;
  try {
    velmora::TrapData notification(generic, specific);
    // Without a trap OID the field keeps what the constructor left there.
    if (trap_oid) notification.trapOid = snmp::ObjectId(Arcs(*trap_oid));
    notification.enterprise =
        enterprise ? snmp::ObjectId(Arcs(*enterprise)) : velmora::VendorEnterprise();
    notification.timestamp = velmora::master->GetUpTime();
    for (int i = 0; list && i < list->count; ++i) {
      velmora::Translator::TranslateVarBind(notification.varbinds.emplace_back(), list->vb[i]);
    }
    return engine->SendTrap(notification, notify_name);
  } catch (const std::exception& exception) {
    // One varbind that fails to translate with such an exception drops the whole notification.
    KWLog(KW_LOG_WARNING, "[SNMP] Notification not sent: %s", exception.what());
    return 0;
  }
}

void KWSetTraps(int enabled) {
  if (const EngineLease engine; engine) engine->SetTraps(enabled != 0);
}

snmp::SnmpStats& KWSnmpGetStatistics() { return velmora::CSnmpSys::Stats(); }

velmora::ITrapTable* KWSnmpGetTrapTable() {
  const EngineLease engine;
  return engine ? engine->TrapTable() : nullptr;
}

velmora::ITrapRouter* KWSnmpGetTrapRouter() {
  const EngineLease engine;
  return engine ? engine->TrapRouter() : nullptr;
}

velmora::INotifyTable* KWGetNotifyTable() {
  const EngineLease engine;
  return engine ? engine->NotifyTable() : nullptr;
}
