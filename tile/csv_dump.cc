// Dumping a loaded tile as comma-separated text, one AP per line.

#include <cstdio>

#include <telvar/host/log.h>
#include <telvar/tile_file_imp.h>

namespace telvar {

namespace {

// Names all six columns of the data lines.
constexpr char kCsvHeaderLine[] =
    "MAC, LAT-NED-M, LON-NED-M, ERR-M, HEPE-M, RELIABILITY\n";

int Fail(int result) {
  ostrel::log_error("TileFile", "writeCsv failed %d", result);
  return result;
}

// Writes one line per MAC index entry. Returns 0, 101 (a record cannot be
// decoded) or 102 (a line cannot be written).
int WriteApLines(TileFileImp& tile, std::FILE* out) {
  const unsigned count = tile.macIndex.size();
  for (unsigned i = 0; i < count; ++i) {
    unsigned north = 0;
    unsigned east = 0;
    float mar = 0.0f;
    float hepe = 0.0f;
    unsigned reliability = 0;
    if (tile.LoadNedApInfo(i, north, east, mar, hepe, reliability) != 0) {
      return 101;
    }
    const MacAddress& mac = tile.macIndex[i];
    if (std::fprintf(out, "%02X%02X%02X%02X%02X%02X, %u, %u, %.3f, %.3f, %u\n",
                     mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], north,
                     east, static_cast<double>(mar), static_cast<double>(hepe),
                     reliability) < 0) {
      return 102;
    }
  }
  return 0;
}

}  // namespace

int TileFileImp::writeCsv(const char* path) {
  if (!loaded) return Fail(2);
  if (openFileIfNecessary() != 0) return Fail(3);
  if (path == nullptr) return Fail(4);

  std::FILE* out = std::fopen(path, "w");
  if (out == nullptr) return Fail(5);
  // Line buffering: a line that cannot be written fails at its own write,
  // not unnoticed when the output is closed.
  // Should it fail, the lines are fully buffered and the close still
  // reports a lost line.
  (void)std::setvbuf(out, nullptr, _IOLBF, BUFSIZ);
  int result = 0;
  if (std::fputs(kCsvHeaderLine, out) < 0) {
    result = 6;
  } else {
    result = WriteApLines(*this, out);
  }
  // Each line reached the system at its own write; a close that fails has
  // lost what the system had not stored yet: the last line written.
  const bool closed = std::fclose(out) == 0;
  if (result == 0 && !closed) result = macIndex.size() == 0 ? 6 : 102;
  return result == 0 ? 0 : Fail(result);
}

}  // namespace telvar
