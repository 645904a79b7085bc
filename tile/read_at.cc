#include "tile/read_at.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace telvar {
namespace tile {

size_t ReadAt(int descriptor, unsigned char* buffer, size_t length,
              uint64_t offset, uint64_t knownEnd) {
  size_t got = 0;
  while (got < length) {
    const ssize_t n = pread(descriptor, buffer + got, length - got,
                            static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    if (offset + got >= knownEnd) break;
  }
  return got;
}

}  // namespace tile
}  // namespace telvar
