#include "platform/qel/spake2.h"

#include <array>
#include <cstdint>
#include <utility>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/kdf.h>
#include <openssl/obj_mac.h>

#include "platform/runtime/crypto.h"

namespace qel {
namespace {

// The points of RFC 9382, 6, for P-256: hashes of "1.2.840.10045.3.1.7 point generation seed (M)"
// and of the same with (N), so that nobody knows their discrete logarithms.
constexpr uint8_t kPointM[] = {0x02, 0x88, 0x6e, 0x2f, 0x97, 0xac, 0xe4, 0x6e, 0x55, 0xba, 0x9d,
                               0xd7, 0x24, 0x25, 0x79, 0xf2, 0x99, 0x3b, 0x64, 0xe1, 0x6e, 0xf3,
                               0xdc, 0xab, 0x95, 0xaf, 0xd4, 0x97, 0x33, 0x3d, 0x8f, 0xa1, 0x2f};
constexpr uint8_t kPointN[] = {0x03, 0xd8, 0xbb, 0xd6, 0xc6, 0x39, 0xc6, 0x29, 0x37, 0xb0, 0x4d,
                               0x99, 0x7f, 0x38, 0xc3, 0x77, 0x07, 0x19, 0xc6, 0x29, 0xd7, 0x01,
                               0x4d, 0x49, 0xa2, 0x4b, 0x4f, 0x98, 0xba, 0xa1, 0x29, 0x2b, 0x49};

constexpr size_t kScalarLength = 32;
constexpr size_t kHashLength = 32;
/// Ke and Ka are the two halves of the transcript's hash, and KcA and KcB of the derived keys.
constexpr size_t kKeyLength = kHashLength / 2;
constexpr std::string_view kConfirmationKeysLabel = "ConfirmationKeys";
constexpr uint8_t kUncompressed = 0x04;

using Point = kwrt::Owned<EC_POINT, EC_POINT_free>;
using Number = kwrt::Owned<BIGNUM, BN_clear_free>;

std::string Text(const uint8_t* data, size_t length) {
  return {reinterpret_cast<const char*>(data), length};
}

/// The lengths in the transcript are eight bytes, least significant first (RFC 9382, 3.3).
void AppendWithLength(std::string& transcript, std::string_view field) {
  uint64_t length = field.size();
  for (size_t i = 0; i < sizeof length; ++i, length >>= 8) {
    transcript += static_cast<char>(length & 0xFF);
  }
  transcript += field;
}

std::string Mac(std::string_view key, std::string_view data) {
  std::array<uint8_t, kHashLength> mac{};
  if (EVP_Q_mac(kwrt::CryptoContext(), "HMAC", nullptr, "SHA256", nullptr,
                kwrt::AsBytes(key).data(), key.size(), kwrt::AsBytes(data).data(), data.size(),
                mac.data(), mac.size(), nullptr) == nullptr) {
    return {};
  }
  return Text(mac.data(), mac.size());
}

/// HKDF-SHA-256 (RFC 5869) with no salt.
std::string Expand(std::string_view key, std::string_view info, size_t length) {
  const kwrt::Owned<EVP_KDF, EVP_KDF_free> kdf(
      EVP_KDF_fetch(kwrt::CryptoContext(), "HKDF", nullptr));
  const kwrt::Owned<EVP_KDF_CTX, EVP_KDF_CTX_free> context(kdf ? EVP_KDF_CTX_new(kdf.get())
                                                               : nullptr);
  if (!context) return {};
  char digest[] = "SHA256";
  const OSSL_PARAM parameters[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(key.data()),
                                        key.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()),
                                        info.size()),
      OSSL_PARAM_construct_end()};
  std::string output(length, '\0');
  if (EVP_KDF_derive(context.get(), reinterpret_cast<unsigned char*>(output.data()), length,
                     parameters) != 1) {
    return {};
  }
  return output;
}

}  // namespace

