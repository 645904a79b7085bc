// lookup: reads tile headers and looks up access points through the public
// interface of libtelvar_tile.
//
//   lookup             decodes a built-in tile header, prints it and checks
//                      that re-encoding gives the same bytes
//   lookup TILE        loads a stored tile (digest verified), prints its
//                      header
//   lookup TILE MAC    also looks up the access point MAC (aa:bb:cc:dd:ee:ff)

#include <cstdio>
#include <cstring>

#include <telvar/host/mac_address.h>
#include <telvar/host/point2d.h>
#include <telvar/tile_file.h>
#include <telvar/tile_file_imp.h>

namespace {

// The header of a tile at 37.5, -122.5 with three access points.
const unsigned char kExampleHeader[] = {
    0x78, 0x00, 0x01, 0x03, 0x80, 0xFF, 0x4B, 0x03, 0xC0, 0xFF, 0xF5,
    0x03, 0x80, 0xFF, 0x01, 0x03, 0x80, 0xFF, 0x01, 0xE0, 0x80, 0x00,
    0x01, 0x45, 0xF6, 0x80, 0xB0, 0x00, 0x00, 0x06, 0x02, 0xCF, 0x00,
    0x00, 0x03, 0x40, 0x01, 0x2C, 0x40, 0x01, 0x3E, 0x00, 0x01, 0x40};

// This is 180 / pi. The position from a lookup is in radians, while the header fields are already
// in degrees and print unscaled.
constexpr double kDegreesPerRadian = 57.29577951308232;

void PrintHeader(const telvar::TileFile& tile) {
  std::printf(
      "origin %.6f, %.6f; extent %.6f x %.6f degrees; %u access points\n",
      tile.latitude_deg, tile.longitude_deg, tile.step_in_latitude_deg,
      tile.step_in_longitude_deg,
      static_cast<unsigned>(tile.num_access_points));
}

// The return value becomes the exit status: 0 only if decoding, encoding and the byte comparison
// all succeed, 1 otherwise.
int DecodeExampleHeader(telvar::TileFileImp& tile) {
  int result = tile.decodeHeader(kExampleHeader, sizeof(kExampleHeader));
  if (result != 0) {
    std::fprintf(stderr, "decodeHeader result %d\n", result);
    return 1;
  }
  PrintHeader(tile);
  unsigned length = 0;
  const unsigned char* encoded = nullptr;
  // The || chain stops at the first failure, so the length and buffer are asked for only after
  // encode() has succeeded.
  if (tile.encode() != 0 || tile.getEncodedLength(&length) != 0 ||
      tile.getEncodedBuffer(&encoded) != 0) {
    std::fprintf(stderr, "re-encoding failed\n");
    return 1;
  }
  // Lengths are compared first, so memcmp never reads past the end of kExampleHeader.
  if (length != sizeof(kExampleHeader) ||
      std::memcmp(encoded, kExampleHeader, length) != 0) {
    std::fprintf(stderr, "re-encoded header differs\n");
    return 1;
  }
  std::printf("re-encoded header matches (%u bytes)\n", length);
  return 0;
}

// Accepts six colon-separated hex groups of one or two digits and nothing after them. The final %c
// is there to catch a leftover character: "02:10:00:00:01:25" converts 6 items and passes,
// "02:10:00:00:01:25x" converts 7 and is refused. The MAC is set only after a full match.
bool ParseMac(const char* text, telvar::MacAddress* mac) {
  unsigned b[6];
  char end;
  if (std::sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3],
                  &b[4], &b[5], &end) != 6) {
    return false;
  }
  unsigned char bytes[6];
  for (int i = 0; i < 6; ++i) bytes[i] = static_cast<unsigned char>(b[i]);
  return mac->setMac(bytes) == 0;
}

// Returns the exit status: 1 when loading or the lookup fails, 2 when the MAC text can't be
// parsed, 0 otherwise, including for a MAC that is not in the tile.
int LoadAndLookUp(telvar::TileFile& tile, const char* path,
                  const char* mac_text) {
  int result = tile.setFileNameDup(path);
  if (result == 0) result = tile.loadHeaderAndIndex(true);
  if (result != 0) {
    std::fprintf(stderr, "%s: loadHeaderAndIndex result %d\n", path, result);
    return 1;
  }
  PrintHeader(tile);
  if (mac_text == nullptr) return 0;

  telvar::MacAddress mac;
  if (!ParseMac(mac_text, &mac)) {
    std::fprintf(stderr, "not a MAC: %s\n", mac_text);
    return 2;
  }
  bool found = false;
  telvar::Point2DER position;
  unsigned index = 0;
  // The result tells whether the lookup itself worked, and found whether the MAC is there, so both
  // are checked before position and index are printed.
  result = tile.lookup(found, mac, position, &index, 0);
  if (result != 0) {
    std::fprintf(stderr, "lookup result %d\n", result);
    return 1;
  }
  if (!found) {
    std::printf("%s not found\n", mac_text);
    return 0;
  }
  std::printf(
      "%s found: entry %u at %.6f, %.6f; HEPE %.1f m, MAR %.1f m, "
      "reliability %u\n",
      mac_text, index, position.lat * kDegreesPerRadian,
      position.lon * kDegreesPerRadian, position.error, position.mar,
      position.reliability);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3) {
    std::fprintf(stderr, "usage: %s [TILE [MAC]]\n", argv[0]);
    return 2;
  }
  telvar::TileFile* tile = telvar::TileFile::createInstance();
  if (tile == nullptr) return 1;
  // The built-in header needs decodeHeader and encode, called here on TileFileImp. The static_cast
  // is unchecked and relies on createInstance returning that type.
  int status =
      argc == 1 ? DecodeExampleHeader(*static_cast<telvar::TileFileImp*>(tile))
                : LoadAndLookUp(*tile, argv[1], argc == 3 ? argv[2] : nullptr);
  // Both branches return a status instead of exiting, so the tile is deleted whatever the outcome.
  delete tile;
  return status;
}
