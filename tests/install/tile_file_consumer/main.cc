// Loads a stored tile through TileFile and nothing else, and prints how many
// access points it holds.
//   tile_file_consumer TILE

#include <cstdio>

#include <telvar/tile_file.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tile_file_consumer TILE\n");
    return 2;
  }
  telvar::TileFile* tile = telvar::TileFile::createInstance();
  if (tile == nullptr) return 1;
  int result = tile->setFileNameDup(argv[1]);
  if (result == 0) result = tile->loadHeaderAndIndex(true);
  if (result == 0) {
    std::printf("%u access points\n", tile->accessPointCount());
  } else {
    std::fprintf(stderr, "loading %s: result %d\n", argv[1], result);
  }
  delete tile;
  return result == 0 ? 0 : 1;
}