/// OpenSSL's side of one exchange.
struct Spake2::Group {
  Group()
      : curve(EC_GROUP_new_by_curve_name_ex(kwrt::CryptoContext(), nullptr, NID_X9_62_prime256v1)),
        numbers(BN_CTX_secure_new_ex(kwrt::CryptoContext())) {}

  bool Usable() const { return curve && numbers && order && w && scalar; }

  Point Decode(const uint8_t* data, size_t length) const {
    Point point(EC_POINT_new(curve.get()));
    if (!point || EC_POINT_oct2point(curve.get(), point.get(), data, length, numbers.get()) != 1 ||
        EC_POINT_is_at_infinity(curve.get(), point.get()) == 1) {
      return {};
    }
    return point;
  }

  std::string Encode(const EC_POINT* point) const {
    std::array<uint8_t, kShareLength> bytes{};
    if (EC_POINT_point2oct(curve.get(), point, POINT_CONVERSION_UNCOMPRESSED, bytes.data(),
                           bytes.size(), numbers.get()) != bytes.size()) {
      return {};
    }
    return Text(bytes.data(), bytes.size());
  }

  /// `factor` times `point`, or times the generator when `point` is null. Each product has one
  /// scalar, which OpenSSL multiplies in constant time: w and the scalars are secrets.
  Point Times(const BIGNUM* factor, const EC_POINT* point) const {
    Point product(EC_POINT_new(curve.get()));
    const bool done =
        product &&
        (point == nullptr
             ? EC_POINT_mul(curve.get(), product.get(), factor, nullptr, nullptr, numbers.get())
             : EC_POINT_mul(curve.get(), product.get(), nullptr, point, factor, numbers.get())) ==
            1;
    return done ? std::move(product) : Point();
  }

  std::string ScalarBytes(const BIGNUM* scalar_value) const {
    std::array<uint8_t, kScalarLength> bytes{};
    if (BN_bn2binpad(scalar_value, bytes.data(), bytes.size()) != kScalarLength) return {};
    return Text(bytes.data(), bytes.size());
  }

  kwrt::Owned<EC_GROUP, EC_GROUP_free> curve;
  kwrt::Owned<BN_CTX, BN_CTX_free> numbers;
  const BIGNUM* order = curve ? EC_GROUP_get0_order(curve.get()) : nullptr;
  Number w{BN_secure_new()};
  Number scalar{BN_secure_new()};
  Point own_blind;   ///< M for A, N for B
  Point peer_blind;  ///< the other one
};

Spake2::Spake2(Party party, kwrt::Bytes secret, const Context& context, kwrt::Bytes scalar)
    : party_(party),
      identity_a_(context.identity_a),
      identity_b_(context.identity_b),
      associated_data_(context.associated_data),
      group_(std::make_unique<Group>()) {
  Group& g = *group_;
  if (!g.Usable()) return;
  g.own_blind = g.Decode(party == Party::kA ? kPointM : kPointN, sizeof kPointM);
  g.peer_blind = g.Decode(party == Party::kA ? kPointN : kPointM, sizeof kPointN);
  const bool scalars_set =
      BN_bin2bn(secret.data(), static_cast<int>(secret.size()), g.w.get()) != nullptr &&
      BN_nnmod(g.w.get(), g.w.get(), g.order, g.numbers.get()) == 1 &&
      (scalar.empty()
           ? BN_priv_rand_range_ex(g.scalar.get(), g.order, 0, g.numbers.get()) == 1
           : BN_bin2bn(scalar.data(), static_cast<int>(scalar.size()), g.scalar.get()) != nullptr);
  if (!scalars_set || !g.own_blind || !g.peer_blind || BN_is_zero(g.scalar.get())) return;

  // pA = x*P + w*M, pB = y*P + w*N (RFC 9382, 3.3)
  const Point random_part = g.Times(g.scalar.get(), nullptr);
  const Point blinding = g.Times(g.w.get(), g.own_blind.get());
  const Point share(EC_POINT_new(g.curve.get()));
  if (random_part && blinding && share &&
      EC_POINT_add(g.curve.get(), share.get(), random_part.get(), blinding.get(),
                   g.numbers.get()) == 1) {
    share_ = g.Encode(share.get());
  }
}

