// Decoding one AP record of the AP section.

#include <cstdint>
#include <cstdio>
#include <limits>

#include <telvar/host/log.h>
#include <telvar/host/point2d.h>
#include <telvar/tile_file_imp.h>

#include "tile/read_at.h"
#include "tile/stored_tile_format.h"

namespace telvar {

namespace {

constexpr char kTag[] = "TileFile";

int Fail(int result) {
  ostrel::log_error(kTag, "LoadNedApInfo failed %d", result);
  return result;
}

}  // namespace

int TileFileImp::LoadNedApInfo(unsigned int index, unsigned int& north,
                               unsigned int& east, float& mar, float& hepe,
                               unsigned int& reliability) {
  north = 0;
  east = 0;
  mar = 0.0f;
  if (!loaded) return Fail(2);
  if (openFileIfNecessary() != 0) return Fail(3);

  // In 64 bits: a 32-bit sum would wrap and read some other part of the
  // file as this record.
  const uint64_t offset = static_cast<uint64_t>(offset_AP_section) +
                          static_cast<uint64_t>(index) * size_per_AP_record;
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
    return Fail(4);
  }
  const int nb = num_bytes_for_distance;
  if (nb > stored_tile::kMaxDistanceBytes) return Fail(5);

  // The HEPE/reliability code follows the AP error code only in records
  // long enough to hold it; a shorter record's next byte belongs to the
  // next record.
  using stored_tile::ApRecord;
  const bool hasHepeRel = size_per_AP_record > ApRecord::HepeRelCodeOffset(nb);

  // One read for the whole record prefix; a record cut short fails with
  // the code of its first missing byte.
  unsigned char image[stored_tile::kMaxApRecordReadLength];
  const size_t got =
      tile::ReadAt(fileno(fileHandle), image,
                   ApRecord::EncodedLength(nb, hasHepeRel), offset);
  ApRecord record;
  const size_t available = record.DecodeFrom(image, got, nb, hasHepeRel);
  if (available < ApRecord::EastCodeOffset(nb)) return Fail(101);
  if (available < ApRecord::ErrorCodeOffset(nb)) return Fail(102);
  if (available < ApRecord::HepeRelCodeOffset(nb)) return Fail(10);

  north = record.northCode * distance_unit_in_meters;
  east = record.eastCode * distance_unit_in_meters;

  if ((record.errorCode & stored_tile::kApErrorCodeReservedBit) != 0) {
    return Fail(12);
  }
  if (Point2DE::convErrorFromCodeToMeter(&mar, record.errorCode) != 0) {
    return Fail(11);
  }
  // Debug lines are hidden by default; a position lookup then pays one
  // question instead of two calls that format nothing.
  const bool debugShown = ostrel::log_is_shown(ostrel::kLogDebug);
  if (debugShown) {
    ostrel::log_debug(kTag, "LoadedApInfo APRecordSize: %d",
                      static_cast<int>(size_per_AP_record));
  }

  hepe = 0.0f;
  reliability = 0;
  if (!hasHepeRel) return 0;
  if (!record.hasHepeRelCode) {
    if (debugShown) ostrel::log_debug(kTag, "LoadNedApInfo no hepeRel encoded");
    return 0;
  }
  if (Point2DER::convHepeRelFromCodeToMeterInt(&hepe, &reliability,
                                               record.hepeRelCode) != 0) {
    return Fail(13);
  }
  if (debugShown) {
    ostrel::log_debug(kTag, "LoadNedApInfo decoded hepe %2f Rel %02x",
                      static_cast<double>(hepe), reliability);
  }
  return 0;
}

}  // namespace telvar
