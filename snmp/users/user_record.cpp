/*
 * Converts between a user's fields and one encrypted record. On the way out, JoinUserFields puts a
 * length before each field, and EncryptUserRecord adds the total length, pads to whole blocks and
 * encrypts. The way back undoes this in reverse order, and each length is checked against what is
 * left. A wrong key or a damaged value normally shows up as a length that does not fit, and the
 * result is then empty.
 */
#include "snmp/users/user_record.h"

#include "platform/runtime/byte_reader.h"
#include "platform/runtime/crypto.h"
#include "platform/runtime/text.h"

namespace velmora {
namespace {

constexpr size_t kBlockSize = kUserRecordBlockSize;
constexpr size_t kFieldLengthWidth = 2;
constexpr size_t kRecordLengthWidth = 3;
// The largest number that three digits can hold.
constexpr size_t kMaxRecordLength = 999;

enum Direction { kDecrypt = 0, kEncrypt = 1 };

/// Blowfish in ECB mode over whole blocks.
std::optional<std::string> Blowfish(Direction direction, std::string_view key,
                                    std::string_view blocks) {
  const EVP_CIPHER* cipher = kwrt::BlowfishEcb();
  const kwrt::CipherContext owner(EVP_CIPHER_CTX_new());
  EVP_CIPHER_CTX* context = owner.get();
  std::string result(blocks.size(), '\0');
  int written = 0;
  // The key's length has to be set before the key: the default would cut it to 16 octets.
  const bool done =
      cipher != nullptr && context != nullptr &&
      EVP_CipherInit_ex2(context, cipher, nullptr, nullptr, direction, nullptr) == 1 &&
      EVP_CIPHER_CTX_set_key_length(context, static_cast<int>(key.size())) == 1 &&
      EVP_CipherInit_ex2(context, nullptr, kwrt::AsBytes(key).data(), nullptr, direction,
                         nullptr) == 1 &&
      EVP_CIPHER_CTX_set_padding(context, 0) == 1 &&
      EVP_CipherUpdate(context, reinterpret_cast<unsigned char*>(result.data()), &written,
                       kwrt::AsBytes(blocks).data(), static_cast<int>(blocks.size())) == 1;
  // Padding is off and there is no final call, so an incomplete last block would produce no
  // output. The size check turns that into a failure.
  if (!done || static_cast<size_t>(written) != result.size()) return std::nullopt;
  return result;
}

/// Takes a decimal number of `width` characters, blanks included, off the front of `text`.
std::optional<uint32_t> TakeLength(std::string_view& text, size_t width) {
  if (text.size() < width) return std::nullopt;
  const std::string_view digits = kwrt::Trim(text.substr(0, width));
  text.remove_prefix(width);
  return kwrt::ToUInt32(digits);
}

}  // namespace

std::optional<std::string> JoinUserFields(const UserFields& fields) {
  std::string record;
  for (const std::string& field : fields) {
    if (field.size() > kMaxUserFieldLength) return std::nullopt;
    // The length is padded with a blank on the right: "admin" becomes "5 admin", and a field of 12
    // characters starts with "12". TakeLength trims the blank away.
    record += kwrt::Format("%-2i", static_cast<int>(field.size()));
    record += field;
  }
  return record;
}

UserFields SplitUserFields(std::string_view record) {
  UserFields fields;
  while (!record.empty()) {
    const auto length = TakeLength(record, kFieldLengthWidth);
    // One bad length discards the fields already split off, so a caller never sees half a user.
    if (!length || *length > record.size()) return {};
    fields.emplace_back(record.substr(0, *length));
    record.remove_prefix(*length);
  }
  return fields;
}

std::optional<std::string> EncryptUserRecord(std::string_view key, std::string_view record) {
  if (record.size() > kMaxRecordLength) return std::nullopt;
  std::string plain = kwrt::Format("%03zu", record.size());
  plain += record;
  // Rounds up to a multiple of 8. A record of 20 characters is 23 with its length and grows to 24;
  // one of 21 is 24 already and gets no blanks.
  plain.resize((plain.size() + kBlockSize - 1) / kBlockSize * kBlockSize, ' ');
  return Blowfish(kEncrypt, key, plain);
}

std::string DecryptUserRecord(std::string_view key, std::string_view value) {
  // Blowfish needs whole blocks, so a value of 20 octets is cut to 16. If the record needed the
  // rest, the length check below rejects it.
  value.remove_suffix(value.size() % kBlockSize);
  const auto plain = Blowfish(kDecrypt, key, value);
  if (!plain) return {};
  std::string_view record = *plain;
  const auto length = TakeLength(record, kRecordLengthWidth);
  if (!length || *length > record.size()) return {};
  return std::string(record.substr(0, *length));
}

}  // namespace velmora
