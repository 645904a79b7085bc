// dump_openssl_error: logs and empties libcrypto's error queue.

#ifndef TELVAR_OPENSSL_ERROR_H_
#define TELVAR_OPENSSL_ERROR_H_

#include <telvar/export.h>

namespace telvar {

// Logs "OpenSSL error: %s" under "TileFile" for each queued error, oldest
// first, and leaves the queue empty. An empty queue logs nothing.
TELVAR_EXPORT void dump_openssl_error();

}  // namespace telvar

#endif  // TELVAR_OPENSSL_ERROR_H_
