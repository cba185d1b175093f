// Reading the words that describe a user, on the console and in the user file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <velmora/address.h>

namespace velmora {

/// RFC 3414, 11.2. In the user file it holds for the keys, which stand in the passwords' places.
inline constexpr size_t kMinPasswordLength = 8;

/// Reads "10.1.2.3:162", where the port may be left out.
std::optional<vok::IpEndpoint> ParseAddressPort(std::string_view text);
/// The reverse.
std::string AddressPortText(const vok::IpEndpoint& endpoint);

/// The 5 to 32 octets (RFC 3411, SnmpEngineID) that hexadecimal digits spell. Each digit may have
/// one separator before it, and a last digit without a partner is dropped.
std::optional<std::string> ParseEngineId(std::string_view text);

}  // namespace velmora
