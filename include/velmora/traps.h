/// Notifications, and the tables that say where they go (RFC 3413, in a reduced form).
///
/// <velmora/notify.h> hands out the tables and the router of the current boot cycle. Nothing here
/// takes the MIB lock or waits for a receiver, discovery aside.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <velmora/address.h>
#include <velmora/export.h>
#include <velmora/snmp/message.h>

namespace velmora {

inline constexpr uint32_t DEF_RETRIES = 3;
inline constexpr uint32_t DEF_TIMEOUT = 1500;
/// What is given up under the tag "mgr" goes to "mgr.FAILOVER.1", then to "mgr.FAILOVER.2".
inline constexpr char FAIL_STR[] = "FAILOVER";
inline constexpr uint16_t kTrapPort = 162;

/// One notification as its sender builds it.
struct TrapData {
  /// RFC 1157, section 4.1.6.
  enum Generic : uint32_t {
    kColdStart = 0,
    kWarmStart = 1,
    kAuthenticationFailure = 4,
    kEnterpriseSpecific = 6
  };

  explicit TrapData(uint32_t generic_trap = 0, uint32_t specific_trap = 0)
      : generic(generic_trap), specific(specific_trap) {}

  snmp::ObjectId trapOid;  ///< Empty stands for `enterprise`.0.`specific`.
  snmp::ObjectId enterprise;
  uint32_t generic;
  uint32_t specific;
  uint32_t timestamp = 0;
  snmp::VarBindList varbinds;
  uint32_t agentAddr = 0;  ///< The router fills it in.
};

/// How a trap target is spoken to.
struct TrapParams {
  explicit TrapParams(std::string row_name) : name(std::move(row_name)) {}

  bool dynamic = true;  ///< Flush removes the rows that have it.
  std::string name;
  snmp::Version mpModel = snmp::Version::kV3;
  snmp::SecModel securityModel = snmp::SecModel::kUsm;
  std::string securityName;  ///< The community, or the SNMPv3 user.
  snmp::SecLevel securityLevel = snmp::SecLevel::kNoAuthNoPriv;
};

/// A receiver: either a trap target, which has a name, tags and a parameter row, or a trap
/// destination, which has an index and a community.
struct KW_API TrapTarget {
  /// For traps; informs always go by UDP.
  enum Transport : uint32_t { kUdp = 1 << 16, kTcp = 2 << 16, kTcpPersist = 3 << 16 };

  explicit TrapTarget(std::string target_name) : name(std::move(target_name)) {}
  explicit TrapTarget(uint32_t destination_index) : index(destination_index) {}
  /// The copy has a parameter row of its own, so it may outlive the table's.
  TrapTarget(const TrapTarget& other);
  TrapTarget& operator=(const TrapTarget& other);

  snmp::Version EffectiveVersion() const { return params ? params->mpModel : version; }
  vok::IpEndpoint Endpoint() const { return {address, static_cast<uint16_t>(port)}; }
  bool UsesTcp() const { return transport == kTcp || transport == kTcpPersist; }

  /// Destinations by index, then targets by name.
  bool operator<(const TrapTarget& other) const;

  std::string name;
  Transport transport = kUdp;
  vok::IpAddr address;
  uint32_t port = kTrapPort;
  uint32_t retries = DEF_RETRIES;  ///< Further sends of an inform; further TCP connection attempts.
  uint32_t timeout = DEF_TIMEOUT;  ///< Hundredths of a second.
  std::vector<std::string> tags;
  std::string paramsName;
  TrapParams* params = nullptr;  ///< Set by each selection; null again once that row is removed.
  bool dynamic = true;           ///< Flush removes the rows that have it.
  std::string community;
  std::string owner;
  uint32_t index = 0;  ///< 0 for a target.
  snmp::Version version = snmp::Version::kV1;
  bool fromScript = false;

 private:
  std::unique_ptr<TrapParams> copied_params_;
};

/// What the notifications of one name become, and which targets get them.
struct NotifyData {
  /// Numbered like the PDUs.
  enum Type : uint32_t { kInform = 166, kTrap = 167 };

  NotifyData(std::string entry_name, std::string target_tag, Type pdu_type)
      : name(std::move(entry_name)), tag(std::move(target_tag)), type(pdu_type) {}

