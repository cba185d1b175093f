// The access-control tables of one boot cycle, and the decision that they make together.
#pragma once

#include <mutex>

#include <velmora/vacm.h>

namespace vacm {

class VACM {
 public:
  /// Made on first use.
  static VACM* Instance();
  static void Destroy();

  /// What the tables say of a context that has a security name. Needs the TablesLock.
  VACM_STATUS_T AccessAllowed(const KW_QUERY_CONTEXT_T& context, VACM_TYPE_T type,
                              const snmp::ObjectId& oid) const;

  SecurityGroup groups;
  AccessGroup access;
  MibViewGroup views;
};

/// Held by whoever adds or removes a row, and by the decision, which senders of notifications ask
/// for without the MIB lock. Nothing but the log's lock is taken under it.
[[nodiscard]] std::unique_lock<std::mutex> TablesLock();

/// Registers the `vacm` commands. Like Cleanup, it needs the MIB lock.
void Init();
/// Removes the commands, where Init has run, and every row.
void Cleanup();

}  // namespace vacm
