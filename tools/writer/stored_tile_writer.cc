/*
 * Builds a whole stored tile in memory from the collected APs and header values, and reports
 * problems as text, an empty string meaning success. A write works on a copy of the AP list:
 * positions become codes, the APs are sorted into MAC order and a record size is chosen. Section
 * offsets and the encoded header are then worked out in turns until they agree. Only after that
 * are the bytes filled in, with the SHA-1 digest last because it covers the body. Overrides and
 * placement settings can make header fields differ from the real layout.
 */
#include "tools/writer/stored_tile_writer.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <telvar/asn1/AsnTileHeader.h>
#include <telvar/asn1/rt/pu_debug.h>
#include <telvar/host/mac_address.h>

#include "tile/header_copy.h"
#include "tile/stored_tile_format.h"
#include "tools/common/mac_text.h"
#include "tools/writer/ap_encoding.h"

namespace telvar {
namespace writer {

namespace {

using Bytes = std::vector<unsigned char>;
namespace format = telvar::stored_tile;

// Encoding of a header record grows with its offsets; a handful of rounds
// always settles it (offsets only grow, and the encoding has a maximum).
constexpr int kMaxLayoutRounds = 16;

bool IsAllOnes(const Mac& mac) {
  return std::all_of(mac.begin(), mac.end(),
                     [](unsigned char b) { return b == 0xFF; });
}

// The MAC order of the reader's binary search. MacAddress::setMac refuses
// 00:00:00:00:00:00 and FF:FF:FF:FF:FF:FF; a default MacAddress holds the
// first (the smallest MAC in this order), and the second is the largest.
int CompareMacs(const Mac& a, const Mac& b) {
  if (IsAllOnes(a) || IsAllOnes(b)) {
    // Gives 1 when only `a` is all ones, -1 when only `b` is, and 0 when both are, so two such
    // entries still count as duplicates.
    return static_cast<int>(IsAllOnes(a)) - static_cast<int>(IsAllOnes(b));
  }
  MacAddress left;
  MacAddress right;
  left.setMac(a.data());
  right.setMac(b.data());
  return MacAddress::reverseCompareTo(&left, &right);
}

// The shift is 64 bits wide so that 4-byte codes give 4294967295.
uint64_t MaxCode(int nb) { return (uint64_t{1} << (8 * nb)) - 1; }

// Fills northCode and eastCode of an AP given by position, with the one
// conversion of positions to codes.
std::string ResolvePosition(const StoredTileHeader& header, StoredAp* ap) {
  // An AP added by its codes keeps them unchanged.
  if (!ap->fromPosition) return "";
  if (ap->lat_deg < header.latitude_deg) {
    return "AP " + MacText(ap->mac) + " lies south of the tile origin";
  }
  if (ap->lon_deg < header.longitude_deg) {
    return "AP " + MacText(ap->mac) + " lies west of the tile origin";
  }
  // South and west were ruled out above, so a refusal is reported as distance. With 2-byte codes
  // and unit 1, that is an offset rounding to more than 65535 m.
  if (!EncodeOffsets(FrameOf(header), ap->lat_deg, ap->lon_deg, &ap->northCode,
                     &ap->eastCode)) {
    return "AP " + MacText(ap->mac) + " lies too far from the origin for " +
           std::to_string(header.num_bytes_for_distance) + "-byte codes";
  }
  return "";
}

// Resolves positions, checks codes, sorts into MAC order, refuses
// duplicates.
std::string PrepareAps(const StoredTileHeader& header,
                       std::vector<StoredAp>* aps) {
  const uint64_t limit = MaxCode(header.num_bytes_for_distance);
  for (StoredAp& ap : *aps) {
    std::string error = ResolvePosition(header, &ap);
    if (!error.empty()) return error;
    // Codes made from positions have already met this limit. The check matters for codes handed in
    // directly, which nothing has tested before.
    if (ap.northCode > limit || ap.eastCode > limit) {
      return "AP " + MacText(ap.mac) + ": code does not fit " +
             std::to_string(header.num_bytes_for_distance) + " bytes";
    }
  }
  std::stable_sort(aps->begin(), aps->end(),
                   [](const StoredAp& a, const StoredAp& b) {
                     return CompareMacs(a.mac, b.mac) < 0;
                   });
  // After the sort, equal MACs stand next to each other, so comparing neighbours finds each
  // duplicate.
  for (size_t i = 1; i < aps->size(); ++i) {
    if (CompareMacs((*aps)[i - 1].mac, (*aps)[i].mac) == 0) {
      return "duplicate MAC " + MacText((*aps)[i].mac);
    }
  }
  return "";
}

// All records of a tile share one size, so a single AP with a HEPE/reliability code widens them
// all: with 2-byte codes from 5 to 6 bytes. A header value of 0 leaves the choice to the writer.
std::string ChooseRecordSize(const StoredTileHeader& header,
                             const std::vector<StoredAp>& aps,
                             size_t* record_size) {
  const bool any_hepe_rel = std::any_of(
      aps.begin(), aps.end(),
      [](const StoredAp& ap) { return ap.hepeRelCode.has_value(); });
  const size_t needed = static_cast<size_t>(
      ApRecordSize(header.num_bytes_for_distance, any_hepe_rel));
  if (header.size_per_AP_record == 0) {
    *record_size = std::max<size_t>(needed, 3);
    return "";
  }
  // A size larger than needed is accepted and leaves zero bytes at the end of each record. A
  // smaller one is refused rather than raised.
  if (header.size_per_AP_record < 3 || header.size_per_AP_record < needed) {
    return "size_per_AP_record " + std::to_string(header.size_per_AP_record) +
           " cannot hold " + std::to_string(needed) + "-byte AP records";
  }
  *record_size = header.size_per_AP_record;
  return "";
}

// The header copy that the writer encodes: the producer's values, with the
// count, the section offsets, their presence and the record size that the
// layout gives.
struct HeaderCopy : StoredTileHeader {
  explicit HeaderCopy(const StoredTileHeader& values)
      : StoredTileHeader(values) {}

