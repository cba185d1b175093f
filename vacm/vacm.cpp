/*
 * Decides whether a request may read, write or notify on an object, and owns the one set of tables
 * that the decision uses. The free AccessAllowed settles the cases that need no tables, then takes
 * the TablesLock and has the member function go from user to group, from group to access entry,
 * and from there to a view. The tables are made on demand and dropped by Destroy.
 */
#include "vacm/vacm.h"

#include <memory>

#include <velmora/master_agent.h>
#include <velmora/user_store.h>

#include "foundation/ini_file.h"
#include "platform/runtime/immortal.h"

namespace vacm {
namespace {

// The mutex sits beside the tables, not in them, so that it outlives Destroy and can guard the
// making of the next set.
struct Singleton {
  std::mutex mutex;
  std::unique_ptr<VACM> tables;
};

Singleton& TheSingleton() { return kwrt::Immortal<Singleton>(); }

/// Needs the TablesLock.
VACM& Tables() {
  auto& tables = TheSingleton().tables;
  if (!tables) tables = std::make_unique<VACM>();
  return *tables;
}

std::string_view ViewFor(const AccessEntry& row, VACM_TYPE_T type) {
  switch (type) {
    case kRead:
      return row.readView;
    case kWrite:
      return row.writeView;
    case kNotify:
      return row.notifyView;
  }
  return {};
}

/// The decision under `DisableVACM`. User names cross the wire in the clear, so without the access
/// table's least level it falls to us to insist on the password of a user who has one.
VACM_STATUS_T AccessWithoutViews(const KW_QUERY_CONTEXT_T& context, VACM_TYPE_T type) {
  const auto level = static_cast<snmp::SecLevel>(context.securityLevel);
  if (type == kNotify || level >= snmp::SecLevel::kAuthNoPriv) return kAccessAllowed;
  const velmora::UserStore* store = velmora::UserStore::Instance();
  // Without a store nothing shows that the user has no password, so the answer is no.
  if (store == nullptr) return kNoAccessEntry;
  // A user who was removed while the request waited may have had a password too.
  const auto user = store->FindUser(velmora::master->GetEngineId(), context.securityName);
  return user && user->Attributes().Auth() == snmp::AuthType::kNone ? kAccessAllowed
                                                                    : kNoAccessEntry;
}

}  // namespace

std::unique_lock<std::mutex> TablesLock() { return std::unique_lock(TheSingleton().mutex); }

VACM* VACM::Instance() {
  const auto lock = TablesLock();
  return &Tables();
}

void VACM::Destroy() {
  const auto lock = TablesLock();
  TheSingleton().tables.reset();
}

VACM_STATUS_T VACM::AccessAllowed(const KW_QUERY_CONTEXT_T& context, VACM_TYPE_T type,
                                  const snmp::ObjectId& oid) const {
  // Only the default context, null or empty, is served.
  if (context.contextName != nullptr && *context.contextName != '\0') return kNoSuchContext;

  const auto model = static_cast<snmp::SecModel>(context.securityModel);
  const std::string* group = groups.GroupName(model, context.securityName);
  if (group == nullptr) return kNoGroupName;

  const AccessEntry* entry = access.GetAccessEntry(*group, context);
  if (entry == nullptr) return kNoAccessEntry;

  const std::string_view view = ViewFor(*entry, type);
  const MibViewEntry* row = nullptr;
  // An access entry may leave a view name empty, which grants nothing for that type of access.
  if (view.empty() || !views.GetView(row, view, oid)) return kNoSuchView;
  return row->type == kIncluded ? kAccessAllowed : kNotInView;
}

VACM_STATUS_T AccessAllowed(const KW_QUERY_CONTEXT_T& context, VACM_TYPE_T type,
                            const snmp::ObjectId& oid) {
  // This also keeps a null name from reaching the table lookups, which take it as a string_view.
  if (context.securityName == nullptr) return kAccessAllowed;
  // Settled before the lock is taken, so the settings and the user store are not consulted under
  // it.
  if (velmora::master->GetIniFile().ValueOr("DisableVACM", false)) {
    return AccessWithoutViews(context, type);
  }
  const auto lock = TablesLock();
  // Calls Tables, not Instance, which would lock the same non-recursive mutex again.
  return Tables().AccessAllowed(context, type, oid);
}

// The lock is free again once Instance returns, so the caller can go on to add or remove rows,
// which lock it themselves.
SecurityGroup* VACMGetSecurityGroup() { return &VACM::Instance()->groups; }
AccessGroup* VACMGetAccessGroup() { return &VACM::Instance()->access; }
MibViewGroup* VACMGetMibViewGroup() { return &VACM::Instance()->views; }

}  // namespace vacm
