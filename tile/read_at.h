// Reads at a file offset through the descriptor beneath a tile's stdio
// stream, with pread, which leaves the stream's position and buffer alone:
// the body scan and the AP record lookup read the file so while the stream
// stays where the load left it.

#ifndef TILE_READ_AT_H_
#define TILE_READ_AT_H_

#include <cstddef>
#include <cstdint>
#include <limits>

namespace telvar {
namespace tile {

// Reads up to `length` bytes at `offset`, retrying interrupted and short
// reads. Returns how many bytes were there; a read error counts as the end
// of the file. A short read that reaches `knownEnd`, the size the file had
// when it was opened, is taken as the end without asking again.
size_t ReadAt(int descriptor, unsigned char* buffer, size_t length,
              uint64_t offset,
              uint64_t knownEnd = std::numeric_limits<uint64_t>::max());

}  // namespace tile
}  // namespace telvar

#endif  // TILE_READ_AT_H_
