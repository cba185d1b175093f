/*
 * Turns passwords into keys for one engine, and signs, verifies, encrypts and decrypts messages
 * with a target's keys. The static operations choose the target's inbound or outbound Direction,
 * which locks its mutex, prepares its OpenSSL context and runs it over the data. A context keeps
 * its key between messages, so that later ones only rewind the HMAC or set a new IV. Supports has
 * to be asked first, because the operations do not check the sizes of the keys again.
 */
#include "platform/snmp/user_keys.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <openssl/core_names.h>
#include <openssl/crypto.h>

#include <velmora/snmp/exception.h>

#include "platform/runtime/secrets.h"

namespace snmp {
namespace {

struct Hash {
  const char* name;
  size_t key_size;
};

// Whatever is not kMd5 gets SHA-1, kNone included; LocalizeKey rules out kNone before it asks.
constexpr Hash HashOf(AuthType type) {
  return type == AuthType::kMd5 ? Hash{OSSL_DIGEST_NAME_MD5, 16} : Hash{OSSL_DIGEST_NAME_SHA1, 20};
}

// The hash of `size` bytes taken from `text` over and over.
std::optional<std::string> HashRepeated(const EVP_MD* hash, std::string_view text, size_t size) {
  const kwrt::Owned<EVP_MD_CTX, EVP_MD_CTX_free> context(EVP_MD_CTX_new());
  if (!context || !EVP_DigestInit_ex(context.get(), hash, nullptr)) return std::nullopt;
  while (size > 0) {
    // The last piece is cut to what is left: 1,048,576 bytes of a 10-character password are
    // 104,857 whole copies and 6 bytes. An empty text would keep this loop running for ever.
    const size_t piece = std::min(size, text.size());
    if (!EVP_DigestUpdate(context.get(), text.data(), piece)) return std::nullopt;
    size -= piece;
  }
  std::array<uint8_t, EVP_MAX_MD_SIZE> digest;
  unsigned length = 0;
  if (!EVP_DigestFinal_ex(context.get(), digest.data(), &length)) return std::nullopt;
  return std::string(kwrt::AsText({digest.data(), length}));
}

// RFC 3414 would begin a salt with the boots counter, to keep the runs of an engine apart. A
// random start does that too, and also where the counter was lost or is another engine's.
Salt NextSalt() {
  static std::atomic<uint64_t> next = [] {
    uint64_t start = 0;
    EntropyFill(&start, sizeof start);
    return start;
  }();
  // Each caller gets a different number, and no other memory depends on the counter, so relaxed
  // order is enough.
  const uint64_t number = next.fetch_add(1, std::memory_order_relaxed);
  Salt salt;
  std::memcpy(salt.data(), &number, salt.size());
  return salt;
}

}  // namespace

std::optional<std::string> LocalizeKey(AuthType hash, std::string_view password,
                                       std::string_view engine_id) {
  constexpr size_t kStretchedSize = 1024 * 1024;
  if (hash == AuthType::kNone || password.empty()) return std::nullopt;
  const kwrt::Owned<EVP_MD, EVP_MD_free> function(
      EVP_MD_fetch(kwrt::CryptoContext(), HashOf(hash).name, nullptr));
  if (!function) return std::nullopt;
  const auto key = HashRepeated(function.get(), password, kStretchedSize);
  if (!key) return std::nullopt;
  // With the engine id between two copies of the key, one password gives different keys on
  // different engines. For MD5 and a 12-byte id this is 16 + 12 + 16 = 44 bytes, which are hashed
  // just once.
  const std::string bracketed = *key + std::string(engine_id) + *key;
  return HashRepeated(function.get(), bracketed, bracketed.size());
}

bool UserKeys::Supports(const Target& user, SecLevel level) {
  if (level < SecLevel::kNoAuthNoPriv || level > user.Attributes().Level()) return false;
  if (level == SecLevel::kNoAuthNoPriv) return true;
  // The authentication key must have exactly the size of the hash. A privacy key may be longer, as
  // the 20 bytes that SHA-1 gives are: only its first 16 are used.
  if (user.AuthKey().size() != HashOf(user.Attributes().Auth()).key_size) return false;
  return level == SecLevel::kAuthNoPriv || user.PrivKey().size() >= kPrivKeySize;
}

void UserKeys::Sign(const Target& user, kwrt::Bytes whole, std::span<uint8_t, kDigestSize> digest) {
  // Digest reads the field as zeros whatever it holds now, so it need not be cleared first. Only
  // the first 12 bytes of the hash are sent.
  const auto computed = user.prepared_->outbound_.Digest(user, whole, digest);
  if (!computed) throw Exception(Exception::kBadAuthentication);
  std::copy_n(computed->begin(), kDigestSize, digest.begin());
}

bool UserKeys::Verify(const Target& user, kwrt::Bytes whole, kwrt::Bytes digest) {
  // Digest relies on this size when it steps over the field.
  if (digest.size() != kDigestSize) return false;
  const auto computed = user.prepared_->inbound_.Digest(user, whole, digest);
  // The comparison takes equally long wherever the first difference lies, so its duration does not
  // tell how much of the digest was right.
  return computed && CRYPTO_memcmp(computed->data(), digest.data(), kDigestSize) == 0;
}

Salt UserKeys::Encrypt(const Target& user, std::span<uint8_t> blocks) {
  const Salt salt = NextSalt();
  if (!user.prepared_->outbound_.Crypt(user, salt, blocks)) throw Exception(Exception::kBadPrivacy);
  return salt;
}

bool UserKeys::Decrypt(const Target& user, kwrt::Bytes salt, std::span<uint8_t> blocks) {
  // Crypt reads 8 bytes of salt and runs the cipher without padding, so 24 bytes of data can pass,
  // but 20 cannot.
  if (salt.size() != kSaltSize || blocks.empty() || blocks.size() % kDesBlockSize != 0) {
    return false;
  }
  return user.prepared_->inbound_.Crypt(user, salt, blocks);
}

bool UserKeys::Direction::StartMac(const Target& user) {
  const AuthType type = user.Attributes().Auth();
  // Without a key OpenSSL starts again from the pads that it has.
  if (mac_type_ == type) return EVP_MAC_init(mac_.get(), nullptr, 0, nullptr) == 1;

  // Cleared until the new context has its key. After a failure the next call then builds again and
  // does not take the short way above.
  mac_type_ = AuthType::kNone;
  const kwrt::Owned<EVP_MAC, EVP_MAC_free> hmac(
      EVP_MAC_fetch(kwrt::CryptoContext(), OSSL_MAC_NAME_HMAC, nullptr));
  mac_.reset(hmac ? EVP_MAC_CTX_new(hmac.get()) : nullptr);
  std::string hash = HashOf(type).name;
  // The parameters only point to the text of `hash`, which therefore has to live until
  // EVP_MAC_init has read it. A length of 0 stands for a zero-terminated string.
  const OSSL_PARAM parameters[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, hash.data(), 0),
      OSSL_PARAM_construct_end()};
  const kwrt::Bytes key = kwrt::AsBytes(user.AuthKey());
  if (!mac_ || !EVP_MAC_init(mac_.get(), key.data(), key.size(), parameters)) return false;
  mac_type_ = type;
  return true;
}

