// One user as the user file holds it: length-prefixed fields, encrypted with Blowfish.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

using UserFields = std::vector<std::string>;

inline constexpr size_t kUserFileKeyLength = 29;
/// Every record fills whole blocks of the cipher.
inline constexpr size_t kUserRecordBlockSize = 8;
/// A field's length is written in two characters.
inline constexpr size_t kMaxUserFieldLength = 99;

/// Each field behind its length. Nothing when one is too long.
std::optional<std::string> JoinUserFields(const UserFields& fields);
/// The reverse. No fields at all unless the whole record is well formed.
UserFields SplitUserFields(std::string_view record);

/// Puts the record's length before it, fills the last block and encrypts. Nothing when the record
/// is too long or the cipher fails.
std::optional<std::string> EncryptUserRecord(std::string_view key, std::string_view record);
/// The reverse. Empty when the value does not decrypt to a record.
std::string DecryptUserRecord(std::string_view key, std::string_view value);

}  // namespace velmora
