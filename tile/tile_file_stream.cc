// The tile file object's stream: lazy opening, size and time, closing.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "host/log.h"
#include "telvar/tile_file_imp.h"
#include "tile/stored_tile_format.h"

namespace telvar {

namespace {
constexpr char kTag[] = "TileFile";
}  // namespace

int TileFileImp::openFileIfNecessary() {
  if (fileHandle != nullptr) return 0;

  int result = 0;
  unsigned char digits[stored_tile::kCopyrightDigits];
  int textLength = 0;
  struct stat status;
  if (fileName == nullptr) {
    result = 2;
  } else if ((fileHandle = std::fopen(fileName, "r")) == nullptr) {
    result = 3;
  } else if (std::fread(digits, 1, sizeof(digits), fileHandle) !=
             sizeof(digits)) {
    result = 4;
  } else if (getCopyrightTextLength(textLength, digits, sizeof(digits)) != 0) {
    result = 5;
  } else {
    copyrightPrefixEnd = textLength + stored_tile::kCopyrightDigits;
    if (std::fseek(fileHandle, 0, SEEK_END) != 0) {
      result = 6;
    } else if ((fileSize = std::ftell(fileHandle)) < 0) {
      fileSize = 0;
      result = 7;
    } else {
      errno = 0;
      int descriptor = fileno(fileHandle);
      if (errno != 0 || fstat(descriptor, &status) != 0) {
        result = 8;
      } else {
        fileTime = static_cast<long>(status.st_mtime);
      }
    }
  }

  if (result != 0) {
    ostrel::log_error(kTag, "openFileIfNecessary failure %d\n", result);
    if (fileHandle != nullptr) {
      std::fclose(fileHandle);
      fileHandle = nullptr;
    }
  }
  return result;
}

int TileFileImp::getFileSize(long& size) {
  if (openFileIfNecessary() != 0) {
    ostrel::log_error(kTag, "getFileSize result %d", 2);
    return 2;
  }
  size = fileSize;
  return 0;
}

int TileFileImp::getFileTime(long& time) {
  if (openFileIfNecessary() != 0) {
    ostrel::log_error(kTag, "getFileTime result %d", 2);
    return 2;
  }
  time = fileTime;
  return 0;
}

int TileFileImp::closeFileHandle() {
  if (fileHandle == nullptr) return 0;
  // The stream is gone whatever fclose reports; the next reader reopens.
  int closed = std::fclose(fileHandle);
  fileHandle = nullptr;
  if (closed != 0) {
    ostrel::log_error(kTag, "closeFileHandle failed %d", 2);
    return 2;
  }
  return 0;
}

}  // namespace telvar
