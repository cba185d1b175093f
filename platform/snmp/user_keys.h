// The cryptography of the user-based security model: HMAC-MD5-96, HMAC-SHA-96 and CBC-DES.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <openssl/evp.h>

#include <velmora/snmp/target.h>

#include "platform/runtime/byte_reader.h"
#include "platform/runtime/crypto.h"
#include "platform/snmp/wire.h"

namespace snmp {

using Salt = std::array<uint8_t, kSaltSize>;

/// A DES key and its pre-IV (RFC 3414, 8.1.1.1).
inline constexpr size_t kPrivKeySize = 16;

/// The key of a password for one engine (RFC 3414, A.2). Nothing for an empty password, and when
/// OpenSSL does not have the hash function.
std::optional<std::string> LocalizeKey(AuthType hash, std::string_view password,
                                       std::string_view engine_id);

/// A target's keys as OpenSSL contexts, which are set up on first use and then kept.
/// Any thread may use the operations, on a user who Supports the level that they belong to.
class UserKeys {
 public:
  /// True when the user has the level's protocols and keys that fit them.
  static bool Supports(const Target& user, SecLevel level);

  /// `digest` lies in `whole`. Throws Exception::kBadAuthentication when OpenSSL fails.
  static void Sign(const Target& user, kwrt::Bytes whole, std::span<uint8_t, kDigestSize> digest);
  static bool Verify(const Target& user, kwrt::Bytes whole, kwrt::Bytes digest);

  /// Encrypts whole blocks in place, under a salt that this process never uses again. Throws
  /// Exception::kBadPrivacy when OpenSSL fails.
  static Salt Encrypt(const Target& user, std::span<uint8_t> blocks);
  static bool Decrypt(const Target& user, kwrt::Bytes salt, std::span<uint8_t> blocks);

 private:
  // One thread receives while another answers: with contexts for each, neither waits.
  class Direction {
   public:
    explicit Direction(bool encrypts) : encrypts_(encrypts) {}

    /// The digest of `whole` as if `field`, which lies in it, held zeros.
    std::optional<std::array<uint8_t, EVP_MAX_MD_SIZE>> Digest(const Target& user,
                                                               kwrt::Bytes whole,
                                                               kwrt::Bytes field);
    bool Crypt(const Target& user, kwrt::Bytes salt, std::span<uint8_t> blocks);

   private:
    bool StartMac(const Target& user);
    bool StartCipher(const Target& user, const uint8_t* iv);

    const bool encrypts_;
    std::mutex mutex_;
    AuthType mac_type_ = AuthType::kNone;
    kwrt::Owned<EVP_MAC_CTX, EVP_MAC_CTX_free> mac_;
    kwrt::CipherContext cipher_;
  };

  Direction inbound_{false};
  Direction outbound_{true};
};

}  // namespace snmp
