// The words for the protocol's numbers.
#include <cstddef>

#include <velmora/snmp/exception.h>
#include <velmora/snmp/protocol.h>

namespace snmp {
namespace {

// One row of a table that TextOf reads from number to text and Parse from text to number.
template <typename Number>
struct Name {
  Number number;
  const char* text;
};

// These words are also what ParseSecModel accepts, so changing one changes the input that is
// understood: version 2c is "2c" here, without the "v" that version 1 has.
constexpr Name<SecModel> kModels[] = {{SecModel::kAny, "any"},
                                      {SecModel::kV1, "v1"},
                                      {SecModel::kV2c, "2c"},
                                      {SecModel::kUsm, "usm"}};

// Serves ParseSecLevel as well as the log, so the spelling matters in both directions.
constexpr Name<SecLevel> kLevels[] = {{SecLevel::kNoAuthNoPriv, "noAuthNoPriv"},
                                      {SecLevel::kAuthNoPriv, "authNoPriv"},
                                      {SecLevel::kAuthPriv, "authPriv"}};

// More than names: the encoder refuses a version that is not listed here with kBadVersion, so a
// new row also lets that version through its first check.
constexpr Name<Version> kVersions[] = {
    {Version::kV1, "SNMPv1"}, {Version::kV2c, "SNMPv2c"}, {Version::kV3, "SNMPv3"}};

constexpr Name<PduType> kPduTypes[] = {
    {PduType::kGet, "Get"},       {PduType::kGetNext, "GetNext"}, {PduType::kResponse, "Response"},
    {PduType::kSet, "Set"},       {PduType::kV1Trap, "v1Trap"},   {PduType::kGetBulk, "GetBulk"},
    {PduType::kInform, "Inform"}, {PduType::kV2Trap, "v2Trap"},   {PduType::kReport, "Report"}};

// Keyed by int, the code that an Exception carries.
constexpr Name<int> kExceptions[] = {
    {Exception::kParseError, "ASN Parse Error"},
    {Exception::kInvalidFormat, "Invalid SNMP message format"},
    {Exception::kBadVersion, "Bad SNMP version"},
    {Exception::kInvalidPdu, "Invalid SNMP PDU format"},
    {Exception::kInvalidVarBind, "Invalid SNMP VarBind format"},
    {Exception::kInconsistentPdu, "Inconsistent PDU encoding"},
    {Exception::kUnrecognizedPdu, "Unrecognized PDU"},
    {Exception::kUnrecognizedType, "Unrecognized ASN type"},
    {Exception::kTrailingBytes, "Inconsistent PDU encoding - trailing bytes"},
    {Exception::kBadCommunityName, "Bad community name"},
    {Exception::kBadCommunityUse, "Bad community use"},
    {Exception::kEncodeError, "ASN Encode error"},
    {Exception::kEncodeUnknownPdu, "ASN Encode: unknown PDU"},
    {Exception::kEncodeUnrecognizedType, "ASN Encode: unrecognized ASN type"},
    {Exception::kBufferOverflow, "ASN Encode: buffer overflow"},
    {Exception::kNoPdu, "No PDU"},
    {Exception::kSocketError, "General socket error"},
    {Exception::kBindError, "Bind Error"},
    {Exception::kTimeout, "Timeout"},
    {Exception::kBadAuthentication, "SNMPv3 - Bad authentication"},
    {Exception::kBadPrivacy, "SNMPv3 - Bad Privacy"},
    {Exception::kBadSecurityModel, "SNMPv3 - Bad Security model"},
    {Exception::kInvalidMessage, "Invalid Message"},
    {Exception::kUnknownPduHandler, "Unknown PDU handler"},
    {Exception::kUnknownEngineId, "USM - Unknown EngineId"},
    {Exception::kUnknownUser, "USM - Unknown user"},
    {Exception::kUnsupportedSecLevel, "USM - Unsupported security level"},
    {Exception::kWrongDigest, "USM - Wrong digest"},
    {Exception::kNotInTimeWindow, "USM - Out of time window"},
    {Exception::kDecryptionError, "USM - Decryption error"}};

// The array's length is deduced from the argument, so a table can grow without a count to keep in
// step. The caller chooses what an unlisted number gives.
template <typename Number, size_t kCount>
const char* TextOf(const Name<Number> (&names)[kCount], Number number, const char* otherwise) {
  for (const auto& name : names) {
    if (name.number == number) return name.text;
  }
  return otherwise;
}

// Compares whole words and minds their case: "authPriv" is found, "AUTHPRIV" is not. On failure
// the caller's number is left as it was.
template <typename Number, size_t kCount>
bool Parse(const Name<Number> (&names)[kCount], std::string_view text, Number& number) {
  for (const auto& name : names) {
    // The view makes this a comparison of characters, not of pointers.
    if (name.text == text) {
      number = name.number;
      return true;
    }
  }
  return false;
}

}  // namespace

bool ParseSecModel(std::string_view text, SecModel& model) { return Parse(kModels, text, model); }
bool ParseSecLevel(std::string_view text, SecLevel& level) { return Parse(kLevels, text, level); }

// An unlisted model or level gives a word that can be printed as it is.
const char* TranslateSecModel(SecModel model) { return TextOf(kModels, model, "unknown"); }
const char* TranslateSecLevel(SecLevel level) { return TextOf(kLevels, level, "unknown"); }
// Null marks a version that is not listed. CheckHeader depends on that, so a word like "unknown"
// here would let bad versions pass its test.
const char* TranslateVersion(Version version) { return TextOf(kVersions, version, nullptr); }
const char* TranslatePduType(PduType type) { return TextOf(kPduTypes, type, nullptr); }

// The text is a literal from the table, so the pointer stays valid after the exception is gone,
// and nothing is allocated that could throw. An unlisted code gives an empty string, not null.
const char* Exception::what() const noexcept { return TextOf(kExceptions, code_, ""); }

}  // namespace snmp
