// Placeholder: download pre-processing lands with its own change.
#include "telvar/tile_file_imp.h"

namespace telvar {

int TileFileImp::preProcess(bool, const unsigned char*, bool, bool, unsigned,
                            const void*, unsigned, void** outBuffer,
                            unsigned* outSize) {
  if (outBuffer != nullptr) *outBuffer = nullptr;
  if (outSize != nullptr) *outSize = 0;
  return 1;
}

int TileFileImp::decrypt_evp(const unsigned char*, const unsigned char*,
                             unsigned, unsigned char*, unsigned*) {
  return 1;
}

}  // namespace telvar
