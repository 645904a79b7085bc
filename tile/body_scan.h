// One read of a stored tile from its copyright prefix end to the end of the
// file, for a load with digest check: the tile body is digested, the fixed
// fields and the header are taken, and the MAC section is converted into a
// new index block, all from the same pieces as they pass. The load would
// otherwise read the body for the digest and then the MAC section again.
//
// The scan checks nothing and reports nothing. It decodes the header as
// soon as its bytes are in (it needs the header's MAC section) but only
// into a record of its own; the load then goes through what the scan found
// in the order of its checks, so that a tile with several faults gives the
// code, the logs and the object state that reading step by step gives.
//
// The MAC section is converted as it passes when it lies after the header
// and fits the file; otherwise (a damaged header) the load reads it itself.

#ifndef TILE_BODY_SCAN_H_
#define TILE_BODY_SCAN_H_

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include <telvar/asn1/AsnTileHeader.h>
#include <telvar/host/mac_address.h>

#include "tile/stored_tile_format.h"

namespace telvar {
namespace tile {

class BodyScan {
 public:
  // The file is read in pieces of this many bytes: 128 KiB, so that a tile
  // of 10 000 APs is one read and a piece stays in the second-level cache
  // between its digest and its conversion; a little below the allocator's
  // default mmap threshold, so that reserving it costs no system call.
  static constexpr size_t kPieceLength = size_t{128} * 1024 - 64;

  // For a file of `fileSize` bytes (taken when it was opened) whose
  // copyright prefix ends at `prefixEnd`.
  BodyScan(int64_t prefixEnd, int64_t fileSize);
  ~BodyScan();
  BodyScan(const BodyScan&) = delete;
  BodyScan& operator=(const BodyScan&) = delete;

  // Reserves the read buffer and the digest context. False when either is
  // missing: then no digest can be computed.
  bool Reserve();

  // Reads from the prefix end to the end of the file through `descriptor`
  // with pread, which leaves the stream's position and buffer alone; a read
  // error counts as the end of the file. Then finishes the digest.
  // REQUIRES: Reserve() returned true.
  void Run(int descriptor);

  // SHA-1 of the tile body as it lies in the file.
  const unsigned char* digest() const { return digest_; }

  // The fixed fields from the prefix end on, and how many of their bytes
  // the file holds (FixedFields::DecodeFrom's result).
  const stored_tile::FixedFields& fixedFields() const { return fields_; }
  size_t fixedFieldsAvailable() const { return fixedAvailable_; }

  // The header's bytes: null when no buffer was reserved for them (the
  // fixed fields were cut short or refused, or the allocation failed);
  // complete when the file holds all header-length bytes.
  const unsigned char* header() const { return header_.get(); }
  bool headerComplete() const;
  // The scan's own decode of a complete header: DecodeHeaderRecord's
  // status and record.
  int headerStatus() const { return headerStatus_; }
  const asn_header::ASN1T_TileHeader& headerRecord() const { return record_; }
  void releaseHeader() { header_.reset(); }

  // Whether the MAC section was converted as it passed; the rest holds
  // only then.
  bool macSectionScanned() const { return macScanned_; }
  // Whether the file holds the whole MAC section.
  bool macSectionComplete() const { return macSeen_ == macLength_; }
  // The index block, its entries set in file order up to the first that
  // setMac refused; null when it could not be allocated. The caller takes
  // it.
  MacAddress* releaseIndexBlock() { return block_.release(); }
  // The first entry that setMac refused, or the entry count when none was.
  uint64_t refusedEntry() const { return refused_; }

 private:
  void Take(const unsigned char* piece, size_t length, uint64_t at);
  void OnFixedFields();
  void OnHeader();
  void ConvertMacBytes(const unsigned char* bytes, size_t length);
  void SetEntries(const unsigned char* entries, size_t count);

  const uint64_t prefixEnd_;
  const uint64_t fileSize_;
  std::unique_ptr<unsigned char[]> chunk_;
  EVP_MD_CTX* context_ = nullptr;
  unsigned char digest_[stored_tile::kDigestLength] = {};

  unsigned char fixedImage_[stored_tile::FixedFields::kEncodedLength];
  size_t fixedAvailable_ = 0;
  stored_tile::FixedFields fields_;

  std::unique_ptr<unsigned char[]> header_;
  uint32_t headerLength_ = 0;
  uint64_t headerRead_ = 0;
  int headerStatus_ = -1;
  asn_header::ASN1T_TileHeader record_;

  bool macScanned_ = false;
  uint64_t macBegin_ = 0;  // absolute offsets
  uint64_t macLength_ = 0;
  uint64_t macSeen_ = 0;  // bytes of the section passed so far
  uint64_t entryCount_ = 0;
  std::unique_ptr<MacAddress[]> block_;
  uint64_t nextEntry_ = 0;
  uint64_t refused_ = 0;
  // An entry split between two pieces.
  unsigned char carry_[stored_tile::kMacEntryLength];
  size_t carried_ = 0;
};

}  // namespace tile
}  // namespace telvar

#endif  // TILE_BODY_SCAN_H_
