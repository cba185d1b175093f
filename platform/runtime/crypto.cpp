#include "platform/runtime/crypto.h"

#include <openssl/err.h>
#include <openssl/provider.h>

#include "platform/runtime/immortal.h"

namespace kwrt {
namespace {

struct Library {
  Library() {
    // A missing provider must not leave errors behind for the host to find.
    ERR_set_mark();
    default_provider = OSSL_PROVIDER_load(context, "default");
    legacy_provider = OSSL_PROVIDER_load(context, "legacy");
    des_cbc = EVP_CIPHER_fetch(context, "DES-CBC", nullptr);
    blowfish_ecb = EVP_CIPHER_fetch(context, "BF-ECB", nullptr);
    ERR_pop_to_mark();
  }

  OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
  OSSL_PROVIDER* default_provider;
  OSSL_PROVIDER* legacy_provider;
  EVP_CIPHER* des_cbc;
  EVP_CIPHER* blowfish_ecb;
};

}  // namespace

OSSL_LIB_CTX* CryptoContext() { return Immortal<Library>().context; }

const EVP_CIPHER* DesCbc() { return Immortal<Library>().des_cbc; }

const EVP_CIPHER* BlowfishEcb() { return Immortal<Library>().blowfish_ecb; }

}  // namespace kwrt
