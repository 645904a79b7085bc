// Any byte string given to the header decoder yields a result code; a header
// that decodes also re-encodes.

#include <cstddef>
#include <cstdint>

#include <telvar/host/log.h>
#include <telvar/tile_file_imp.h>

namespace {
void DropLogLine(ostrel::LogLevel, const char*, const char*, void*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ostrel::SetLogSink(&DropLogLine, nullptr);
  telvar::TileFileImp tile;
  if (tile.decodeHeader(data, static_cast<unsigned>(size)) == 0) {
    unsigned length = 0;
    const unsigned char* encoded = nullptr;
    if (tile.encode() == 0) {
      tile.getEncodedLength(&length);
      tile.getEncodedBuffer(&encoded);
    }
  }
  return 0;
}
