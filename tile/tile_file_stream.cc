// The tile file object's stream: lazy opening, size and time, closing.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include <telvar/host/log.h>
#include <telvar/tile_file_imp.h>

#include "tile/stored_tile_format.h"

namespace telvar {

namespace {

constexpr char kTag[] = "TileFile";

// Opens the named file and takes its copyright prefix end, size and time.
// Returns 0 or the code of the failing step; on failure the stream may be
// left open for the caller to close.
int OpenAndMeasure(TileFileImp& tile) {
  if (tile.fileName == nullptr) return 2;
  tile.fileHandle = std::fopen(tile.fileName, "r");
  if (tile.fileHandle == nullptr) return 3;

  unsigned char digits[stored_tile::CopyrightDigits::kEncodedLength];
  if (std::fread(digits, 1, sizeof(digits), tile.fileHandle) !=
      sizeof(digits)) {
    return 4;
  }
  int textLength = 0;
  if (TileFileImp::getCopyrightTextLength(textLength, digits, sizeof(digits)) !=
      0) {
    return 5;
  }
  tile.copyrightPrefixEnd =
      textLength +
      static_cast<long>(stored_tile::CopyrightDigits::kEncodedLength);

  if (std::fseek(tile.fileHandle, 0, SEEK_END) != 0) return 6;
  tile.fileSize = std::ftell(tile.fileHandle);
  if (tile.fileSize < 0) {
    tile.fileSize = 0;
    return 7;
  }

  errno = 0;
  const int descriptor = fileno(tile.fileHandle);
  if (errno != 0) return 8;
  struct stat status;
  if (fstat(descriptor, &status) != 0) return 8;
  tile.fileTime = static_cast<long>(status.st_mtime);
  return 0;
}

}  // namespace

int TileFileImp::openFileIfNecessary() {
  if (fileHandle != nullptr) return 0;
  const int result = OpenAndMeasure(*this);
  if (result != 0) {
    ostrel::log_error(kTag, "openFileIfNecessary failure %d\n", result);
    if (fileHandle != nullptr) {
      // Opened for reading only: its close has nothing to lose.
      (void)std::fclose(fileHandle);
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
