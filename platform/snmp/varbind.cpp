/*
 * Builds, reads and compares the value that an AsnValue holds; Octets and Oid give a shared empty
 * object when another kind is held, so their references stay valid.
 */
#include <velmora/snmp/varbind.h>

#include "platform/runtime/immortal.h"

namespace snmp {

AsnValue::AsnValue(vok::IpAddr address) : type_(AsnType::kIpAddress) {
  const uint32_t octets = address.Addr4();
  value_.emplace<OctetString>(&octets, sizeof octets);
}

const OctetString& AsnValue::Octets() const {
  const auto* octets = std::get_if<OctetString>(&value_);
  return octets ? *octets : kwrt::Immortal<const OctetString>();
}

const ObjectId& AsnValue::Oid() const {
  const auto* oid = std::get_if<ObjectId>(&value_);
  return oid ? *oid : kwrt::Immortal<const ObjectId>();
}

bool AsnValue::operator==(const AsnValue& other) const {
  // Where neither side holds octets or an object id, those getters compare equal and do not affect
  // the result.
  return type_ == other.type_ && Counter64() == other.Counter64() && Octets() == other.Octets() &&
         Oid() == other.Oid();
}

}  // namespace snmp
