// A message as one line of a log.
#include <velmora/snmp/message.h>

#include "platform/runtime/byte_reader.h"
#include "platform/runtime/text.h"

namespace snmp {
namespace {

using kwrt::Format;

// TranslateVersion and TranslatePduType return null for a number they do not list, which must not
// reach a %s.
const char* OrUnknown(const char* name) { return name ? name : "unknown"; }

std::string Quoted(std::string_view octets) {
  return Format("\"%s\"", kwrt::Printable(octets).c_str());
}

// Only a value of exactly four octets is shown as an address; one of any other length appears in
// hex, so a malformed value can still be read in the log.
std::string AddressText(std::string_view octets) {
  const kwrt::ByteReader address(kwrt::AsBytes(octets));
  return address.Size() == sizeof(uint32_t) ? vok::IpAddr(address.U32(0)).ToChar()
                                            : kwrt::ToHex(octets);
}

// The switch has no default, and each listed type returns from its own case. A number outside the
// list reaches the last line and is logged as such.
std::string ValueText(const AsnValue& value) {
  const std::string_view octets = value.Octets().View();
  switch (value.Type()) {
    case AsnType::kInteger:
      return "INTEGER " + std::to_string(value.Integer());
    case AsnType::kBitString:
      return "BIT STRING " + kwrt::ToHex(octets);
    case AsnType::kOctetString:
      return Quoted(octets);
    case AsnType::kNull:
      return "NULL";
    case AsnType::kObjectId:
      return value.Oid().Text();
    case AsnType::kIpAddress:
      return "IpAddress " + AddressText(octets);
    case AsnType::kCounter32:
      return "Counter32 " + std::to_string(value.Unsigned());
    case AsnType::kGauge32:
      return "Gauge32 " + std::to_string(value.Unsigned());
    case AsnType::kTimeTicks:
      return "TimeTicks " + std::to_string(value.Unsigned());
    case AsnType::kOpaque:
      return "Opaque " + kwrt::ToHex(octets);
    case AsnType::kCounter64:
      return "Counter64 " + std::to_string(value.Counter64());
    case AsnType::kNoSuchObject:
      return "noSuchObject";
    case AsnType::kNoSuchInstance:
      return "noSuchInstance";
    case AsnType::kEndOfMibView:
      return "endOfMibView";
  }
  return Format("type %d", static_cast<int>(value.Type()));
}

// Starts with a space, like PduText, because Print appends both directly to what it has. Empty
// names are left out.
std::string SecurityText(const V3Header& header) {
  std::string text = Format(" level=%s", TranslateSecLevel(header.securityLevel));
  if (!header.userName.empty()) text += " user=" + Quoted(header.userName);
  if (!header.contextName.empty()) text += " context=" + Quoted(header.contextName);
  return text;
}

// A v1 trap returns early, since it has its own header in place of a request ID and error fields.
std::string PduText(const Message& message) {
  if (message.Type() == PduType::kV1Trap) {
    const V1TrapHeader& trap = message.V1Trap();
    return Format(" enterprise=%s agent-addr=%s generic=%d specific=%d timestamp=%u",
                  trap.enterprise.Text().c_str(), trap.agentAddr.ToChar().c_str(), trap.generic,
                  trap.specific, trap.timestamp);
  }
  std::string text = Format(" request-id=%d", message.RequestId());
  // GetBulk is tested before the error, because its PDU has the repetition numbers where others
  // have the error fields. Those others show an error only when there is one.
  if (message.Type() == PduType::kGetBulk) {
    text += Format(" non-repeaters=%d max-repetitions=%d", message.NonRepeaters(),
                   message.MaxRepetitions());
  } else if (message.Error() != ErrorStatus::kNoError) {
    text += Format(" error-status=%d error-index=%d", static_cast<int>(message.Error()),
                   message.ErrorIndex());
  }
  return text;
}

}  // namespace

void Message::Print(bool with_varbinds, std::string& text) const {
  text = Format("%s %s to %s:%u", OrUnknown(TranslateVersion(version_)),
                OrUnknown(TranslatePduType(type_)), destination_.address.ToChar().c_str(),
                unsigned{destination_.port});
  // The other versions have no security header worth a place in the line.
  if (version_ == Version::kV3) text += SecurityText(v3_);
  text += PduText(*this);
  if (!with_varbinds) return;
  for (const VarBind& varbind : varbinds_) {
    text += "; " + varbind.name.Text() + " = " + ValueText(varbind.value);
  }
}

}  // namespace snmp
