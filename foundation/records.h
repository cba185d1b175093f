// The C records of the module interface, each owned by a scope.
#pragma once

#include <cstdint>
#include <string_view>

#include <velmora/values.h>

namespace velmora {

template <typename Record, void (*Init)(Record*), void (*Free)(Record*)>
struct Scoped : Record {
  Scoped() : Record{} { Init(this); }
  ~Scoped() { Free(this); }
  Scoped(const Scoped&) = delete;
  Scoped& operator=(const Scoped&) = delete;
};

using ScopedOctetString = Scoped<KW_OCTETSTRING_T, KWOctetStringInit, KWOctetStringFree>;
using ScopedVarBind = Scoped<KW_VARBIND_T, KWVarBindInit, KWVarBindFree>;
using ScopedVarBindList = Scoped<KW_VARBINDLIST_T, KWVarBindListInit, KWVarBindListFree>;

inline std::string_view Octets(const KW_OCTETSTRING_T& os) {
  return {reinterpret_cast<const char*>(os.data), static_cast<size_t>(os.len)};
}

inline uint64_t Counter64(const KW_ASNVALUE_T& value) {
  return uint64_t{value.value.counter64.high} << 32 | value.value.counter64.low;
}

/// True for the types whose value is the `string` member.
constexpr bool HoldsOctets(int type) {
  return type == KW_ASN_BITSTRING || type == KW_ASN_OCTETSTRING || type == KW_ASN_IPADDRESS;
}

}  // namespace velmora
