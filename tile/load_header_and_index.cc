// Loading a stored tile: verify the digest, check the fixed fields, decode
// the header, read the MAC section into the MAC index.
//
// Without the digest check each step reads what it needs: the fixed
// fields, the header, then the MAC section. With it the whole body has to
// be read anyway, so one scan (tile/body_scan.h) reads the file once and
// the steps below check what it found, in the same order and with the same
// codes.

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

#include "tile/body_scan.h"
#include "tile/header_decoding.h"
#include "tile/stored_tile_format.h"

namespace telvar {

namespace {

using namespace stored_tile;

bool ReadExactly(std::FILE* file, void* buffer, size_t length) {
  return std::fread(buffer, 1, length, file) == length;
}

// The checks of the fixed fields, of which `available` bytes were there, in
// file order; the stored digest is compared with `computedDigest` unless
// that is null. Returns 0 or the load's code of the first failing check.
int CheckFixedFields(const FixedFields& fields, size_t available,
                     const unsigned char* computedDigest, int64_t fileSize) {
  // Each field the file ends in has its own code.
  if (available < kIvOffset + kIvLength) return 10;
  if (available < kDigestOffset + kDigestLength) return 11;
  if (computedDigest != nullptr &&
      std::memcmp(fields.digest.data(), computedDigest, kDigestLength) != 0) {
    return 12;
  }
  if (available < kMagicOffset + kMagicLength) return 13;
  if (!fields.HasTileMagic()) return 14;
  if (available < kTagOffset + kTagLength) return 15;
  if (!fields.HasTag()) return 16;
  if (available < kHeaderLengthOffset + kHeaderLengthLength) return 17;
  if (static_cast<uint64_t>(fields.headerLength) >=
      static_cast<uint64_t>(fileSize)) {
    return 18;
  }
  return 0;
}

// From the copyright prefix end to the decoded header, reading each part
// as its step comes. Returns 0 or the load's code of the first failing
// step.
int ReadFixedFieldsAndHeader(TileFileImp& tile) {
  std::FILE* file = tile.fileHandle;
  if (std::fseek(file, tile.copyrightPrefixEnd, SEEK_SET) != 0) return 4;

  // The fixed fields in one read.
  unsigned char image[FixedFields::kEncodedLength];
  FixedFields fields;
  const size_t available =
      fields.DecodeFrom(image, std::fread(image, 1, sizeof(image), file));
  const int checked =
      CheckFixedFields(fields, available, nullptr, tile.fileSize);
  if (checked != 0) return checked;

  const uint32_t headerLength = fields.headerLength;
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

// The optional header fields that a tile with APs must carry.
int CheckSectionFields(const TileFileImp& tile) {
  if (!tile.offset_MAC_sectionPresent) return 22;
  if (!tile.offset_AP_sectionPresent) return 23;
  if (!tile.size_per_AP_recordPresent) return 24;
  return 0;
}

// Seeks to the MAC section of a header with at least one AP and reads it
// into the MAC index. Returns 0 or the load's code of the first failing
// step.
int ReadMacSection(TileFileImp& tile) {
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

// After the header: a tile without APs is complete; else the section
// fields, then the MAC section through `loadSection`.
template <typename LoadSection>
int LoadIndex(TileFileImp& tile, LoadSection loadSection) {
  if (tile.num_access_points == 0) {
    // Entries of an earlier load of this object would otherwise be searched
    // and their records read at offsets this header does not give.
    tile.macIndex.clear();
    return 0;
  }
  const int checked = CheckSectionFields(tile);
  if (checked != 0) return checked;
  return loadSection();
}

int LoadUnverified(TileFileImp& tile) {
  const int result = ReadFixedFieldsAndHeader(tile);
  if (result != 0) return result;
  return LoadIndex(tile, [&tile] { return ReadMacSection(tile); });
}

// The header that `scan` decoded, into the header copy, as decodeHeader
// does with those bytes. In debug mode decodeHeader itself decodes them
// again, for its dumps.
int AdoptHeader(TileFileImp& tile, const tile::BodyScan& scan,
                uint32_t headerLength) {
  if (tile.debugMsgEnabled)
    return tile.decodeHeader(scan.header(), headerLength);
  return tile::AdoptDecodedHeader(tile, scan.headerStatus(),
                                  scan.headerRecord());
}

// The MAC section that `scan` converted, into the MAC index: the steps and
// codes of ReadMacEntries for a section that fits the file.
int AdoptScannedMacSection(TileFileImp& tile, tile::BodyScan& scan) {
  if (!scan.macSectionComplete()) return 27;
  const uint32_t count = tile.num_access_points;
  if (tile.macIndex.adoptBlock(scan.releaseIndexBlock(), count) != 0) {
    return 28;
  }
  return scan.refusedEntry() == count ? 0 : 101;
}

int LoadVerified(TileFileImp& tile) {
  tile::BodyScan scan(tile.copyrightPrefixEnd, tile.fileSize);
  // What calculateDigestEvp gives when it has no buffer or context.
  if (!scan.Reserve()) {
    ostrel::log_error("TileFile", "calculateDigestEvp result %d", 5);
    return 3;
  }
  scan.Run(fileno(tile.fileHandle));

  const FixedFields& fields = scan.fixedFields();
  const int checked = CheckFixedFields(fields, scan.fixedFieldsAvailable(),
                                       scan.digest(), tile.fileSize);
  if (checked != 0) return checked;
  if (scan.header() == nullptr) return 19;
  if (!scan.headerComplete()) return 20;
  const int decoded = AdoptHeader(tile, scan, fields.headerLength);
  scan.releaseHeader();
  if (decoded != 0) return 21;

  return LoadIndex(tile, [&tile, &scan] {
    return scan.macSectionScanned() ? AdoptScannedMacSection(tile, scan)
                                    : ReadMacSection(tile);
  });
}

}  // namespace

int TileFileImp::loadHeaderAndIndex(bool verifyDigest) {
  int result = 2;
  if (openFileIfNecessary() == 0) {
    result = verifyDigest ? LoadVerified(*this) : LoadUnverified(*this);
  }
  if (result != 0) {
    ostrel::log_error("TileFile", "loadHeaderAndIndex result %d", result);
    return result;
  }
  loaded = true;
  return 0;
}

}  // namespace telvar
