/*
 * Fills in messages, hands them to the encoder, and measures how many varbinds fit a size limit.
 * For measuring, EncodeInc must first be called with start set, which records the limit and the
 * size without varbinds; each later call then adds the next varbind. The maximum message size is
 * shared by the whole process and atomic.
 */
#include <algorithm>
#include <atomic>
#include <vector>

#include <velmora/snmp/exception.h>
#include <velmora/snmp/message.h>

#include "platform/snmp/encoder.h"
#include "platform/snmp/request_id.h"

namespace snmp {
namespace {

constexpr uint32_t kSysUpTime[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
constexpr uint32_t kSnmpTrapOid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};

std::atomic<unsigned> max_message_size = Message::kDefaultMessageSize;

}  // namespace

unsigned Message::MaxMessageSize() { return max_message_size; }

void Message::SetMaxMessageSize(unsigned size) {
  max_message_size = std::clamp(size, kMinMessageSize, kMaxDatagramSize);
}

void Message::InitV1Trap(V1TrapHeader header, VarBindList varbinds) {
  version_ = Version::kV1;
  type_ = PduType::kV1Trap;
  v1_trap_ = std::move(header);
  varbinds_ = std::move(varbinds);
}

void Message::InitNotification(Version version, PduType type, const ObjectId& trap_oid,
                               uint32_t timestamp, const VarBindList& varbinds) {
  version_ = version;
  type_ = type;
  // The PDU and the SNMPv3 header start out with the same random number.
  request_id_ = v3_.msgId = RandomRequestId();
  VarBindList all = {{ObjectId(kSysUpTime), AsnValue(AsnType::kTimeTicks, timestamp)},
                     {ObjectId(kSnmpTrapOid), AsnValue(trap_oid)}};
  all.insert(all.end(), varbinds.begin(), varbinds.end());
  varbinds_ = std::move(all);
}

void Message::SetUser(TargetPtr user) {
  user_ = std::move(user);
  // Without a user, the header keeps the fields it had.
  if (!user_) return;
  v3_.userName = user_->UserName();
  v3_.engineId = user_->EngineId();
  v3_.engineBoots = user_->EngineBoots();
  v3_.engineTime = user_->EngineTime();
}

void Message::ClearValues() {
  for (VarBind& varbind : varbinds_) varbind.value.SetType(AsnType::kNull);
}

void Message::RememberRequest() {
  request_type_ = type_;
  if (version_ == Version::kV1 || type_ == PduType::kGetNext || type_ == PduType::kGetBulk) {
    request_varbinds_ = varbinds_;
  }
}

std::string Message::Encode() const {
  std::vector<uint8_t> buffer(MaxMessageSize());
  return std::string(kwrt::AsText(EncodeMessage(*this, buffer)));
}

void Message::EncodeInc(unsigned budget, bool start) {
  if (start) {
    // The peer's stated maximum can lower the budget but not raise it.
    if (version_ == Version::kV3 && v3_.maxSize > 0) {
      budget = std::min(budget, static_cast<unsigned>(v3_.maxSize));
    }
    measure_ = {.limit = budget, .empty_size = ResponseSize(*this, 0)};
    return;
  }
  if (measure_.varbinds >= varbinds_.size()) return;

  const size_t bytes = measure_.varbind_bytes + EncodedSize(varbinds_[measure_.varbinds]);
  // Spares the full count while the limit is far off. With a limit of 1472 and an empty size of
  // 40, up to 1415 varbind bytes pass at once, as 40 + 1415 + 17 is 1472.
  const bool near_limit = measure_.empty_size + bytes + kMaxEnvelopeGrowth > measure_.limit;
  if (near_limit && ResponseSize(*this, bytes) > measure_.limit) {
    // Thrown before the totals change, so they still describe the varbinds that fit.
    throw Exception(Exception::kBufferOverflow);
  }
  measure_.varbind_bytes = bytes;
  ++measure_.varbinds;
}

}  // namespace snmp