  std::string name;
  std::string tag;
  Type type;
  bool dynamic = true;  ///< Flush removes the entries that have it.
};

using TrapTargetList = std::list<TrapTarget*>;
using TrapParamsList = std::list<TrapParams*>;
using NotifyDataList = std::list<NotifyData*>;

/// The targets, destinations and parameter rows.
///
/// Hold the lock, which is recursive, for as long as you use a row of the table, and do not wait
/// for the MIB lock meanwhile. An operation with a list appends to it, and is true when the list is
/// then not empty. A row that is accepted becomes the table's, which deletes it; one that is
/// refused stays the caller's.
class KW_API ITrapTable {
 public:
  virtual void Lock() = 0;
  virtual void Unlock() = 0;

  /// Refuses a name or an index that is taken, and a target without tags or `paramsName`.
  virtual bool Add(TrapTarget* row) = 0;
  virtual bool Add(TrapParams* row) = 0;
  /// Adds a destination under the lowest free index, unless there is one with the same address,
  /// port, community and version.
  virtual bool InsertRmonTarget(TrapTarget* row) = 0;

  /// Leaves out the targets whose parameter row is missing.
  virtual bool GetTargets(const std::string& tag, TrapTargetList& list) = 0;
  virtual bool GetRmonTargets(const std::string& community, TrapTargetList& list) = 0;
  /// What a broadcast reaches: GetTargets of each tag that is no fail-over tag, then every
  /// destination.
  virtual bool GetAllTargets(TrapTargetList& list) = 0;
  /// Every target once, then every destination.
  virtual bool AllTargets(TrapTargetList& list) const = 0;
  virtual bool AllParams(TrapParamsList& list) const = 0;

  virtual bool EraseTarget(const std::string& name) = 0;
  virtual bool EraseParam(const std::string& name) = 0;
  virtual const TrapTarget* Find(const std::string& name) const = 0;
  virtual const TrapParams* FindParam(const std::string& name) const = 0;
  virtual void Flush() = 0;
  virtual const TrapTarget* Find(uint32_t index) const = 0;
  virtual bool Erase(uint32_t index) = 0;

 protected:
  ~ITrapTable() = default;
};

/// Holds the trap table's lock for a scope.
class TrapTableLock {
 public:
  explicit TrapTableLock(ITrapTable& table) : table_(table) { table_.Lock(); }
  ~TrapTableLock() { table_.Unlock(); }
  TrapTableLock(const TrapTableLock&) = delete;
  TrapTableLock& operator=(const TrapTableLock&) = delete;

 private:
  ITrapTable& table_;
};

/// The notify entries. Every use needs the trap table's lock.
class KW_API INotifyTable {
 public:
  /// Appends them in the order of their names.
  virtual bool AllNotifyEntries(NotifyDataList& list) const = 0;
  /// Takes the entry over, and deletes the one that it replaces.
  virtual bool Add(const std::string& name, NotifyData* entry) = 0;
  virtual bool Erase(const std::string& name) = 0;
  virtual const NotifyData* Find(const std::string& name) const = 0;
  virtual void Flush() = 0;

 protected:
  ~INotifyTable() = default;
};

/// Turns notifications into messages for their receivers. Any thread may use it.
class KW_API ITrapRouter {
 public:
  /// Whether a request with a bad community draws authenticationFailure. Off at each boot.
  virtual bool AuthTraps() const = 0;
  virtual void SetAuthTraps(bool enabled) = 0;
  /// The agent-addr of SNMPv1 traps, as vok::IpAddr::GetAddr gives it.
  virtual void SetAgentAddr(uint32_t address) = 0;

  /// Sends a trap to all that ITrapTable::GetAllTargets yields. False when there is nobody.
  virtual bool Broadcast(TrapData& notification) = 0;
  /// Sends to the targets of the notify entry `name`, and to the destinations whose community is
  /// `name`. False when there is nobody.
  virtual bool Send(TrapData& notification, const std::string& name) = 0;

  /// Asks the engine at the target's address for its id, boots and time, and waits for the answer.
  /// True when the target has an engine id afterwards.
  virtual bool Discover(snmp::Target* target) = 0;
  /// Sends a notification that was given up under `tag` to the next tag of its fail-over chain.
  virtual void Failover(const snmp::Message& message, const std::string& tag) = 0;
  /// Closes the endpoint's TCP connection, once its traps have gone.
  virtual void Remove(const vok::IpEndpoint& endpoint) = 0;

  virtual INotifyTable* NotifyTable() = 0;

 protected:
  ~ITrapRouter() = default;
};

}  // namespace velmora

/// The sender of the last request with a bad community; 0.0.0.0 until there is one. The pointer is
/// good for the life of the library, and the address changes only under the trap table's lock.
KW_API const vok::IpAddr* KWGetLastBadIP();
