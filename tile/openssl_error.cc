// Placeholder: lands with download pre-processing.
#include "telvar/openssl_error.h"

namespace telvar {
void dump_openssl_error() {}
}  // namespace telvar
