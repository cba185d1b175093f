#include "foundation/translator.h"

#include "foundation/records.h"

namespace velmora {
namespace {

constexpr int kWordBits = 32;

void SetArcs(KW_OBJID_T& to, const snmp::ObjectId& from) {
  KWObjidSet(&to, from.Data(), static_cast<unsigned>(from.Length()));
}

void SetArcs(snmp::ObjectId& to, const KW_OBJID_T& from) {
  to.Set(from.ids, from.len > 0 ? static_cast<size_t>(from.len) : 0);
}

snmp::AsnValue ToStackValue(const KW_ASNVALUE_T& from) {
  const auto type = static_cast<snmp::AsnType>(from.type);
  switch (from.type) {
    case KW_ASN_INTEGER:
      return snmp::AsnValue(from.value.integer);
    case KW_ASN_BITSTRING:
    case KW_ASN_OCTETSTRING:
    case KW_ASN_IPADDRESS:
      if (from.value.string.len <= 0) break;
      return {type, snmp::OctetString(Octets(from.value.string))};
    case KW_ASN_OBJID: {
      snmp::ObjectId oid;
      SetArcs(oid, from.value.oid);
      if (oid.Empty()) oid.Set(NULLOID);
      return snmp::AsnValue(std::move(oid));
    }
    case KW_ASN_COUNTER32:
    case KW_ASN_GAUGE32:
    case KW_ASN_TIMETICKS:
      return {type, from.value.number};
    case KW_ASN_COUNTER64:
      return {type, uint64_t{from.value.counter64.high} << kWordBits | from.value.counter64.low};
    default:
      break;
  }
  return snmp::AsnValue(type);
}

}  // namespace

void Translator::TranslateVarBind(KW_VARBIND_T& to, const snmp::VarBind& from) {
  SetArcs(to.oid, from.name);
  KWVarBindSetType(&to, static_cast<int>(from.value.Type()));
  auto& value = to.value.value;
  switch (to.value.type) {
    case KW_ASN_INTEGER:
      value.integer = from.value.Integer();
      break;
    case KW_ASN_BITSTRING:
    case KW_ASN_OCTETSTRING:
    case KW_ASN_IPADDRESS: {
      const snmp::OctetString& octets = from.value.Octets();
      KWOctetStringSetN(&value.string, octets.Data(), static_cast<int>(octets.Length()));
      break;
    }
    case KW_ASN_OBJID:
      SetArcs(value.oid, from.value.Oid());
      break;
    case KW_ASN_COUNTER32:
    case KW_ASN_GAUGE32:
    case KW_ASN_TIMETICKS:
      value.number = from.value.Unsigned();
      break;
    case KW_ASN_COUNTER64:
      value.counter64.high = static_cast<unsigned>(from.value.Counter64() >> kWordBits);
      value.counter64.low = from.value.Unsigned();
      break;
    default:
      break;
  }
}

void Translator::TranslateVarBind(snmp::VarBind& to, const KW_VARBIND_T& from) {
  SetArcs(to.name, from.oid);
  to.value = ToStackValue(from.value);
}

}  // namespace velmora
