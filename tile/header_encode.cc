// Placeholder: header encoding lands with its own change.
#include "telvar/tile_file_imp.h"

namespace telvar {

int TileFileImp::encode() { return 4; }
int TileFileImp::getEncodedLength(unsigned*) { return 2; }
int TileFileImp::getEncodedBuffer(const unsigned char**) { return 2; }
int TileFileImp::resetEncodeBuffer() {
  encodeBuffer = nullptr;
  return 0;
}
int TileFileImp::enableDebugMsg() {
  debugMsgEnabled = true;
  return 0;
}

}  // namespace telvar
