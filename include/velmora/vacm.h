/// View-based access control for SNMPv3: RFC 3415, for the default context only.
///
/// The tables start out empty in each boot cycle and are never saved. Use them, and the rows that
/// they hand out, with the MIB lock held. AccessAllowed alone needs no lock, and is safe against
/// every operation that adds or removes a row.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <string>
#include <string_view>

#include <velmora/export.h>
#include <velmora/mib.h>
#include <velmora/snmp/object_id.h>
#include <velmora/snmp/protocol.h>

namespace vacm {

enum VACM_TYPE_T : int { kRead = 0, kWrite = 1, kNotify = 2 };

enum VACM_STATUS_T : int {
  kAccessAllowed = 0,
  kNotInView = 1,
  kNoSuchView = 2,  ///< Also when the view has no row that matches the object.
  kNoSuchContext = 3,
  kNoGroupName = 4,
  kNoAccessEntry = 5
};

enum VACM_CONTEXT_MATCH_T : int { kExact = 1, kPrefix = 2 };
enum VACM_VIEW_TYPE_T : int { kIncluded = 1, kExcluded = 2 };

/// The group of each security name. Only the user-based model has any.
class KW_API SecurityGroup {
 public:
  using Map = std::map<std::string, std::string, std::less<>>;

  bool GroupName(std::string& group, snmp::SecModel model, std::string_view name) const;
  /// The same without a copy; null when the name has no group.
  const std::string* GroupName(snmp::SecModel model, std::string_view name) const;

  /// False when the name has a group already.
  bool AddTuple(const std::string& group, const std::string& name, snmp::SecModel model);
  bool RemoveTuple(const std::string& group, const std::string& name, snmp::SecModel model);

  /// True when the group has a member; `name`, which may be null, gets the first.
  bool FindGroup(std::string_view group, snmp::SecModel model, std::string* name) const;
  /// Each model's map from security name to group; the first two are null.
  bool GetData(const Map*& v1, const Map*& v2c, const Map*& usm) const;
  /// Prints the table on the console.
  void List() const;

 private:
  Map groups_;
};

struct KW_API AccessEntry {
  /// A view called "none" is stored as the empty text, which stands for no view.
  AccessEntry(std::string group_name, std::string context_prefix, snmp::SecModel model,
              snmp::SecLevel level, VACM_CONTEXT_MATCH_T match, std::string_view read_view,
              std::string_view write_view, std::string_view notify_view);

  std::string group;
  std::string contextPrefix;
  snmp::SecModel securityModel;
  snmp::SecLevel securityLevel;  ///< The least that a request must have.
  VACM_CONTEXT_MATCH_T contextMatch;
  std::string readView;
  std::string writeView;
  std::string notifyView;
};

/// The views of each group. A row is identified by its group, context prefix, model and level.
class KW_API AccessGroup {
 public:
  /// The row that governs a request, or null. Where several apply, it is the one that names the
  /// request's model and context exactly and has the highest level of them all.
  const AccessEntry* GetAccessEntry(std::string_view group,
                                    const KW_QUERY_CONTEXT_T& context) const;

  /// False when the row exists.
  bool AddEntry(const std::string& group, const std::string& context_prefix, snmp::SecModel model,
                snmp::SecLevel level, VACM_CONTEXT_MATCH_T match, std::string_view read_view,
                std::string_view write_view, std::string_view notify_view);
  bool RemoveEntry(std::string_view group, std::string_view context_prefix, snmp::SecModel model,
                   snmp::SecLevel level);

  /// A change made through the pointer races with notifications; remove and add the row instead.
  AccessEntry* Find(std::string_view group, std::string_view context_prefix, snmp::SecModel model,
                    snmp::SecLevel level);
  /// Appends every row. False when `entries` is empty even so.
  bool AllEntries(std::list<const AccessEntry*>& entries) const;
  void List() const;

 private:
  using Rows = std::multimap<std::string, AccessEntry, std::less<>>;

  Rows::iterator Position(std::string_view group, std::string_view context_prefix,
                          snmp::SecModel model, snmp::SecLevel level);

  Rows rows_;
};

struct MibViewEntry {
  std::string name;
  snmp::ObjectId subtree;
  /// One arc for each bit. Where it has a 0, any arc matches the subtree's.
  snmp::ObjectId mask;
  VACM_VIEW_TYPE_T type;
};

/// The subtrees of each view. A row is identified by its view's name and its subtree.
class KW_API MibViewGroup {
 public:
  /// The row that decides about `oid`: of those that match, the one with the longest subtree, and
  /// then with the greatest.
  bool GetView(const MibViewEntry*& entry, std::string_view name, const snmp::ObjectId& oid) const;

  /// False when the row exists.
  bool AddView(const std::string& name, const snmp::ObjectId& subtree, const snmp::ObjectId& mask,
               VACM_VIEW_TYPE_T type);
  bool RemoveView(std::string_view name, const snmp::ObjectId& subtree);

  const MibViewEntry* Find(std::string_view name, const snmp::ObjectId& subtree) const;
  /// Appends every row. False when `entries` is empty even so.
  bool AllEntries(std::list<const MibViewEntry*>& entries) const;
  void List() const;

  /// Reads one to four hexadecimal digits, and fills the last octet with ones.
  static bool GetMask(std::string_view text, snmp::ObjectId& mask);
  /// The reverse, in upper case; false for an empty mask.
  static bool GetMaskStr(const snmp::ObjectId& mask, std::string& text);

 private:
  using Rows = std::multimap<std::string, MibViewEntry, std::less<>>;

  Rows::const_iterator Position(std::string_view name, const snmp::ObjectId& subtree) const;

  Rows rows_;
};

/// Whether the context's security name may read, write or be told of the object. A context
/// without a security name always may.
KW_API VACM_STATUS_T AccessAllowed(const KW_QUERY_CONTEXT_T& context, VACM_TYPE_T type,
                                   const snmp::ObjectId& oid);

/// Never null; valid until the boot cycle ends.
KW_API SecurityGroup* VACMGetSecurityGroup();
KW_API AccessGroup* VACMGetAccessGroup();
KW_API MibViewGroup* VACMGetMibViewGroup();

}  // namespace vacm
