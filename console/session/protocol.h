// What the agent and the console client agree on, above the channel.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/byte_reader.h"
#include "platform/runtime/stash.h"

namespace velmora {

/// A request datagram is this and the TCP port to call back. No SNMP message starts with a zero.
inline constexpr std::string_view kConsoleRequestMagic{"\0QuxeCons", 9};

inline std::string MakeConsoleRequest(uint16_t port) {
  return std::string(kConsoleRequestMagic) + static_cast<char>(port >> 8) + static_cast<char>(port);
}

inline std::optional<uint16_t> ParseConsoleRequest(kwrt::Bytes datagram) {
  const kwrt::ByteReader reader(datagram);
  if (!kwrt::AsText(datagram).starts_with(kConsoleRequestMagic) ||
      !reader.Has(kConsoleRequestMagic.size(), sizeof(uint16_t))) {
    return std::nullopt;
  }
  return reader.U16(kConsoleRequestMagic.size());
}

/// For calling back and logging in together. It is how long a stray request can hold the console.
inline constexpr std::chrono::seconds kLoginLimit{5};

/// The directory of the configuration directory where the temporary passwords wait, which only
/// the agent's user may enter.
inline constexpr char kStashDirectory[] = ".stash";

/// Its path, for messages.
inline std::string StashDirectory(const std::string& config_dir) {
  return config_dir + '/' + kStashDirectory;
}

/// The name of the temporary passwords, for the configuration directory whose number is %q.
inline constexpr std::string_view kStashPattern = "CpydbooECRVjbwvsbsNkbcbidTudyunzb_%q";

/// The prefix of the stash entries that hold the temporary password of the call that comes from
/// the agent's `port`, for the open configuration directory: each login has its own.
inline std::optional<std::string> TemporaryPasswordStash(const kwrt::UniqueFd& config_dir,
                                                         uint16_t port) {
  std::optional<std::string> prefix = kwrt::StashName(kStashPattern, config_dir);
  if (prefix) *prefix += '.' + std::to_string(port);
  return prefix;
}

// The status records.
inline constexpr std::string_view kStatusComplete = "\001C";
inline constexpr std::string_view kStatusIncomplete = "\001I";
inline constexpr std::string_view kStatusLogout = "\001!";

}  // namespace velmora
