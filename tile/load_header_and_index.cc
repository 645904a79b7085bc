// Loading a stored tile: verify the digest, check the fixed fields, decode
// the header, read the MAC section into the MAC index.

#include <sys/types.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include <telvar/host/log.h>
#include <telvar/tile_file_imp.h>

#include "tile/stored_tile_format.h"

namespace telvar {

namespace {

using namespace stored_tile;

bool ReadExactly(std::FILE* file, void* buffer, size_t length) {
  return std::fread(buffer, 1, length, file) == length;
}

// From the digest to the decoded header, in file order. Returns 0 or the
// load's result code of the first failing step.
int LoadFixedFieldsAndHeader(TileFileImp& tile, bool verifyDigest) {
  // The digest is computed before anything else is read.
  unsigned char computedDigest[kDigestLength];
  if (verifyDigest && tile.calculateDigestEvp(computedDigest) != 0) return 3;

  std::FILE* file = tile.fileHandle;
  if (std::fseek(file, tile.copyrightPrefixEnd, SEEK_SET) != 0) return 4;

  // The fixed fields in one read; each field the file ends in has its own
  // code, in file order.
  unsigned char image[FixedFields::kEncodedLength];
  FixedFields fields;
  const size_t available =
      fields.DecodeFrom(image, std::fread(image, 1, sizeof(image), file));
  if (available < kIvOffset + kIvLength) return 10;
  if (available < kDigestOffset + kDigestLength) return 11;
  if (verifyDigest &&
      std::memcmp(fields.digest.data(), computedDigest, kDigestLength) != 0) {
    return 12;
  }
  if (available < kMagicOffset + kMagicLength) return 13;
  if (!fields.HasTileMagic()) return 14;
  if (available < kTagOffset + kTagLength) return 15;
  if (!fields.HasTag()) return 16;
  if (available < kHeaderLengthOffset + kHeaderLengthLength) return 17;
  const uint32_t headerLength = fields.headerLength;
  if (static_cast<uint64_t>(headerLength) >=
      static_cast<uint64_t>(tile.fileSize)) {
    return 18;
  }

  std::unique_ptr<unsigned char[]> header(
      new (std::nothrow) unsigned char[headerLength]);
  if (header == nullptr) return 19;
  if (!ReadExactly(file, header.get(), headerLength)) return 20;
  int decoded = tile.decodeHeader(header.get(), headerLength);
  header.reset();
  if (decoded != 0) return 21;
  return 0;
}

// The MAC section is read in pieces of this many entries (48 KiB) through
// one buffer: a 1e6-AP tile needs its 8 MB index, not another 6 MB of raw
// entries beside it.
constexpr size_t kEntriesPerRead = 8192;

// Reads `count` MAC entries from the stream's position into a new index
// block, piece by piece, and hands the block to the MAC index. The steps
// give what reading all entries into one raw buffer, sizing the index and
// then converting them in file order gives: no read buffer 26, entries
// missing 27 (the index as it was), no index block 28 (the host array's
// log, the index empty), an entry that setMac refuses 101 (the entries
// before it set, the rest default).
int ReadMacEntries(TileFileImp& tile, uint32_t count) {
  const size_t entriesPerRead = std::min<size_t>(kEntriesPerRead, count);
  std::unique_ptr<unsigned char[]> raw(
      new (std::nothrow) unsigned char[entriesPerRead * kMacEntryLength]);
  if (raw == nullptr) return 26;
  // Without a block the entries are still read: a file that ends early
  // fails with 27 before the missing block does with 28.
  std::unique_ptr<MacAddress[]> block(new (std::nothrow) MacAddress[count]);
  uint64_t refused = count;  // the first entry setMac refuses, if any
  for (uint32_t first = 0; first < count;) {
    const size_t entries = std::min<size_t>(entriesPerRead, count - first);
    if (!ReadExactly(tile.fileHandle, raw.get(), entries * kMacEntryLength)) {
      return 27;
    }
    for (size_t i = 0; block != nullptr && refused == count && i < entries;
         ++i) {
      if (block[first + i].setMacInline(raw.get() + i * kMacEntryLength) != 0) {
        refused = first + i;
      }
    }
    first += static_cast<uint32_t>(entries);
  }
  raw.reset();
  if (tile.macIndex.adoptBlock(block.release(), count) != 0) return 28;
  return refused == count ? 0 : 101;
}

// Reads the MAC section of a header with at least one AP into the MAC
// index. Returns 0 or the load's result code of the first failing step.
int LoadMacIndex(TileFileImp& tile) {
  if (!tile.offset_MAC_sectionPresent) return 22;
  if (!tile.offset_AP_sectionPresent) return 23;
  if (!tile.size_per_AP_recordPresent) return 24;

  const uint64_t offset = tile.offset_MAC_section;
  // fseeko: the offset may lie beyond what a 32-bit long holds.
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) ||
      fseeko(tile.fileHandle, static_cast<off_t>(offset), SEEK_SET) != 0) {
    return 25;
  }

  // The count comes from the header: before reserving anything, make sure
  // the file can hold that many entries. A damaged count near 2^32 must not
  // turn into a request for tens of gigabytes.
  const uint64_t count = tile.num_access_points;
  const uint64_t sectionLength = count * kMacEntryLength;
  const uint64_t fileSize = static_cast<uint64_t>(tile.fileSize);
  const uint64_t available = fileSize > offset ? fileSize - offset : 0;
  if (sectionLength > available) return 27;

  if (sectionLength > SIZE_MAX) return 26;
  return ReadMacEntries(tile, tile.num_access_points);
}

}  // namespace

int TileFileImp::loadHeaderAndIndex(bool verifyDigest) {
  int result = openFileIfNecessary() != 0
                   ? 2
                   : LoadFixedFieldsAndHeader(*this, verifyDigest);
  if (result == 0) {
    if (num_access_points != 0) {
      result = LoadMacIndex(*this);
    } else {
      // A tile without APs is complete after its header. Entries of an
      // earlier load of this object would otherwise be searched and their
      // records read at offsets this header does not give.
      macIndex.clear();
    }
  }
  if (result != 0) {
    ostrel::log_error("TileFile", "loadHeaderAndIndex result %d", result);
    return result;
  }
  loaded = true;
  return 0;
}

}  // namespace telvar
