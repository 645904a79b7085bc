// Decoding a tile's header into the object's header copy.

#include <cstdio>

#include <telvar/asn1/AsnTileHeader.h>
#include <telvar/asn1/rt/pu_debug.h>
#include <telvar/host/log.h>
#include <telvar/tile_file_imp.h>

#include "tile/header_copy.h"

namespace telvar {

namespace {
constexpr char kTag[] = "TileFile";
// The aligned variant of PER pads some fields to byte boundaries and the unaligned one does not,
// so this has to match the encoder that wrote the header.
constexpr bool kAlignedPer = true;
}  // namespace

int TileFileImp::decodeHeader(const unsigned char* data, unsigned length) {
  if (data == nullptr) {
    ostrel::log_error(kTag, "decode: result %d", 2);
    return 2;
  }

  ASN1PERDecodeBuffer buffer(data, length, kAlignedPer);
  asn_header::ASN1T_TileHeader record;
  asn_header::ASN1C_TileHeader control(buffer, record);
  // Tracing has to be on before Decode runs, or the trace would miss the decoding itself.
  if (debugMsgEnabled) {
    buffer.setDiag(true);
    pu_setTrace(buffer.getCtxtPtr(), true);
  }
  // Checked before decoding, so 3 tells of a buffer in a bad state and 4 of a header that does not
  // decode.
  if (buffer.getStatus() != 0) {
    if (debugMsgEnabled) buffer.printErrorInfo();
    ostrel::log_error(kTag, "decode: result %d", 3);
    return 3;
  }
  if (control.Decode() != 0) {
    ostrel::log_error(kTag, "decode: result %d", 4);
    return 4;
  }
  if (debugMsgEnabled) {
    std::printf("Dump of decoded bit fields:\n");
    pu_bindump(buffer.getCtxtPtr(), "Data");
  }

  // Runs only after a complete decode: results 2, 3 and 4 return before this call writes any
  // header field to the tile.
  CopyHeaderToTile(record, this);

  ostrel::log_verbose(
      kTag,
      "tile decode: format: %d, lat: %f+%f, lon: %f+%f, version:%u, LOD: %d, "
      "creation time: %lld sec, max age: %d hrs",
      static_cast<int>(formatVersion), latitude_deg, step_in_latitude_deg,
      longitude_deg, step_in_longitude_deg,
      static_cast<unsigned>(contentVersion), static_cast<int>(level_of_detail),
      static_cast<long long>(time_of_file_creation_msec / 1000),
      static_cast<int>(max_age_hour));
  return 0;
}

}  // namespace telvar
