// dump_openssl_error: drains libcrypto's error queue into the log.

#include "telvar/openssl_error.h"

#include <openssl/crypto.h>
#include <openssl/err.h>

#include "host/log.h"

namespace telvar {

namespace {
constexpr char kTag[] = "TileFile";
}  // namespace

void dump_openssl_error() {
  unsigned long code = ERR_get_error();
  if (code == 0) return;

  // Loading the error texts is what ERR_load_crypto_strings does; libcrypto 3
  // loads them once per process and frees them at exit, so there is nothing
  // to free after the loop.
  OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  while (code != 0) {
    ostrel::log_error(kTag, "OpenSSL error: %s",
                      ERR_error_string(code, nullptr));
    code = ERR_get_error();
  }
}

}  // namespace telvar
