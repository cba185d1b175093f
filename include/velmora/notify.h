/// Sending notifications, and reaching the parts of the SNMP engine that deliver them.
///
/// Every function may be called from any thread, and none of them waits for the MIB lock.
#pragma once

#include <velmora/export.h>
#include <velmora/values.h>

KW_BEGIN_C

/// Sends a notification to the targets of the notify entry `notify_name`, or for null to every
/// target. `trap_oid` names it for SNMPv2c and SNMPv3; `enterprise`, `generic` and `specific` do
/// for SNMPv1. A null `enterprise` stands for the vendor's identifier; `trap_oid` and `list` may be
/// null too. Returns 1 when the engine accepted the notification.
KW_API int KWSendTrap(const KW_OBJID_T* trap_oid, const KW_OBJID_T* enterprise, int generic,
                      int specific, const KW_VARBINDLIST_T* list, const char* notify_name);

/// Switches notifications on or off for the rest of this boot cycle. They start out on.
KW_API void KWSetTraps(int enabled);

KW_END_C

#ifdef __cplusplus

namespace snmp {
class SnmpStats;
}

namespace velmora {
class INotifyTable;
class ITrapRouter;
class ITrapTable;
}  // namespace velmora

KW_API snmp::SnmpStats& KWSnmpGetStatistics();

/// Null between boot cycles. What they return is gone when the cycle ends.
KW_API velmora::ITrapTable* KWSnmpGetTrapTable();
KW_API velmora::ITrapRouter* KWSnmpGetTrapRouter();
KW_API velmora::INotifyTable* KWGetNotifyTable();

#endif
