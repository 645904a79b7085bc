// The copyright prefix that stored and downloaded tiles share: four ASCII
// digits giving the length of the copyright text that follows them.

#include <telvar/host/log.h>
#include <telvar/tile_file_imp.h>

#include "tile/stored_tile_format.h"

namespace telvar {

int TileFileImp::getCopyrightTextLength(int& length, const void* data,
                                        unsigned size) {
  int result = 0;
  if (data == nullptr) {
    result = 2;
  } else if (size < stored_tile::CopyrightDigits::kEncodedLength) {
    result = 3;
  } else {
    stored_tile::CopyrightDigits digits;
    if (!digits.DecodeFrom(static_cast<const unsigned char*>(data), size)) {
      result = 101;
    }
    // On 101 the digits before the bad byte; callers ignore it then.
    length = digits.textLength;
  }
  if (result != 0) {
    ostrel::log_error("TileFile", "getCopyrightTextLength failed %d", result);
  }
  return result;
}

}  // namespace telvar
