#include "platform/qel/proof.h"

#include <array>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/kdf.h>

#include "platform/runtime/byte_reader.h"
#include "platform/runtime/crypto.h"

namespace qel {
namespace {

constexpr char kExporterLabel[] = "EXPORTER-velmora-console-1";
constexpr unsigned kIterations = 50000;

using Digest = std::array<uint8_t, 32>;

/// PBKDF2 with HMAC-SHA-256 (RFC 8018, 5.2).
bool Stretch(std::string password, std::string salt, Digest& key) {
  const kwrt::Owned<EVP_KDF, EVP_KDF_free> kdf(
      EVP_KDF_fetch(kwrt::CryptoContext(), OSSL_KDF_NAME_PBKDF2, nullptr));
  const kwrt::Owned<EVP_KDF_CTX, EVP_KDF_CTX_free> context(EVP_KDF_CTX_new(kdf.get()));
  char digest[] = "SHA256";
  unsigned iterations = kIterations;
  const OSSL_PARAM parameters[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, password.data(), password.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt.data(), salt.size()),
      OSSL_PARAM_construct_uint(OSSL_KDF_PARAM_ITER, &iterations), OSSL_PARAM_construct_end()};
  return context && EVP_KDF_derive(context.get(), key.data(), key.size(), parameters) == 1;
}

bool Sign(const Digest& key, std::string_view role, std::string& proof) {
  Digest mac;
  if (EVP_Q_mac(kwrt::CryptoContext(), "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(),
                kwrt::AsBytes(role).data(), role.size(), mac.data(), mac.size(),
                nullptr) == nullptr) {
    return false;
  }
  proof = kwrt::AsText(mac);
  return true;
}

}  // namespace

std::optional<Proofs> MakeProofs(const std::string& password, TlsStream& stream) {
  const std::optional<std::string> binding = stream.Export(kExporterLabel, sizeof(Digest));
  Digest key;
  Proofs proofs;
  if (binding && Stretch(password, *binding, key) && Sign(key, "client", proofs.client) &&
      Sign(key, "agent", proofs.agent)) {
    return proofs;
  }
  return std::nullopt;
}

bool SameProof(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace qel
