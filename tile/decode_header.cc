// Decoding a tile's header into the object's header copy.

#include <cstdio>

#include <telvar/asn1/AsnTileHeader.h>
#include <telvar/asn1/rt/pu_debug.h>
#include <telvar/host/log.h>
#include <telvar/tile_file_imp.h>

#include "tile/header_copy.h"
#include "tile/header_decoding.h"

namespace telvar {

namespace {
constexpr char kTag[] = "TileFile";
constexpr bool kAlignedPer = true;

// DecodeHeaderRecord in debug mode: the same decode with the codec's bit
// trace on, its error information or bit dump printed.
int DecodeTraced(const unsigned char* data, unsigned length,
                 asn_header::ASN1T_TileHeader* record) {
  ASN1PERDecodeBuffer buffer(data, length, kAlignedPer);
  asn_header::ASN1C_TileHeader control(buffer, *record);
  buffer.setDiag(true);
  pu_setTrace(buffer.getCtxtPtr(), true);
  if (buffer.getStatus() != 0) {
    buffer.printErrorInfo();
    return 3;
  }
  if (control.Decode() != 0) return 4;
  std::printf("Dump of decoded bit fields:\n");
  pu_bindump(buffer.getCtxtPtr(), "Data");
  return 0;
}

}  // namespace

namespace tile {

int DecodeHeaderRecord(const unsigned char* data, unsigned length,
                       asn_header::ASN1T_TileHeader* record) {
  ASN1PERDecodeBuffer buffer(data, length, kAlignedPer);
  asn_header::ASN1C_TileHeader control(buffer, *record);
  if (buffer.getStatus() != 0) return 3;
  if (control.Decode() != 0) return 4;
  return 0;
}

int AdoptDecodedHeader(TileFileImp& tile, int status,
                       const asn_header::ASN1T_TileHeader& record) {
  if (status != 0) {
    ostrel::log_error(kTag, "decode: result %d", status);
    return status;
  }
  CopyHeaderToTile(record, &tile);
  ostrel::log_verbose(
      kTag,
      "tile decode: format: %d, lat: %f+%f, lon: %f+%f, version:%u, LOD: %d, "
      "creation time: %lld sec, max age: %d hrs",
      static_cast<int>(tile.formatVersion), tile.latitude_deg,
      tile.step_in_latitude_deg, tile.longitude_deg, tile.step_in_longitude_deg,
      static_cast<unsigned>(tile.contentVersion),
      static_cast<int>(tile.level_of_detail),
      static_cast<long long>(tile.time_of_file_creation_msec / 1000),
      static_cast<int>(tile.max_age_hour));
  return 0;
}

}  // namespace tile

int TileFileImp::decodeHeader(const unsigned char* data, unsigned length) {
  if (data == nullptr) {
    ostrel::log_error(kTag, "decode: result %d", 2);
    return 2;
  }
  asn_header::ASN1T_TileHeader record;
  const int status = debugMsgEnabled
                         ? DecodeTraced(data, length, &record)
                         : tile::DecodeHeaderRecord(data, length, &record);
  return tile::AdoptDecodedHeader(*this, status, record);
}

}  // namespace telvar
