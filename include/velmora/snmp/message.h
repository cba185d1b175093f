#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include <velmora/address.h>
#include <velmora/export.h>
#include <velmora/snmp/object_id.h>
#include <velmora/snmp/protocol.h>
#include <velmora/snmp/target.h>
#include <velmora/snmp/varbind.h>

namespace snmp {

/// What an SNMPv1 Trap has in place of a request id and an error (RFC 1157, 4.1.6).
struct V1TrapHeader {
  ObjectId enterprise;
  vok::IpAddr agentAddr;
  int32_t generic = 0;
  int32_t specific = 0;
  uint32_t timestamp = 0;
};

/// What an SNMPv3 message has in place of a community (RFC 3412, 6; RFC 3414, 2.4).
struct V3Header {
  int32_t msgId = 0;
  int32_t maxSize = 0;  ///< Sent as Message::MaxMessageSize() while it is 0.
  bool reportable = false;
  SecLevel securityLevel = SecLevel::kNoAuthNoPriv;
  SecModel securityModel = SecModel::kUsm;

  std::string engineId;  ///< Of the authoritative engine, like the boots and the time.
  uint32_t engineBoots = 0;
  uint32_t engineTime = 0;
  std::string userName;

  std::string contextEngineId;  ///< Sent as `engineId` while it is empty.
  std::string contextName;
};

/// One request, response or notification. It can be copied, and is used by one thread at a time.
/// Its texts are octets from the wire: any of them may hold a NUL or a control character.
class KW_API Message {
 public:
  static constexpr unsigned kMinMessageSize = 484;  ///< What every engine must accept.
  static constexpr unsigned kDefaultMessageSize = 8000;
  static constexpr unsigned kMaxDatagramSize = 65507;

  /// The size limit of the whole process; a new one is held between the two bounds above.
  static unsigned MaxMessageSize();
  static void SetMaxMessageSize(unsigned size);

  /// Makes this an SNMPv1 Trap.
  void InitV1Trap(V1TrapHeader header, VarBindList varbinds);
  /// Makes this a kV2Trap or a kInform with a fresh request id. sysUpTime.0 and snmpTrapOID.0 are
  /// put before `varbinds` (RFC 3416, 4.2.6).
  void InitNotification(Version version, PduType type, const ObjectId& trap_oid, uint32_t timestamp,
                        const VarBindList& varbinds);

  // Addresses. The destination of a received message is the local address that it was sent to.

  const vok::IpEndpoint& Source() const { return source_; }
  void SetSource(const vok::IpEndpoint& source) { source_ = source; }
  const vok::IpEndpoint& Destination() const { return destination_; }
  void SetDestination(const vok::IpEndpoint& destination) { destination_ = destination; }
  void SwapAddrs() { std::swap(source_, destination_); }

  /// The bytes received. They are there only in a watch's OnReceive and OnDecode, and in its
  /// OnExcept for a datagram that the stack itself refuses.
  std::span<const uint8_t> Datagram() const { return datagram_; }
  void SetDatagram(std::span<const uint8_t> datagram) { datagram_ = datagram; }

  // Version and security.

  Version GetVersion() const { return version_; }
  void SetVersion(Version version) { version_ = version; }
  const std::string& Community() const { return community_; }
  void SetCommunity(std::string community) { community_ = std::move(community); }

  const V3Header& V3() const { return v3_; }
  V3Header& V3() { return v3_; }
  const std::string& UserName() const { return v3_.userName; }
  void SetUserName(std::string name) { v3_.userName = std::move(name); }
  const std::string& EngineId() const { return v3_.engineId; }
  void SetEngineId(std::string id) { v3_.engineId = std::move(id); }

  /// The user who secures an SNMPv3 message; null for none. A received request has the user that
  /// it was verified with.
  const TargetPtr& User() const { return user_; }
  /// Also takes the user's name, engine id, boots and time into the header.
  void SetUser(TargetPtr user);

  // The PDU.

  PduType Type() const { return type_; }
  void SetType(PduType type) { type_ = type; }
  int32_t RequestId() const { return request_id_; }
  void SetRequestId(int32_t id) { request_id_ = id; }

  ErrorStatus Error() const { return error_; }
  int32_t ErrorIndex() const { return error_index_; }
  void SetError(ErrorStatus status, int32_t index) {
    error_ = status;
    error_index_ = index;
  }

  /// A GetBulk's fields as they were sent, negative ones included. SetError leaves them alone.
  int32_t NonRepeaters() const { return non_repeaters_; }
  int32_t MaxRepetitions() const { return max_repetitions_; }
  void SetBulk(int32_t non_repeaters, int32_t max_repetitions) {
    non_repeaters_ = non_repeaters;
    max_repetitions_ = max_repetitions;
  }

  const V1TrapHeader& V1Trap() const { return v1_trap_; }
  V1TrapHeader& V1Trap() { return v1_trap_; }

  const VarBindList& VarBinds() const { return varbinds_; }
  VarBindList& VarBinds() { return varbinds_; }
  void AddVarBind(VarBind varbind) { varbinds_.push_back(std::move(varbind)); }
  /// Makes every value NULL.
  void ClearValues();

  /// Marks this as a request about to be turned into its response, which needs to know the
  /// request's type and, for an error, its varbinds. Those are kept in SNMPv1, and where answering
  /// replaces the names. The dispatcher calls it.
  void RememberRequest();
  PduType RequestType() const { return request_type_; }
  const VarBindList& RequestVarBinds() const { return request_varbinds_; }

  // Encoding.

  /// The bytes of the message, secured when it is SNMPv3. Throws Exception when it is larger than
  /// MaxMessageSize(), holds what BER cannot carry, or has no user who supports its level.
  std::string Encode() const;

  /// Measures a response while it is built, at a fixed cost for each varbind. With `start` it
  /// begins with no varbind and takes the limit: `budget`, or an SNMPv3 requester's maximum when
  /// that is smaller. Each further call takes in the next varbind of the list, and throws
  /// Exception::kBufferOverflow when the secured message would be beyond the limit with it.
  void EncodeInc(unsigned budget, bool start);

  /// Replaces `text` by one line of printable ASCII that shows no community and no key.
  void Print(bool with_varbinds, std::string& text) const;

 private:
  vok::IpEndpoint source_;
  vok::IpEndpoint destination_;
  std::span<const uint8_t> datagram_;

  Version version_ = Version::kV1;
  std::string community_;
  V3Header v3_;
  TargetPtr user_;

  PduType type_ = PduType::kNone;
  int32_t request_id_ = 0;
  ErrorStatus error_ = ErrorStatus::kNoError;
  int32_t error_index_ = 0;
  int32_t non_repeaters_ = 0;
  int32_t max_repetitions_ = 0;
  V1TrapHeader v1_trap_;
  VarBindList varbinds_;

  PduType request_type_ = PduType::kNone;
  VarBindList request_varbinds_;

  // How far EncodeInc has come.
  struct Measure {
    size_t limit = 0;
    size_t empty_size = 0;  // Of the message without varbinds.
    size_t varbinds = 0;
    size_t varbind_bytes = 0;
  };
  Measure measure_;
};

using MessagePtr = std::unique_ptr<Message>;

}  // namespace snmp
