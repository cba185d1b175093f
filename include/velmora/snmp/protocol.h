/// The numbers of the SNMP protocols.
#pragma once

#include <cstdint>
#include <string_view>

#include <velmora/export.h>

namespace snmp {

enum class Version : int32_t { kV1 = 0, kV2c = 1, kV3 = 3 };

/// Numbered by their BER tags.
enum class PduType : uint8_t {
  kNone = 0,  ///< Not set, or not decoded.
  kGet = 0xA0,
  kGetNext = 0xA1,
  kResponse = 0xA2,
  kSet = 0xA3,
  kV1Trap = 0xA4,
  kGetBulk = 0xA5,
  kInform = 0xA6,
  kV2Trap = 0xA7,
  kReport = 0xA8
};

/// RFC 3416, section 3.
enum class ErrorStatus : int32_t {
  kNoError = 0,
  kTooBig = 1,
  kNoSuchName = 2,
  kBadValue = 3,
  kReadOnly = 4,
  kGenErr = 5,
  kNoAccess = 6,
  kWrongType = 7,
  kWrongLength = 8,
  kWrongEncoding = 9,
  kWrongValue = 10,
  kNoCreation = 11,
  kInconsistentValue = 12,
  kResourceUnavailable = 13,
  kCommitFailed = 14,
  kUndoFailed = 15,
  kAuthorizationError = 16,
  kNotWritable = 17,
  kInconsistentName = 18
};

/// RFC 3411, section 5.
enum class SecModel : int32_t { kAny = 0, kV1 = 1, kV2c = 2, kUsm = 3 };
enum class SecLevel : int32_t { kNoAuthNoPriv = 1, kAuthNoPriv = 2, kAuthPriv = 3 };

/// The words are "any", "v1", "2c" and "usm", and "noAuthNoPriv", "authNoPriv" and "authPriv", in
/// that case. Any other word gives false and changes nothing.
KW_API bool ParseSecModel(std::string_view text, SecModel& model);
KW_API bool ParseSecLevel(std::string_view text, SecLevel& level);

/// The same words; "unknown" for a number that has none.
KW_API const char* TranslateSecModel(SecModel model);
KW_API const char* TranslateSecLevel(SecLevel level);

/// "SNMPv1", "SNMPv2c" or "SNMPv3"; null for any other number.
KW_API const char* TranslateVersion(Version version);

/// "Get", "GetNext", "Response", "Set", "v1Trap", "GetBulk", "Inform", "v2Trap" or "Report"; null
/// for any other number.
KW_API const char* TranslatePduType(PduType type);

}  // namespace snmp
