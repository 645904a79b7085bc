// StoredTileWriter: builds stored tile files, the form that
// TileFile::loadHeaderAndIndex opens.
//
// From header values and a list of APs it sorts the APs into the MAC order
// of MacAddress::reverseCompareTo, lays out copyright prefix, IV block,
// stored digest, tile magic, tag, header length, the aligned-PER header, the
// MAC section and the AP section, fills num_access_points, the two section
// offsets and the record size into the header, and seals the tile with the
// SHA-1 of its body.
//
// Tests craft damaged tiles with the placement and override knobs (sections
// moved or swapped, header fields forced or dropped, raw header bytes) or by
// editing the written bytes at the offsets that StoredTileLayout reports and
// calling ResealDigest.
//
// For tests, benchmarks and tools only: the library never writes a tile.

#ifndef TOOLS_WRITER_STORED_TILE_WRITER_H_
#define TOOLS_WRITER_STORED_TILE_WRITER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace telvar {
namespace writer {

using Mac = std::array<unsigned char, 6>;

// The header values that a tile producer chooses. num_access_points, the
// section offsets and their presence are the writer's.
struct StoredTileHeader {
  uint16_t formatVersion = 1;
  double latitude_deg = 0.0;  // tile origin, the south-west corner
  double longitude_deg = 0.0;
  double step_in_latitude_deg = 0.01;
  double step_in_longitude_deg = 0.01;
  int64_t time_of_file_creation_msec = 0;
  uint32_t contentVersion = 1;
  uint16_t max_age_hour = 24;
  uint8_t level_of_detail = 1;
  uint8_t num_bytes_for_distance = 1;   // nb, 1 to 4
  uint8_t distance_unit_in_meters = 5;  // metres per code unit
  // 0: the shortest record that holds every AP, 2 × nb + 1 bytes, one more
  // when an AP carries a HEPE/reliability code, and at least 3.
  uint16_t size_per_AP_record = 0;
};

// One AP: its MAC and either its codes or a position to convert.
struct StoredAp {
  Mac mac{};
  // Position in degrees, converted with the origin and unit of the header
  // when the tile is written (the inverse of the lookup's formulas, rounded
  // to the nearest code). When false, northCode and eastCode are used.
  bool fromPosition = false;
  double lat_deg = 0.0;
  double lon_deg = 0.0;
  uint32_t northCode = 0;
  uint32_t eastCode = 0;
  // Written as given, bit 7 included, so that tests can write records the
  // reader refuses.
  uint8_t errorCode = 0;
  std::optional<uint8_t> hepeRelCode;
};

// Where the sections lie. The gaps hold `fill` bytes that no field covers.
struct StoredTilePlacement {
  size_t gapAfterHeader = 0;
  size_t gapBetweenSections = 0;
  bool apSectionFirst = false;
  size_t trailingBytes = 0;
  unsigned char fill = 0xA5;
};

// Header fields forced to values the layout does not give, for damaged
// tiles. Each applies only when set.
struct StoredTileOverrides {
  std::optional<uint32_t> num_access_points;
  std::optional<uint32_t> offset_MAC_section;
  std::optional<uint32_t> offset_AP_section;
  bool omit_offset_MAC_section = false;
  bool omit_offset_AP_section = false;
  bool omit_size_per_AP_record = false;
  // Written as the header instead of the encoding of the header values;
  // the sections still follow it.
  std::optional<std::vector<unsigned char>> rawHeader;
  // Written into the header length field instead of the header's length.
  std::optional<uint32_t> headerLengthField;
};

// Absolute offsets of the parts of a written tile.
struct StoredTileLayout {
  size_t copyrightPrefixEnd = 0;  // P
  size_t ivOffset = 0;
  size_t digestOffset = 0;
  size_t bodyOffset = 0;  // tile magic
  size_t tagOffset = 0;
  size_t headerLengthOffset = 0;
  size_t headerOffset = 0;
  size_t headerLength = 0;
  size_t macSectionOffset = 0;
  size_t apSectionOffset = 0;
  size_t recordSize = 0;
  size_t fileSize = 0;
  // The APs in MAC section order.
  std::vector<StoredAp> aps;
};

class StoredTileWriter {
 public:
  using Bytes = std::vector<unsigned char>;

  StoredTileHeader& header() { return header_; }
  StoredTilePlacement& placement() { return placement_; }
  StoredTileOverrides& overrides() { return overrides_; }

  // 0 to 9999 bytes of copyright text.
  void setCopyright(const std::string& text) { copyright_ = text; }
  // The IV block; zeros unless set.
  void setIvBlock(const std::array<unsigned char, 16>& iv) { iv_ = iv; }

  void addAp(const StoredAp& ap) { aps_.push_back(ap); }
  void addApAtCodes(const Mac& mac, uint32_t northCode, uint32_t eastCode,
                    uint8_t errorCode,
                    std::optional<uint8_t> hepeRelCode = std::nullopt);
  void addApAtPosition(const Mac& mac, double lat_deg, double lon_deg,
                       uint8_t errorCode,
                       std::optional<uint8_t> hepeRelCode = std::nullopt);

  // Writes the tile into `*tile` and, when `layout` is not null, where its
  // parts lie. Returns an empty string on success; otherwise what cannot be
  // represented (a duplicate MAC, a code that does not fit nb bytes, an AP
  // south or west of the origin, a record size too small, a header value the
  // codec refuses, ...), and `*tile` is left empty.
  std::string write(Bytes* tile, StoredTileLayout* layout = nullptr) const;

 private:
  std::string copyright_;
  std::array<unsigned char, 16> iv_{};
  StoredTileHeader header_;
  StoredTilePlacement placement_;
  StoredTileOverrides overrides_;
  std::vector<StoredAp> aps_;
};

// Recomputes the stored digest of a stored tile whose body was edited.
// Returns an empty string, or why the bytes are no stored tile (copyright
// digits missing or not digits, tile ends before its body).
std::string ResealDigest(std::vector<unsigned char>* tile);

// "AA:BB:CC:DD:EE:FF", byte 0 first.
std::string MacText(const Mac& mac);

}  // namespace writer
}  // namespace telvar

#endif  // TOOLS_WRITER_STORED_TILE_WRITER_H_
