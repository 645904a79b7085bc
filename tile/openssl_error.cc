// dump_openssl_error: drains libcrypto's error queue into the log.

#include <openssl/err.h>

#include <telvar/host/log.h>
#include <telvar/openssl_error.h>

namespace telvar {

namespace {
constexpr char kTag[] = "TileFile";
}  // namespace

void dump_openssl_error() {
  unsigned long code = ERR_get_error();
  if (code == 0) return;

  // libcrypto 3 loads the error texts once per process and frees them at
  // exit: the load below only makes sure they are there, the free does
  // nothing.
  ERR_load_crypto_strings();
  while (code != 0) {
    ostrel::log_error(kTag, "OpenSSL error: %s",
                      ERR_error_string(code, nullptr));
    code = ERR_get_error();
  }
  ERR_free_strings();
}

}  // namespace telvar
