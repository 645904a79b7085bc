// Any downloaded tile given to the pre-processing yields a result code and,
// on success, a buffer of the length it reports.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/log.h"
#include "telvar/tile_file_imp.h"

namespace {
void DropLogLine(ostrel::LogLevel, const char*, const char*, void*) {}

// The first input byte picks the variant; the rest is the download.
constexpr unsigned char kFuzzKey[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55,
                                        0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb,
                                        0xcc, 0xdd, 0xee, 0xff};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ostrel::SetLogSink(&DropLogLine, nullptr);
  if (size < 1) return 0;
  const uint8_t variant = data[0];
  const bool compressed = (variant & 1) != 0;
  const bool has_expected = (variant & 2) != 0;
  const unsigned expected = 1u + (variant >> 2) * 1024u;

  telvar::TileFileImp tile;
  void* out = nullptr;
  unsigned out_size = 0;
  int result = tile.preProcess(
      true, kFuzzKey, compressed, has_expected, expected, data + 1,
      static_cast<unsigned>(size - 1), &out, &out_size);
  if (result == 0 && out != nullptr && out_size > 0) {
    // Touch the whole reported length: it must lie inside the buffer.
    volatile unsigned char sink = 0;
    const unsigned char* bytes = static_cast<const unsigned char*>(out);
    for (unsigned i = 0; i < out_size; ++i) sink ^= bytes[i];
    (void)sink;
  }
  return 0;
}
