// Any file handed to the tile file object loads or fails with a result code;
// a tile that loads answers lookups and dumps as CSV. The load with digest
// check, which reads the file once and checks afterwards, gives the code of
// the load without it, which reads step by step: for the input with its
// digest made fresh, and for the input as it is unless its digest is stale
// (12, once the IV block and the stored digest are there).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <telvar/host/log.h>
#include <telvar/host/point2d.h>
#include <telvar/tile_file_imp.h>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input_file.h"

namespace {
void DropLogLine(ostrel::LogLevel, const char*, const char*, void*) {}

int LoadCode(const char* path, bool verifyDigest) {
  telvar::TileFileImp tile;
  tile.setFileNameDup(path);
  return tile.loadHeaderAndIndex(verifyDigest);
}

void CheckDigestCheckOrder(const uint8_t* data, size_t size, const char* path) {
  const int unverified = LoadCode(path, false);
  const int verified = LoadCode(path, true);
  telvar::TileFileImp probe;
  probe.setFileNameDup(path);
  unsigned char digest[20];
  if (probe.openFileIfNecessary() != 0 ||
      probe.calculateDigestEvp(digest) != 0) {
    FUZZ_CHECK(verified == unverified, "an unopened file fails alike");
    return;
  }
  const size_t at = static_cast<size_t>(probe.copyrightPrefixEnd) + 16;
  if (size < at + sizeof(digest)) {
    FUZZ_CHECK(verified == unverified, "a file cut before its body");
    return;
  }
  const bool stale = std::memcmp(data + at, digest, sizeof(digest)) != 0;
  FUZZ_CHECK(verified == (stale ? 12 : unverified), "digest checked in order");

  std::vector<uint8_t> sealed(data, data + size);
  std::memcpy(sealed.data() + at, digest, sizeof(digest));
  FuzzInputFile resealed(sealed.data(), sealed.size());
  if (!resealed.ok()) return;
  FUZZ_CHECK(
      LoadCode(resealed.path(), true) == LoadCode(resealed.path(), false),
      "a fresh digest changes no code");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ostrel::SetLogSink(&DropLogLine, nullptr);
  FuzzInputFile input(data, size);
  if (!input.ok()) return 0;

  CheckDigestCheckOrder(data, size, input.path());

  telvar::TileFileImp tile;
  tile.setFileNameDup(input.path());
  if (tile.loadHeaderAndIndex(false) != 0) return 0;
  tile.loadHeaderAndIndex(true);

  unsigned count = tile.macIndex.size();
  for (unsigned i = 0; i < count && i < 64; ++i) {
    bool found = false;
    telvar::Point2DER position;
    unsigned entry = 0;
    tile.lookup(found, tile.macIndex[i]);
    tile.lookup(found, tile.macIndex[i], position, &entry, 0);
    tile.lookup(found, tile.macIndex[i], position, nullptr, i);
  }
  if (count <= 4096) tile.writeCsv("/dev/null");
  long value = 0;
  tile.getFileSize(value);
  tile.getFileTime(value);
  return 0;
}
