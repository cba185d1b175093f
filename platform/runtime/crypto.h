// Our own corner of OpenSSL. DES and Blowfish need the legacy provider, and the host's set-up is
// not ours to change.
#pragma once

#include <openssl/evp.h>

#include "platform/runtime/owned.h"

namespace kwrt {

/// A library context with the default and, where it is installed, the legacy provider.
OSSL_LIB_CTX* CryptoContext();

/// Fetched once. Null when OpenSSL does not have them.
const EVP_CIPHER* DesCbc();
const EVP_CIPHER* BlowfishEcb();

using CipherContext = Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;

}  // namespace kwrt
