// The stored tile file: its layout and the coding of its fixed structures.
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
//
// Each fixed structure is one type with its EncodeTo and a bounded
// DecodeFrom side by side: CopyrightDigits (offset 0), FixedFields (from P
// to the header) and ApRecord (one record of the AP section). A reader has
// its own result code for each field that the file may end in, so
// DecodeFrom decodes the fields that were all there and returns how many
// bytes of the image were; the reader compares that with the ends of the
// fields.
//
// Header-only: the tile writer, which is no part of the library, encodes
// through the same functions the library decodes with.

#ifndef TILE_STORED_TILE_FORMAT_H_
#define TILE_STORED_TILE_FORMAT_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "util/coding.h"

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
constexpr size_t kMagicOffset = kBodyOffset;
constexpr size_t kTagOffset = kMagicOffset + kMagicLength;       // 40
constexpr size_t kHeaderLengthOffset = kTagOffset + kTagLength;  // 44
constexpr size_t kHeaderOffset =
    kHeaderLengthOffset + kHeaderLengthLength;  // 48

using Magic = std::array<unsigned char, kMagicLength>;
using Tag = std::array<unsigned char, kTagLength>;

// The tile magic as it lies in the file: the word 0x78563412 written
// little-endian. Its big-endian image 78 56 34 12 is not a tile.
constexpr Magic kMagic = {0x12, 0x34, 0x56, 0x78};
// Names the header encoding that follows.
constexpr Tag kTag = {'A', 'S', 'N', '1'};

// One MAC section entry: the six MAC bytes, byte 0 first.
constexpr size_t kMacEntryLength = 6;

// AP record codes are 1 to 4 bytes wide (nb, num_bytes_for_distance).
constexpr int kMaxDistanceBytes = 4;
// Bit 7 of the AP error code must be clear.
constexpr unsigned char kApErrorCodeReservedBit = 0x80;

// ---- copyright digits, at offset 0 ----

struct CopyrightDigits {
  static constexpr size_t kEncodedLength = kCopyrightDigits;

  // REQUIRES: 0 <= textLength <= kMaxCopyrightTextLength; dst has room for
  // kEncodedLength bytes.
  void EncodeTo(unsigned char* dst) const {
    int rest = textLength;
    for (size_t i = kEncodedLength; i-- > 0;) {
      dst[i] = static_cast<unsigned char>('0' + rest % 10);
      rest /= 10;
    }
  }

  // Decodes the digits from the `length` bytes at src. Returns false when
  // fewer than kEncodedLength bytes are there (textLength untouched) or when
  // a byte is no ASCII digit; textLength then holds the digits before it,
  // each at the weight of its place.
  bool DecodeFrom(const unsigned char* src, size_t length) {
    if (length < kEncodedLength) return false;
    textLength = 0;
    int weight = 1000;
    for (size_t i = 0; i < kEncodedLength; ++i) {
      if (src[i] < '0' || src[i] > '9') return false;
      textLength += (src[i] - '0') * weight;
      weight /= 10;
    }
    return true;
  }

  // P: where the IV block starts.
  size_t PrefixEnd() const {
    return kEncodedLength + static_cast<size_t>(textLength);
  }

  int textLength = 0;
};

// ---- fixed fields, from P to the header ----

struct FixedFields {
  static constexpr size_t kEncodedLength = kHeaderOffset;

  bool HasTileMagic() const { return magic == kMagic; }
  bool HasTag() const { return tag == kTag; }

  // REQUIRES: dst has room for kEncodedLength bytes.
  void EncodeTo(unsigned char* dst) const {
    std::memcpy(dst + kIvOffset, iv.data(), kIvLength);
    std::memcpy(dst + kDigestOffset, digest.data(), kDigestLength);
    std::memcpy(dst + kMagicOffset, magic.data(), kMagicLength);
    std::memcpy(dst + kTagOffset, tag.data(), kTagLength);
    coding::EncodeBigEndian32(dst + kHeaderLengthOffset, headerLength);
  }