Spake2::~Spake2() = default;

bool Spake2::Finish(std::string_view peer_share) {
  Group& g = *group_;
  if (share_.empty() || !transcript_.empty() || peer_share.size() != kShareLength ||
      static_cast<uint8_t>(peer_share[0]) != kUncompressed) {
    return false;
  }
  // P-256 has cofactor 1, so any point on the curve but the identity is of the group.
  const Point peer = g.Decode(kwrt::AsBytes(peer_share).data(), peer_share.size());
  if (!peer) return false;

  // K = x*(pB - w*N) for A, y*(pA - w*M) for B.
  const Point unblinding = g.Times(g.w.get(), g.peer_blind.get());
  const Point unblinded(EC_POINT_new(g.curve.get()));
  if (!unblinding || !unblinded ||
      EC_POINT_invert(g.curve.get(), unblinding.get(), g.numbers.get()) != 1 ||
      EC_POINT_add(g.curve.get(), unblinded.get(), peer.get(), unblinding.get(), g.numbers.get()) !=
          1) {
    return false;
  }
  const Point key_point = g.Times(g.scalar.get(), unblinded.get());
  if (!key_point || EC_POINT_is_at_infinity(g.curve.get(), key_point.get()) == 1) return false;
  return DeriveKeys(peer_share, g.Encode(key_point.get()));
}

/// RFC 9382, 4: TT, then Ke || Ka = Hash(TT), KcA || KcB = KDF(Ka, nil, "ConfirmationKeys" || AAD)
/// and each confirmation the MAC of TT under its key.
bool Spake2::DeriveKeys(std::string_view peer_share, const std::string& key_point) {
  const std::string w = group_->ScalarBytes(group_->w.get());
  if (key_point.empty() || w.empty()) return false;
  const bool is_a = party_ == Party::kA;
  std::string transcript;
  for (const std::string_view field :
       {std::string_view(identity_a_), std::string_view(identity_b_),
        is_a ? std::string_view(share_) : peer_share, is_a ? peer_share : std::string_view(share_),
        std::string_view(key_point), std::string_view(w)}) {
    AppendWithLength(transcript, field);
  }
  std::array<uint8_t, kHashLength> hash{};
  size_t hash_length = 0;
  if (EVP_Q_digest(kwrt::CryptoContext(), "SHA256", nullptr, transcript.data(), transcript.size(),
                   hash.data(), &hash_length) != 1) {
    return false;
  }
  const std::string_view keys = kwrt::AsText(hash);
  const std::string confirmation_keys =
      Expand(keys.substr(kKeyLength), std::string(kConfirmationKeysLabel) + associated_data_,
             2 * kKeyLength);
  if (confirmation_keys.empty()) return false;
  const std::string_view key_a = std::string_view(confirmation_keys).substr(0, kKeyLength);
  const std::string_view key_b = std::string_view(confirmation_keys).substr(kKeyLength);
  own_confirmation_ = Mac(is_a ? key_a : key_b, transcript);
  peer_confirmation_ = Mac(is_a ? key_b : key_a, transcript);
  shared_key_ = keys.substr(0, kKeyLength);
  transcript_ = std::move(transcript);
  return !own_confirmation_.empty() && !peer_confirmation_.empty();
}

bool Spake2::Confirms(std::string_view peer_confirmation) const {
  return !peer_confirmation_.empty() && peer_confirmation.size() == peer_confirmation_.size() &&
         CRYPTO_memcmp(peer_confirmation.data(), peer_confirmation_.data(),
                       peer_confirmation.size()) == 0;
}

}  // namespace qel