  uint32_t num_access_points = 0;
  uint32_t offset_MAC_section = 0;
  uint32_t offset_AP_section = 0;
  // The presence flags start false and are set in write, so a header for a tile without APs
  // carries neither section offset nor record size.
  bool offset_MAC_sectionPresent = false;
  bool offset_AP_sectionPresent = false;
  bool size_per_AP_recordPresent = false;
};

std::string EncodeHeader(const HeaderCopy& copy, Bytes* encoded) {
  asn_header::ASN1T_TileHeader record;
  CopyTileToHeader(copy, &record);

  ASN1PEREncodeBuffer buffer(true);
  if (buffer.getStatus() != 0) return "header encode buffer not ready";
  int status = asn_header::asn1PE_TileHeader(buffer.getCtxtPtr(), &record);
  if (status != 0) {
    return "header values refused by the encoder (" + std::to_string(status) +
           ")";
  }
  // The message belongs to the encode buffer, so it is copied out before that buffer goes out of
  // scope.
  const unsigned char* data = buffer.getMsgPtr();
  encoded->assign(data, data + pu_getMsgLen(buffer.getCtxtPtr()));
  return "";
}

void PutBytes(Bytes* out, size_t offset, const unsigned char* data,
              size_t length) {
  // An empty vector may hand over a null pointer, which memcpy must not get even for length 0. The
  // caller ensures that the range lies inside `out`.
  if (length > 0) std::memcpy(out->data() + offset, data, length);
}

// The bytes of a record after its fields are zero.
void PutApRecord(const StoredAp& ap, int nb, size_t record_size,
                 unsigned char* image) {
  std::memset(image, 0, record_size);
  format::ApRecord record;
  record.northCode = ap.northCode;
  record.eastCode = ap.eastCode;
  record.errorCode = ap.errorCode;
  // The flag is needed because 0 is a possible HEPE/reliability code, so the value alone could not
  // tell "none" from zero.
  record.hasHepeRelCode = ap.hepeRelCode.has_value();
  record.hepeRelCode = ap.hepeRelCode.value_or(0);
  record.EncodeTo(image, nb);
}

// Writes 20 bytes at `digest`, the length of a SHA-1 result, so the caller must provide that room.
void Sha1(const unsigned char* data, size_t length, unsigned char* digest) {
  EVP_Digest(data, length, digest, nullptr, EVP_sha1(), nullptr);
}

}  // namespace

// Nothing is checked here. Codes that do not fit and duplicate MACs come to light in write.
void StoredTileWriter::addApAtCodes(const Mac& mac, uint32_t northCode,
                                    uint32_t eastCode, uint8_t errorCode,
                                    std::optional<uint8_t> hepeRelCode) {
  StoredAp ap;
  ap.mac = mac;
  ap.northCode = northCode;
  ap.eastCode = eastCode;
  ap.errorCode = errorCode;
  ap.hepeRelCode = hepeRelCode;
  aps_.push_back(ap);
}

// The position is kept in degrees and turned into codes only in write, against the origin and unit
// the header holds at that time.
void StoredTileWriter::addApAtPosition(const Mac& mac, double lat_deg,
                                       double lon_deg, uint8_t errorCode,
                                       std::optional<uint8_t> hepeRelCode) {
  StoredAp ap;
  ap.mac = mac;
  ap.fromPosition = true;
  ap.lat_deg = lat_deg;
  ap.lon_deg = lon_deg;
  ap.errorCode = errorCode;
  ap.hepeRelCode = hepeRelCode;
  aps_.push_back(ap);
}

// The collected APs are not changed, so the same writer can write again. On any error `*tile` is
// left empty and `*layout_out` is not touched.
std::string StoredTileWriter::write(Bytes* tile,
                                    StoredTileLayout* layout_out) const {
  tile->clear();
  // The length has to fit the four decimal digits that open the tile.
  if (copyright_.size() >
      static_cast<size_t>(format::kMaxCopyrightTextLength)) {
    return "copyright text longer than 9999 bytes";
  }
  const int nb = header_.num_bytes_for_distance;
  // Comes before PrepareAps, whose code limit shifts by 8 bits per byte and relies on a small
  // count.
  if (nb < 1 || nb > format::kMaxDistanceBytes) {
    return "num_bytes_for_distance " + std::to_string(nb) + " not in 1 to 4";
  }
  // The conversion of positions to codes divides by the unit.
  if (header_.distance_unit_in_meters == 0) {
    return "distance_unit_in_meters 0";
  }

  StoredTileLayout layout;
  layout.aps = aps_;
  std::string error = PrepareAps(header_, &layout.aps);
  if (error.empty())
    error = ChooseRecordSize(header_, aps_, &layout.recordSize);
  // The header's AP count is a 32-bit value.
  if (error.empty() && aps_.size() > UINT32_MAX) error = "too many APs";
  if (!error.empty()) return error;

  layout.copyrightPrefixEnd =
      format::CopyrightDigits::kEncodedLength + copyright_.size();
  layout.ivOffset = layout.copyrightPrefixEnd + format::kIvOffset;
  layout.digestOffset = layout.copyrightPrefixEnd + format::kDigestOffset;
  layout.bodyOffset = layout.copyrightPrefixEnd + format::kBodyOffset;
  layout.tagOffset = layout.copyrightPrefixEnd + format::kTagOffset;
  layout.headerLengthOffset =
      layout.copyrightPrefixEnd + format::kHeaderLengthOffset;
  layout.headerOffset = layout.copyrightPrefixEnd + format::kHeaderOffset;

  const size_t count = aps_.size();
  const size_t mac_length = count * format::kMacEntryLength;
  const size_t ap_length = count * layout.recordSize;
  HeaderCopy copy(header_);
  copy.num_access_points =
      overrides_.num_access_points.value_or(static_cast<uint32_t>(count));
  // Without APs there are no sections to point at, so the offsets are left out whatever the
  // overrides say.
  copy.offset_MAC_sectionPresent =
      count > 0 && !overrides_.omit_offset_MAC_section;
  copy.offset_AP_sectionPresent =
      count > 0 && !overrides_.omit_offset_AP_section;
  copy.size_per_AP_recordPresent =
      count > 0 && !overrides_.omit_size_per_AP_record;
  copy.size_per_AP_record = static_cast<uint16_t>(layout.recordSize);

  // The offsets depend on the header length, and the header's encoding on
  // the offsets: lay out and encode until the header fits its slot.
  Bytes header;
  // A raw header has a fixed length, so the loop below lays out the sections once and leaves
  // before encoding anything.
  if (overrides_.rawHeader.has_value()) header = *overrides_.rawHeader;
  layout.headerLength = header.size();
  // Without a raw header the length starts at 0. If the first encoding takes 30 bytes, the
  // sections move by 30. Should the larger offsets then need 31, they move once more, and a third
  // encoding of 31 bytes fits and ends the loop.
  for (int round = 0;; ++round) {
    const size_t sections =
        layout.headerOffset + layout.headerLength + placement_.gapAfterHeader;
    const size_t second = sections +
                          (placement_.apSectionFirst ? ap_length : mac_length) +
                          placement_.gapBetweenSections;
    layout.macSectionOffset = placement_.apSectionFirst ? second : sections;
    layout.apSectionOffset = placement_.apSectionFirst ? sections : second;
    // Either section can be the last one, so the end of the file is taken from whichever reaches
    // further.
    layout.fileSize = std::max(layout.macSectionOffset + mac_length,
                               layout.apSectionOffset + ap_length) +
                      placement_.trailingBytes;
    // Has to precede the casts below, which would silently cut a larger offset to 32 bits.
    if (layout.fileSize > UINT32_MAX) {
      return "tile too large for 32-bit section offsets";
    }
    if (overrides_.rawHeader.has_value()) break;
    if (round == kMaxLayoutRounds) return "header layout does not settle";

    // An override changes only the offset written in the header. The sections themselves still go
    // where the layout puts them.
    copy.offset_MAC_section = overrides_.offset_MAC_section.value_or(
        static_cast<uint32_t>(layout.macSectionOffset));
    copy.offset_AP_section = overrides_.offset_AP_section.value_or(
        static_cast<uint32_t>(layout.apSectionOffset));
    Bytes encoded;
    error = EncodeHeader(copy, &encoded);
    if (!error.empty()) return error;
    // A shorter encoding is padded rather than given a smaller slot, since shrinking would move
    // the offsets again and the rounds might never end.
    if (encoded.size() <= layout.headerLength) {
      // Zero bytes after the encoding are not looked at by the decoder.
      encoded.resize(layout.headerLength, 0);
      header = encoded;
      break;
    }
    layout.headerLength = encoded.size();
  }

  // Bytes that nothing below writes, such as the gaps and the trailing bytes, keep the fill value.
  Bytes out(layout.fileSize, placement_.fill);
  format::CopyrightDigits digits;
  digits.textLength = static_cast<int>(copyright_.size());
  digits.EncodeTo(out.data());
  PutBytes(&out, format::CopyrightDigits::kEncodedLength,
           reinterpret_cast<const unsigned char*>(copyright_.data()),
           copyright_.size());
  // The stored digest is sealed last, over the finished body.
  format::FixedFields fixed;
  fixed.iv = iv_;
  // An override alters the length field alone. The header bytes are still written in full.
  fixed.headerLength = overrides_.headerLengthField.value_or(
      static_cast<uint32_t>(layout.headerLength));
  fixed.EncodeTo(out.data() + layout.copyrightPrefixEnd);
  PutBytes(&out, layout.headerOffset, header.data(), header.size());
  // Both sections are written from the sorted list, so entry i of the MAC section and record i of
  // the AP section belong to the same AP.
  for (size_t i = 0; i < count; ++i) {
    const StoredAp& ap = layout.aps[i];
    PutBytes(&out, layout.macSectionOffset + i * format::kMacEntryLength,
             ap.mac.data(), ap.mac.size());
    PutApRecord(ap, nb, layout.recordSize,
                out.data() + layout.apSectionOffset + i * layout.recordSize);
  }
  // Runs to the end of the file, so gaps and trailing bytes count too. Any write into the body
  // after this would make the digest wrong.
  Sha1(out.data() + layout.bodyOffset, out.size() - layout.bodyOffset,
       out.data() + layout.digestOffset);

  *tile = std::move(out);
  // The caller gets the APs in their sorted order with resolved codes. The layout is moved from,
  // so nothing after this may read it.
  if (layout_out != nullptr) *layout_out = std::move(layout);
  return "";
}

// Recomputes the digest in place after a tile's bytes have been changed. The length stays the
// same, and on an error the tile is left untouched.
std::string ResealDigest(std::vector<unsigned char>* tile) {
  format::CopyrightDigits digits;
  // Tested apart from the decoding so that a tile too short for the digits gets a message of its
  // own.
  if (tile->size() < format::CopyrightDigits::kEncodedLength) {
    return "no copyright digits";
  }
  if (!digits.DecodeFrom(tile->data(), tile->size())) {
    return "copyright digits are not digits";
  }
  const size_t body = digits.PrefixEnd() + format::kBodyOffset;
  if (tile->size() < body) return "tile ends before its body";
  // The digest sits directly before the body, hence the step back by its length. A tile that ends
  // where its body starts is sealed with the digest of no bytes.
  Sha1(tile->data() + body, tile->size() - body,
       tile->data() + body - format::kDigestLength);
  return "";
}

// The tools' one MAC printer, so that the writer's messages name MACs as
// every other output does.
std::string MacText(const Mac& mac) { return common::MacText(mac); }

}  // namespace writer
}  // namespace telvar