  // Decodes from the `length` bytes at src, the image from its first byte
  // on, every field that lies wholly within them; the others keep their
  // values. Returns how many bytes of the image were there:
  // min(length, kEncodedLength).
  size_t DecodeFrom(const unsigned char* src, size_t length) {
    const size_t available = std::min(length, kEncodedLength);
    auto take = [&](size_t offset, size_t width, unsigned char* field) {
      if (offset + width <= available) std::memcpy(field, src + offset, width);
    };
    take(kIvOffset, kIvLength, iv.data());
    take(kDigestOffset, kDigestLength, digest.data());
    take(kMagicOffset, kMagicLength, magic.data());
    take(kTagOffset, kTagLength, tag.data());
    if (kHeaderLengthOffset + kHeaderLengthLength <= available) {
      headerLength = coding::DecodeBigEndian32(src + kHeaderLengthOffset);
    }
    return available;
  }

  std::array<unsigned char, kIvLength> iv{};
  std::array<unsigned char, kDigestLength> digest{};
  Magic magic = kMagic;
  Tag tag = kTag;
  uint32_t headerLength = 0;  // H, big-endian in the file
};

// ---- AP record ----
//
// With nb = num_bytes_for_distance: north code and east code of nb bytes
// each (unsigned, big-endian), the AP error code byte, then, in records that
// carry it, the HEPE/reliability code byte. Bytes after these are not read.

struct ApRecord {
  // Where each field starts, for nb-byte codes.
  static constexpr size_t EastCodeOffset(int nb) {
    return static_cast<size_t>(nb);
  }
  static constexpr size_t ErrorCodeOffset(int nb) {
    return 2 * static_cast<size_t>(nb);
  }
  static constexpr size_t HepeRelCodeOffset(int nb) {
    return ErrorCodeOffset(nb) + 1;
  }
  // Length of the image: up to the AP error code, and the HEPE/reliability
  // code when the record carries one.
  static constexpr size_t EncodedLength(int nb, bool withHepeRelCode) {
    return HepeRelCodeOffset(nb) + (withHepeRelCode ? 1 : 0);
  }

  // Writes EncodedLength(nb, hasHepeRelCode) bytes; bits of a code above
  // nb bytes are dropped.
  // REQUIRES: 0 <= nb <= kMaxDistanceBytes; dst has room for the image.
  void EncodeTo(unsigned char* dst, int nb) const {
    coding::EncodeBigEndianN(dst, northCode, nb);
    coding::EncodeBigEndianN(dst + EastCodeOffset(nb), eastCode, nb);
    dst[ErrorCodeOffset(nb)] = errorCode;
    if (hasHepeRelCode) dst[HepeRelCodeOffset(nb)] = hepeRelCode;
  }

  // Decodes from the `length` bytes at src a record of nb-byte codes, with
  // a HEPE/reliability code when `withHepeRelCode`: every field that lies
  // wholly within them; the others keep their values. hasHepeRelCode tells
  // whether the HEPE/reliability code was there. Returns how many bytes of
  // the image were there: min(length, EncodedLength(nb, withHepeRelCode)).
  // A code of 0 bytes decodes as 0.
  // REQUIRES: 0 <= nb <= kMaxDistanceBytes.
  size_t DecodeFrom(const unsigned char* src, size_t length, int nb,
                    bool withHepeRelCode) {
    const size_t available =
        std::min(length, EncodedLength(nb, withHepeRelCode));
    if (EastCodeOffset(nb) <= available) {
      northCode = static_cast<uint32_t>(coding::DecodeBigEndianN(src, nb));
    }
    if (ErrorCodeOffset(nb) <= available) {
      eastCode = static_cast<uint32_t>(
          coding::DecodeBigEndianN(src + EastCodeOffset(nb), nb));
    }
    if (HepeRelCodeOffset(nb) <= available)
      errorCode = src[ErrorCodeOffset(nb)];
    hasHepeRelCode = withHepeRelCode && HepeRelCodeOffset(nb) < available;
    if (hasHepeRelCode) hepeRelCode = src[HepeRelCodeOffset(nb)];
    return available;
  }

  uint32_t northCode = 0;
  uint32_t eastCode = 0;
  unsigned char errorCode = 0;
  bool hasHepeRelCode = false;
  unsigned char hepeRelCode = 0;
};

// Longest prefix of an AP record that is ever read: both codes at the
// widest, the AP error code and the HEPE/reliability code.
constexpr size_t kMaxApRecordReadLength =
    ApRecord::EncodedLength(kMaxDistanceBytes, true);

}  // namespace stored_tile
}  // namespace telvar

#endif  // TILE_STORED_TILE_FORMAT_H_
