/*
 * Renders an SNMP message as text for a trace. PrintPDU joins four parts in order: version and
 * type, the security fields of that version, the fields of that PDU type, and the varbinds or just
 * their number. Unknown codes get a placeholder or are left out, so an odd message can still be
 * printed. Long names and values are shortened.
 */
#include "snmp/trace_text.h"

#include <array>
#include <string_view>

#include "foundation/records.h"
#include "platform/runtime/text.h"

namespace velmora {
namespace {

using snmp::AsnType;
using snmp::PduType;

constexpr int kValueTextSize = 512;
constexpr size_t kLongestShown = 506;
constexpr size_t kLongestSecurityField = 255;

std::string Field(const char* label, const std::string& value) {
  // Pads the label to 20 columns, so that the values line up.
  return kwrt::Format("%-20s%s\n", label, value.c_str());
}

std::string Field(const char* label, int64_t value) { return Field(label, std::to_string(value)); }

const char* SecurityLevelText(snmp::SecLevel level) {
  // Tested first, so that only a known level reaches the translation.
  const bool known = level >= snmp::SecLevel::kNoAuthNoPriv && level <= snmp::SecLevel::kAuthPriv;
  return known ? snmp::TranslateSecLevel(level) : "Invalid Security Level";
}

const char* SecurityModelText(snmp::SecModel model) {
  switch (model) {
    case snmp::SecModel::kAny:
      return "secAny";
    case snmp::SecModel::kV1:
      return "v1";
    case snmp::SecModel::kV2c:
      return "v2c";
    case snmp::SecModel::kUsm:
      return "USM";
  }
  // Reached by a number outside the enumeration, which the switch lets through.
  return "Unknown";
}

std::string Header(const snmp::Message& message) {
  // Either translation may be null for an unknown code. The text then falls back to a placeholder,
  // beside the number itself.
  const char* version = snmp::TranslateVersion(message.GetVersion());
  const char* type = snmp::TranslatePduType(message.Type());
  return Field("version", kwrt::Format("%d (%s)", static_cast<int>(message.GetVersion()),
                                       version ? version : "UNRECOGNIZED")) +
         Field("msg", kwrt::Format("0x%02X %s", static_cast<unsigned>(message.Type()),
                                   type ? type : "(unrecognized)"));
}

// The fields are cut to 255 octets before conversion, so the printed text can be longer than that.
std::string UserSecurityFields(const snmp::V3Header& header) {
  return Field("engine-id", kwrt::ToHex(header.engineId.substr(0, kLongestSecurityField))) +
         Field("engine-boots", header.engineBoots) + Field("engine-time", header.engineTime) +
         Field("user-name", kwrt::Printable(header.userName.substr(0, kLongestSecurityField)));
}

std::string SecurityFields(const snmp::Message& message) {
  if (message.GetVersion() != snmp::Version::kV3) {
    return Field("community", kwrt::Printable(message.Community()));
  }
  const snmp::V3Header& header = message.V3();
  const snmp::SecModel model = header.securityModel;
  const int64_t max_size = header.maxSize;
  // A maxSize of 0 is shown as this side's own maximum. The user fields follow only under USM, the
  // model they belong to.
  return Field("msgId", header.msgId) +
         Field("msgMaxSize", max_size ? max_size : snmp::Message::MaxMessageSize()) +
         Field("reportable", header.reportable ? "yes" : "no") +
         Field("security-level", SecurityLevelText(header.securityLevel)) +
         Field("security-model",
               kwrt::Format("%d (%s)", static_cast<int>(model), SecurityModelText(model))) +
         (model == snmp::SecModel::kUsm ? UserSecurityFields(header) : "");
}

std::string PduFields(const snmp::Message& message) {
  switch (message.Type()) {
    case PduType::kGet:
    case PduType::kGetNext:
    case PduType::kResponse:
    case PduType::kSet:
    case PduType::kV2Trap:
      return Field("request-id", message.RequestId()) +
             Field("error-status", static_cast<int>(message.Error())) +
             Field("error-index", message.ErrorIndex());
    // GetBulk has non-repeaters and max-repetitions in the places where the other requests carry
    // error-status and error-index.
    case PduType::kGetBulk:
      return Field("request-id", message.RequestId()) +
             Field("non-repeaters", message.NonRepeaters()) +
             Field("max-repetitions", message.MaxRepetitions());
    case PduType::kV1Trap: {
      const snmp::V1TrapHeader& trap = message.V1Trap();
      return Field("enterprise", trap.enterprise.Text()) +
             Field("agent-addr", trap.agentAddr.ToChar()) + Field("generic-type", trap.generic) +
             Field("specific-type", trap.specific) + Field("timestamp", trap.timestamp);
    }
    default:
      // A type without a case adds no fields; the header has already shown its number.
      return {};
  }
}

std::string Shortened(std::string text) {
  // A text of 506 characters stays whole. One of 600 keeps its first 506 and gains the four of "
  // ...", which makes 510.
  if (text.size() > kLongestShown) text.replace(kLongestShown, std::string::npos, " ...");
  return text;
}

// The sprint functions take a KW_OCTETSTRING_T, so the octets are first copied into one, which
// frees itself. The caller picks the format by the function it passes, and the buffer of 512
// characters bounds the result.
std::string OctetsText(std::string_view octets,
                       int (*sprint)(const KW_OCTETSTRING_T*, char*, int)) {
  ScopedOctetString string;
  KWOctetStringSetN(&string, octets.data(), static_cast<int>(octets.size()));
  std::array<char, kValueTextSize> text{};
  sprint(&string, text.data(), kValueTextSize);
  return text.data();
}

std::string TextOrHex(std::string_view octets) {
  ScopedOctetString string;
  KWOctetStringSetN(&string, octets.data(), static_cast<int>(octets.size()));
  // The check sees all the octets, a closing zero included; whatever fails it is shown as hex.
  if (!KWDisplayStringCheck(&string)) return OctetsText(octets, KWOctetStringSprintHexN);
  // One closing zero is dropped, so the four octets of "abc" with its terminator print as abc.
  if (octets.ends_with('\0')) octets.remove_suffix(1);
  // Shortening comes last, so the limit applies to the text as printed and not to the raw octets.
  return Shortened(kwrt::Printable(octets));
}

// The type points to a string literal and needs no owner. The value stays empty for types that
// carry none, such as NULL and the exceptions.
struct ValueText {
  const char* type;
  std::string value;
};

ValueText Describe(const snmp::AsnValue& value) {
  // A view into the value, used only by the cases that hold octets.
  const std::string_view octets = value.Octets().View();
  switch (value.Type()) {
    case AsnType::kInteger:
      return {"Integer32", std::to_string(value.Integer())};
    case AsnType::kBitString:
      return {"BIT STRING", OctetsText(octets, KWOctetStringSprintHexN)};
    case AsnType::kOctetString:
      return {"OCTET STRING", TextOrHex(octets)};
    case AsnType::kNull:
      return {"NULL"};
    case AsnType::kObjectId:
      return {"OBJECT IDENTIFIER", Shortened(value.Oid().Text())};
    case AsnType::kIpAddress:
      return {"IpAddress", OctetsText(octets, KWOctetStringSprintIp)};
    case AsnType::kCounter32:
      return {"Counter32", std::to_string(value.Unsigned())};
    case AsnType::kGauge32:
      // Gauge32 and Unsigned32 share one tag on the wire, so the two cannot be told apart here.
      return {"Unsigned32", std::to_string(value.Unsigned())};
    case AsnType::kTimeTicks:
      return {"TimeTicks", std::to_string(value.Unsigned())};
    case AsnType::kCounter64:
      return {"Counter64", std::to_string(value.Counter64())};
    case AsnType::kNoSuchObject:
      return {"noSuchObject"};
    case AsnType::kNoSuchInstance:
      return {"noSuchInstance"};
    case AsnType::kEndOfMibView:
      return {"endOfMibView"};
    default:
      return {"(unrecognized type)"};
  }
}

std::string VarBindLines(const snmp::VarBindList& varbinds, bool verbose) {
  // Without verbose the trace gives away only the number of varbinds, neither names nor values.
  if (!verbose) return kwrt::Format("  (%zu variable bindings not shown)\n", varbinds.size());
  std::string lines = kwrt::Format("%zu variable bindings:\n", varbinds.size());
  for (const snmp::VarBind& varbind : varbinds) {
    const ValueText text = Describe(varbind.value);
    // Only the name is shortened here; Describe has already bounded the values that can grow long.
    lines += kwrt::Format("  %s\t %s\t%s\n", Shortened(varbind.name.Text()).c_str(), text.type,
                          text.value.c_str());
  }
  return lines;
}

}  // namespace

std::string PrintPDU(const snmp::Message& message, bool verbose) {
  return Header(message) + SecurityFields(message) + PduFields(message) +
         VarBindLines(message.VarBinds(), verbose);
}

}  // namespace velmora