std::optional<std::array<uint8_t, EVP_MAX_MD_SIZE>> UserKeys::Direction::Digest(const Target& user,
                                                                                kwrt::Bytes whole,
                                                                                kwrt::Bytes field) {
  static constexpr std::array<uint8_t, kDigestSize> kZeros{};
  // A difference of pointers, so `field` must be a view into `whole` and not a copy. For a field
  // at 50 in 120 bytes the pieces are 50 bytes, 12 zeros and the 58 bytes from 62 on.
  const auto offset = static_cast<size_t>(field.data() - whole.data());
  const kwrt::Bytes pieces[] = {whole.first(offset), kZeros, whole.subspan(offset + kDigestSize)};

  std::lock_guard lock(mutex_);
  if (!StartMac(user)) return std::nullopt;
  for (const kwrt::Bytes piece : pieces) {
    if (!EVP_MAC_update(mac_.get(), piece.data(), piece.size())) return std::nullopt;
  }
  std::array<uint8_t, EVP_MAX_MD_SIZE> digest{};
  size_t length = 0;
  if (!EVP_MAC_final(mac_.get(), digest.data(), &length, digest.size())) return std::nullopt;
  return digest;
}

bool UserKeys::Direction::StartCipher(const Target& user, const uint8_t* iv) {
  // Null for cipher and key, and -1 for the direction, keep what the context has; only the IV
  // changes.
  if (cipher_) return EVP_CipherInit_ex2(cipher_.get(), nullptr, nullptr, iv, -1, nullptr) == 1;

  kwrt::CipherContext cipher(EVP_CIPHER_CTX_new());
  const uint8_t* key = kwrt::AsBytes(user.PrivKey()).data();
  if (!cipher || !kwrt::DesCbc() ||
      !EVP_CipherInit_ex2(cipher.get(), kwrt::DesCbc(), key, iv, encrypts_ ? 1 : 0, nullptr)) {
    return false;
  }
  cipher_ = std::move(cipher);
  return true;
}

bool UserKeys::Direction::Crypt(const Target& user, kwrt::Bytes salt, std::span<uint8_t> blocks) {
  // Bytes 0 to 7 of the key are the DES key and bytes 8 to 15 the pre-IV. XOR with the salt gives
  // each message its own IV: 0x0F and 0x01 make 0x0E.
  const kwrt::Bytes pre_iv = kwrt::AsBytes(user.PrivKey()).subspan(kPrivKeySize - kSaltSize);
  std::array<uint8_t, kDesBlockSize> iv;
  for (size_t i = 0; i < iv.size(); ++i) iv[i] = pre_iv[i] ^ salt[i];

  // Held across both calls, since another thread's IV between them would spoil this message.
  std::lock_guard lock(mutex_);
  // EVP_Cipher takes whole blocks as they are: it neither pads nor holds the last one back.
  return StartCipher(user, iv.data()) && EVP_Cipher(cipher_.get(), blocks.data(), blocks.data(),
                                                    static_cast<unsigned>(blocks.size())) > 0;
}

}  // namespace snmp
