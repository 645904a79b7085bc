// The stored tile file: fixed layout.
//
// A stored tile is, from the first byte of the file:
//
//   4 ASCII digits        copyright text length L
//   L bytes               copyright text
//   16 bytes              IV block (carried over from the download)
//   20 bytes              stored digest: SHA-1 of the tile body
//   -- tile body, from P + 36 to the end of the file --
//   12 34 56 78           tile magic
//   "ASN1"                tag
//   4 bytes, big-endian   header length H
//   H bytes               TileHeader, ASN.1 aligned PER
//   ...                   MAC section and AP section, at the absolute
//                         offsets the header gives
//
// P, the copyright prefix end, is 4 + L. Offsets below named "from P" are
// relative to it; everything else is absolute.

#ifndef TILE_STORED_TILE_FORMAT_H_
#define TILE_STORED_TILE_FORMAT_H_

#include <cstddef>

namespace telvar {
namespace stored_tile {

// Copyright text length: four decimal digits, so 0 to 9999 bytes of text.
constexpr size_t kCopyrightDigits = 4;
constexpr int kMaxCopyrightTextLength = 9999;

// The download's AES-CBC initialisation vector, one cipher block.
constexpr size_t kIvLength = 16;
// SHA-1 output.
constexpr size_t kDigestLength = 20;

// Offsets from P.
constexpr size_t kIvOffset = 0;
constexpr size_t kDigestOffset = kIvOffset + kIvLength;        // 16
constexpr size_t kBodyOffset = kDigestOffset + kDigestLength;  // 36
constexpr size_t kMagicLength = 4;
constexpr size_t kTagLength = 4;
constexpr size_t kHeaderLengthLength = 4;
constexpr size_t kTagOffset = kBodyOffset + kMagicLength;        // 40
constexpr size_t kHeaderLengthOffset = kTagOffset + kTagLength;  // 44
constexpr size_t kHeaderOffset =
    kHeaderLengthOffset + kHeaderLengthLength;  // 48

// The tile magic as it lies in the file: the word 0x78563412 written
// little-endian. Its big-endian image 78 56 34 12 is not a tile.
constexpr unsigned char kMagic[kMagicLength] = {0x12, 0x34, 0x56, 0x78};
// Names the header encoding that follows.
constexpr unsigned char kTag[kTagLength] = {'A', 'S', 'N', '1'};

// One MAC section entry: the six MAC bytes, byte 0 first.
constexpr size_t kMacEntryLength = 6;

// AP record: north code and east code of nb bytes each (nb 1 to 4,
// big-endian), the AP error code byte, then an optional HEPE/reliability
// code byte.
constexpr int kMaxDistanceBytes = 4;
// Bit 7 of the AP error code must be clear.
constexpr unsigned char kApErrorCodeReservedBit = 0x80;
// Longest prefix of an AP record that is ever read: both codes at the
// widest, the AP error code and the HEPE/reliability code.
constexpr size_t kMaxApRecordReadLength = 2 * kMaxDistanceBytes + 2;

}  // namespace stored_tile
}  // namespace telvar

#endif  // TILE_STORED_TILE_FORMAT_H_
