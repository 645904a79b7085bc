#include "tile/body_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "tile/header_decoding.h"
#include "tile/read_at.h"

namespace telvar {
namespace tile {

namespace {

using namespace stored_tile;

// The bytes of a piece of `length` bytes at absolute offset `at` that fall
// in [begin, end): their offset in the piece and their count (both 0 when
// none).
struct Overlap {
  Overlap(uint64_t at, size_t length, uint64_t begin, uint64_t end) {
    const uint64_t from = std::max(at, begin);
    const uint64_t to = std::min(at + length, end);
    offset = to > from ? static_cast<size_t>(from - at) : 0;
    count = to > from ? static_cast<size_t>(to - from) : 0;
  }
  size_t offset;
  size_t count;
};

}  // namespace

BodyScan::BodyScan(int64_t prefixEnd, int64_t fileSize)
    : prefixEnd_(static_cast<uint64_t>(prefixEnd)),
      fileSize_(static_cast<uint64_t>(fileSize)) {}

BodyScan::~BodyScan() { EVP_MD_CTX_free(context_); }

bool BodyScan::Reserve() {
  chunk_.reset(new (std::nothrow) unsigned char[kPieceLength]);
  context_ = EVP_MD_CTX_new();
  return chunk_ != nullptr && context_ != nullptr;
}

void BodyScan::Run(int descriptor) {
  // The results of libcrypto's calls are not looked at for the tile body.
  EVP_DigestInit(context_, EVP_sha1());
  uint64_t at = prefixEnd_;
  for (;;) {
    const size_t got =
        ReadAt(descriptor, chunk_.get(), kPieceLength, at, fileSize_);
    Take(chunk_.get(), got, at);
    at += got;
    if (got < kPieceLength) break;
  }
  EVP_DigestFinal(context_, digest_, nullptr);
}

bool BodyScan::headerComplete() const {
  return header_ != nullptr && headerRead_ == headerLength_;
}

void BodyScan::Take(const unsigned char* piece, size_t length, uint64_t at) {
  const Overlap body(at, length, prefixEnd_ + kBodyOffset, UINT64_MAX);
  if (body.count > 0) {
    EVP_DigestUpdate(context_, piece + body.offset, body.count);
  }

  const uint64_t fixedBegin = prefixEnd_;
  if (fixedAvailable_ < FixedFields::kEncodedLength) {
    const Overlap fixed(at, length, fixedBegin,
                        fixedBegin + FixedFields::kEncodedLength);
    std::memcpy(fixedImage_ + fixedAvailable_, piece + fixed.offset,
                fixed.count);
    fixedAvailable_ += fixed.count;
    fields_.DecodeFrom(fixedImage_, fixedAvailable_);
    if (fixedAvailable_ == FixedFields::kEncodedLength) OnFixedFields();
  }

  if (header_ != nullptr && headerRead_ < headerLength_) {
    const uint64_t headerBegin = fixedBegin + kHeaderOffset;
    const Overlap header(at, length, headerBegin, headerBegin + headerLength_);
    std::memcpy(header_.get() + headerRead_, piece + header.offset,
                header.count);
    headerRead_ += header.count;
    if (headerRead_ == headerLength_) OnHeader();
  }

  if (macScanned_) {
    const Overlap mac(at, length, macBegin_, macBegin_ + macLength_);
    ConvertMacBytes(piece + mac.offset, mac.count);
  }
}

// Reserves the header's buffer when the fixed fields pass the load's
// checks; a failing check ends the load before the header is looked at.
void BodyScan::OnFixedFields() {
  if (!fields_.HasTileMagic() || !fields_.HasTag() ||
      fields_.headerLength >= fileSize_) {
    return;
  }
  headerLength_ = fields_.headerLength;
  header_.reset(new (std::nothrow) unsigned char[headerLength_]);
  if (header_ != nullptr && headerLength_ == 0) OnHeader();
}

// Decodes the header and, when its MAC section lies after it and fits the
// file, starts converting the section; the load reads any other section
// itself after its own checks.
void BodyScan::OnHeader() {
  headerStatus_ = DecodeHeaderRecord(header_.get(), headerLength_, &record_);
  if (headerStatus_ != 0 || record_.num_access_points == 0 ||
      !record_.m.offset_MAC_sectionPresent ||
      !record_.m.offset_AP_sectionPresent ||
      !record_.m.size_per_AP_recordPresent) {
    return;
  }
  const uint64_t headerEnd = prefixEnd_ + kHeaderOffset + headerLength_;
  const uint64_t begin = record_.offset_MAC_section;
  const uint64_t count = record_.num_access_points;
  const uint64_t length = count * kMacEntryLength;
  if (begin < headerEnd || begin > fileSize_ || length > fileSize_ - begin ||
      length > std::numeric_limits<size_t>::max()) {
    return;
  }
  macScanned_ = true;
  macBegin_ = begin;
  macLength_ = length;
  entryCount_ = count;
  refused_ = count;
  // Without a block the section is still passed: a file that ends early
  // fails with 27 before the missing block does with 28.
  block_.reset(new (std::nothrow) MacAddress[count]);
}

void BodyScan::ConvertMacBytes(const unsigned char* bytes, size_t length) {
  macSeen_ += length;
  if (block_ == nullptr || refused_ != entryCount_) return;
  if (carried_ > 0) {
    const size_t take = std::min(kMacEntryLength - carried_, length);
    std::memcpy(carry_ + carried_, bytes, take);
    carried_ += take;
    bytes += take;
    length -= take;
    if (carried_ < kMacEntryLength) return;
    carried_ = 0;
    SetEntries(carry_, 1);
    if (refused_ != entryCount_) return;
  }
  const size_t whole = length / kMacEntryLength;
  SetEntries(bytes, whole);
  carried_ = length - whole * kMacEntryLength;
  std::memcpy(carry_, bytes + whole * kMacEntryLength, carried_);
}

// Sets the next `count` entries of the block, stopping at the first that
// setMac refuses: it and the entries after it stay default.
void BodyScan::SetEntries(const unsigned char* entries, size_t count) {
  MacAddress* next = block_.get() + nextEntry_;
  for (size_t i = 0; i < count; ++i) {
    if (next[i].setMacInline(entries + i * kMacEntryLength) != 0) {
      refused_ = nextEntry_ + i;
      return;
    }
  }
  nextEntry_ += count;
}

}  // namespace tile
}  // namespace telvar
