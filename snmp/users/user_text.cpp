#include "snmp/users/user_text.h"

#include <cstdlib>

#include <velmora/console.h>
#include <velmora/log.h>
#include <velmora/user_store.h>

#include "platform/runtime/text.h"

namespace velmora {
namespace {

constexpr long kNotificationPort = 162;
constexpr size_t kMinEngineIdLength = 5;
constexpr size_t kMaxEngineIdLength = 32;

/// The places of a user's words.
enum Field : size_t { kName, kAuthProtocol, kAuthPassword, kPrivProtocol, kPrivPassword };

using Fields = std::span<const std::string>;

bool IsSeparator(char c) {
  return !kwrt::IsDigit(c) && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z');
}

/// Where the protocol was left out, the password stands in its place; and what a script prints may
/// go to the log.
const char* ShownProtocol(const std::string& word) {
  return word.size() < kMinPasswordLength ? word.c_str() : "********";
}

std::optional<snmp::AuthType> ParseAuthentication(Fields fields) {
  if (fields.size() <= kAuthProtocol) return snmp::AuthType::kNone;
  const std::string protocol = kwrt::MakeLower(fields[kAuthProtocol]);
  if (protocol != "md5" && protocol != "sha") {
    KWConsolePrint("\nError in adding user %s. Auth type of %s is invalid\n", fields[kName].c_str(),
                   ShownProtocol(fields[kAuthProtocol]));
    return std::nullopt;
  }
  if (fields.size() <= kAuthPassword || fields[kAuthPassword].size() < kMinPasswordLength) {
    KWConsolePrint(
        "\nError in adding user %s. Auth password must be 8 characters or greater in length\n",
        fields[kName].c_str());
    return std::nullopt;
  }
  return protocol == "md5" ? snmp::AuthType::kMd5 : snmp::AuthType::kSha;
}

std::optional<snmp::PrivType> ParsePrivacy(Fields fields) {
  if (fields.size() <= kPrivProtocol) return snmp::PrivType::kNone;
  if (fields.size() <= kPrivPassword) return std::nullopt;
  if (kwrt::MakeLower(fields[kPrivProtocol]) != "des") {
    KWConsolePrint("\nError in adding user %s. Priv type of %s is invalid\n", fields[kName].c_str(),
                   ShownProtocol(fields[kPrivProtocol]));
    return std::nullopt;
  }
  if (fields[kPrivPassword].size() < kMinPasswordLength) {
    KWConsolePrint(
        "\nError in adding user %s. Priv password must be 8 characters or greater in length\n",
        fields[kName].c_str());
    return std::nullopt;
  }
  return snmp::PrivType::kDes;
}

}  // namespace

std::optional<snmp::USMAttributes> UserStore::ParseUser(std::span<const std::string> fields) {
  if (fields.empty()) return std::nullopt;
  const auto auth = ParseAuthentication(fields);
  if (!auth) return std::nullopt;
  const auto priv = ParsePrivacy(fields);
  if (!priv) return std::nullopt;

  snmp::USMAttributes attributes(*auth, *priv);
  attributes.userName = fields[kName];
  if (*auth != snmp::AuthType::kNone) attributes.SetAuthPass(fields[kAuthPassword]);
  if (*priv != snmp::PrivType::kNone) attributes.SetPrivPass(fields[kPrivPassword]);
  KWLog(KW_LOG_DEBUG, "[SNMP][USM] Created new user %s", attributes.userName.c_str());
  return attributes;
}

std::optional<vok::IpEndpoint> ParseAddressPort(std::string_view text) {
  const vok::IpAddr address(kwrt::TakeUntil(text, ':'));
  const long port =
      text.empty() ? kNotificationPort : std::strtol(std::string(text).c_str(), nullptr, 10);
  if (!address.IsValid() || port < 0 || port > UINT16_MAX) return std::nullopt;
  return vok::IpEndpoint{address, static_cast<uint16_t>(port)};
}

std::string AddressPortText(const vok::IpEndpoint& endpoint) {
  return endpoint.address.ToChar() + kwrt::Format(":%u", unsigned{endpoint.port});
}

std::optional<std::string> ParseEngineId(std::string_view text) {
  std::string octets;
  int high = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsSeparator(text[i]) && ++i == text.size()) break;
    const int digit = kwrt::HexDigitValue(text[i]);
    if (digit < 0) return std::nullopt;
    if (high >= 0) {
      octets += static_cast<char>(high << 4 | digit);
      high = -1;
    } else {
      high = digit;
    }
  }
  if (octets.size() < kMinEngineIdLength || octets.size() > kMaxEngineIdLength) return std::nullopt;
  return octets;
}

}  // namespace velmora
