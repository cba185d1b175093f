#include "platform/qel/proof.h"

#include <array>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "platform/runtime/byte_reader.h"
#include "platform/runtime/crypto.h"

namespace qel {
namespace {

constexpr char kExporterLabel[] = "EXPORTER-velmora-console-1";

using Digest = std::array<uint8_t, 32>;

/// scrypt (RFC 7914). The work lies in the parallelism, which costs time alone: the agent should
/// not grow by more than a megabyte for anyone who asks.
bool Stretch(const std::string& password, const std::string& salt, Digest& key) {
  constexpr uint64_t kCost = 1024;
  constexpr uint64_t kBlockSize = 8;
  constexpr uint64_t kParallelism = 16;
  return EVP_PBE_scrypt_ex(password.data(), password.size(), kwrt::AsBytes(salt).data(),
                           salt.size(), kCost, kBlockSize, kParallelism, /*maxmem=*/0, key.data(),
                           key.size(), kwrt::CryptoContext(), nullptr) == 1;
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
