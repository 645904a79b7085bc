// Any usage history file loads or is refused; nothing it holds can make the
// recorder read or write out of bounds. The input is the file from its tile
// count on: the harness puts the right digest in front, so that the fuzzer
// reaches the entries instead of stopping at the digest check.

#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <telvar/host/list.h>
#include <telvar/host/log.h>
#include <telvar/tile_file.h>
#include <telvar/tile_usage_record.h>
#include <telvar/tile_usage_recorder.h>

#include "fuzz/fuzz_input_file.h"

namespace {
void DropLogLine(ostrel::LogLevel, const char*, const char*, void*) {}

telvar::TileWithUsage* MakeTile(double lat, double lon) {
  auto* tile = new telvar::TileWithUsage();
  tile->tileFile = telvar::TileFile::createInstance();
  tile->tileFile->latitude_deg = lat;
  tile->tileFile->longitude_deg = lon;
  tile->tileFile->step_in_latitude_deg = 0.5;
  tile->tileFile->step_in_longitude_deg = 0.5;
  return tile;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ostrel::SetLogSink(&DropLogLine, nullptr);
  std::vector<uint8_t> file(20 + size);
  unsigned digest_length = 0;
  EVP_Digest(data, size, file.data(), &digest_length, EVP_sha1(), nullptr);
  if (size > 0) std::copy(data, data + size, file.begin() + 20);
  FuzzInputFile input(file.data(), file.size());
  if (!input.ok()) return 0;

  ostrel::List<telvar::TileWithUsage*> tiles;
  tiles.insertFront(MakeTile(37.5, -122.5));
  tiles.insertFront(MakeTile(45.0, 7.0));
  telvar::TileUsageRecorder* recorder =
      telvar::TileUsageRecorder::createInstance();
  if (recorder != nullptr) {
    recorder->associateWithTileList(tiles);
    recorder->loadFromFile(input.path());
    delete recorder;
  }
  for (auto* node = tiles.head(); node != nullptr; node = node->next) {
    delete node->value;
  }
  return 0;
}
