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
  } else if (size < stored_tile::kCopyrightDigits) {
    result = 3;
  } else {
    const unsigned char* digits = static_cast<const unsigned char*>(data);
    length = 0;
    int weight = 1000;
    for (size_t i = 0; i < stored_tile::kCopyrightDigits; ++i) {
      if (digits[i] < '0' || digits[i] > '9') {
        result = 101;
        break;
      }
      length += (digits[i] - '0') * weight;
      weight /= 10;
    }
  }
  if (result != 0) {
    ostrel::log_error("TileFile", "getCopyrightTextLength failed %d", result);
  }
  return result;
}

}  // namespace telvar
