// What the encoder and the decoder agree on beyond BER.
#pragma once

#include <cstddef>
#include <cstdint>

#include <velmora/snmp/protocol.h>
#include <velmora/snmp/varbind.h>

namespace snmp {

// msgFlags (RFC 3412, 6.4).
inline constexpr uint8_t kAuthFlag = 1;
// The flags are separate bits: 3 is authentication with privacy, and 7 asks for Reports as well.
inline constexpr uint8_t kPrivFlag = 2;
inline constexpr uint8_t kReportableFlag = 4;

// RFC 3414, 6.3.1 and 8.1.1.
inline constexpr size_t kDigestSize = 12;
inline constexpr size_t kSaltSize = 8;
inline constexpr size_t kDesBlockSize = 8;

// Goes by range, so the order of the PduType values matters here and in VersionHas.
constexpr bool IsPdu(PduType type) { return type >= PduType::kGet && type <= PduType::kReport; }

// Version 1 ends at kV1Trap; the later versions have every PDU type but that one.
constexpr bool VersionHas(Version version, PduType type) {
  return IsPdu(type) &&
         (version == Version::kV1 ? type <= PduType::kV1Trap : type != PduType::kV1Trap);
}

// Version 1 knows neither Counter64 nor the exception values.
inline bool VersionHas(Version version, const AsnValue& value) {
  return version != Version::kV1 || (value.Type() != AsnType::kCounter64 && !value.IsException());
}

}  // namespace snmp
