// A password is kept as nonce, AES-256-GCM ciphertext and tag, in the URL-safe base 64 of RFC 4648
// without padding, whose alphabet has nothing that the console reads specially.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/runtime/byte_reader.h"
#include "platform/runtime/crypto.h"
#include "platform/runtime/secrets.h"

namespace {

constexpr char kKeyName[] = "PasswordKey";
constexpr size_t kKeyLength = 43;  // 256 bits, six to a character
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

// Negative, so that a caller can tell them from a length, which may be 0.
enum Failure { kNoKey = -1, kTooLong = -2, kDamaged = -3, kNoCipher = -4 };

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Each byte adds eight bits and a character leaves for every six; what is left over is filled up
// with zeros. The byte 0xFF gives 63 and then 48, "_w". Older bits may shift out of the top, since
// at most 13 are still needed.
std::string Encode(kwrt::Bytes bytes) {
  std::string word;
  unsigned bits = 0;
  int count = 0;
  for (const uint8_t byte : bytes) {
    bits = bits << 8 | byte;
    for (count += 8; count >= 6; count -= 6) word += kAlphabet[bits >> (count - 6) & 63];
  }
  if (count > 0) word += kAlphabet[bits << (6 - count) & 63];
  return word;
}

// Empty unless `word` is exactly what Encode gives.
std::vector<uint8_t> Decode(std::string_view word) {
  std::vector<uint8_t> bytes;
  unsigned bits = 0;
  int count = 0;
  for (const char c : word) {
    // A character outside the alphabet gives npos, which the mask turns into 63, the value of '_'.
    // The comparison at the end then rejects the word.
    bits = bits << 6 | (kAlphabet.find(c) & 63);
    if ((count += 6) >= 8) bytes.push_back(static_cast<uint8_t>(bits >> (count -= 8)));
  }
  // This also catches stray low bits: "_x" yields 0xFF just as "_w" does, but only "_w" comes
  // back.
  if (Encode(bytes) != word) bytes.clear();
  return bytes;
}

enum Direction { kOpen, kSeal };

// Works in place on nonce, text and tag.
bool Crypt(Direction direction, const std::string& secret, std::span<uint8_t> sealed) {
  // `sealed` must hold at least nonce and tag, 28 bytes, or this size wraps round.
  const auto text = sealed.subspan(kNonceSize, sealed.size() - kNonceSize - kTagSize);
  uint8_t* const tag = sealed.last(kTagSize).data();
  const kwrt::Owned<EVP_CIPHER, EVP_CIPHER_free> cipher(
      EVP_CIPHER_fetch(kwrt::CryptoContext(), "AES-256-GCM", nullptr));
  const kwrt::CipherContext context(EVP_CIPHER_CTX_new());
  const auto control = [&](int operation) {
    return EVP_CIPHER_CTX_ctrl(context.get(), operation, kTagSize, tag) == 1;
  };
  // SHA-256 turns a secret of whatever length into the 32 bytes that the cipher takes as its key.
  std::array<uint8_t, EVP_MAX_MD_SIZE> key{};
  int length = 0;
  // The chain stops at the first step that fails. Opening needs the tag before the final call,
  // which checks it; sealing has a tag to fetch only after that call. Opening decrypts before the
  // check, so on false the text must not be used.
  return cipher && context &&
         EVP_Q_digest(kwrt::CryptoContext(), "SHA256", nullptr, secret.data(), secret.size(),
                      key.data(), nullptr) == 1 &&
         EVP_CipherInit_ex2(context.get(), cipher.get(), key.data(), sealed.data(), direction,
                            nullptr) == 1 &&
         EVP_CipherUpdate(context.get(), text.data(), &length, text.data(),
                          static_cast<int>(text.size())) == 1 &&
         (direction == kSeal || control(EVP_CTRL_AEAD_SET_TAG)) &&
         EVP_CipherFinal_ex(context.get(), text.data(), &length) == 1 &&
         (direction == kOpen || control(EVP_CTRL_AEAD_GET_TAG));
}

std::string_view Input(const char* text, int length) {
  return length < 0 ? std::string_view(text) : std::string_view(text, length);
}

int Output(std::string_view result, char* out, int size) {
  // A negative size is caught first, as the cast would make it huge.
  if (size < 0 || result.size() > static_cast<size_t>(size)) return kTooLong;
  return static_cast<int>(result.copy(out, result.size()));
}

}  // namespace

int KWPasswordEncrypt(const char* text, int length, char* out, int size) {
  const auto secret = kwrt::ReadOrCreateKey(kKeyName, kKeyLength);
  if (!secret) return kNoKey;
  const std::string_view plain = Input(text, length);
  // Eight bytes of text take 36 here and make a word of 48 characters.
  std::vector<uint8_t> sealed(kNonceSize + plain.size() + kTagSize);
  // GCM must not see a nonce twice under one key, so each call draws a new one at random.
  EntropyFill(sealed.data(), kNonceSize);
  std::copy(plain.begin(), plain.end(), sealed.begin() + kNonceSize);
  if (!Crypt(kSeal, *secret, sealed)) return kNoCipher;
  return Output(Encode(sealed), out, size);
}

int KWPasswordDecrypt(const char* text, int length, char* out, int size) {
  // Creates nothing: a key made now could not open a word sealed earlier.
  const auto secret = kwrt::ReadKey(kKeyName);
  if (!secret) return kNoKey;
  std::vector<uint8_t> sealed = Decode(Input(text, length));
  // The size is checked first because Crypt relies on it. A word that Decode rejects arrives here
  // empty.
  if (sealed.size() < kNonceSize + kTagSize || !Crypt(kOpen, *secret, sealed)) return kDamaged;
  return Output(kwrt::AsText(sealed).substr(kNonceSize, sealed.size() - kNonceSize - kTagSize), out,
                size);
}
