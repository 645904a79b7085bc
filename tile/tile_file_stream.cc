// The tile file object's stream: lazy opening, size and time, closing.

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>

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
  // Unbuffered: every reader of the stream reads what it needs at once,
  // the fixed fields, the header or pieces of many kilobytes, or reads with
  // pread beside the stream. A buffer would only copy, and fill itself
  // again behind every seek. Should it fail, the stream stays buffered,
  // which is only slower.
  static_cast<void>(std::setvbuf(tile.fileHandle, nullptr, _IONBF, 0));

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

  // fseeko and ftello: a long has 32 bits on some targets, a file offset
  // 64 on all.
  if (fseeko(tile.fileHandle, 0, SEEK_END) != 0) return 6;
  tile.fileSize = ftello(tile.fileHandle);
  if (tile.fileSize < 0) {
    tile.fileSize = 0;
    return 7;
  }

  errno = 0;
  const int descriptor = fileno(tile.fileHandle);
  if (errno != 0) return 8;
  struct stat status;
  if (fstat(descriptor, &status) != 0) return 8;
  tile.fileTime = static_cast<int64_t>(status.st_mtime);
  return 0;
}

// Hands the 64-bit `value` to a caller's long: 3 when it does not fit
// (only where a long has 32 bits), and `out` is left alone.
int NarrowToLong(int64_t value, long& out) {
  if (value < std::numeric_limits<long>::min() ||
      value > std::numeric_limits<long>::max()) {
    return 3;
  }
  out = static_cast<long>(value);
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

int TileFileImp::getFileSize64(int64_t& size) {
  if (openFileIfNecessary() != 0) {
    ostrel::log_error(kTag, "getFileSize result %d", 2);
    return 2;
  }
  size = fileSize;
  return 0;
}

int TileFileImp::getFileTime64(int64_t& time) {
  if (openFileIfNecessary() != 0) {
    ostrel::log_error(kTag, "getFileTime result %d", 2);
    return 2;
  }
  time = fileTime;
  return 0;
}

int TileFileImp::getFileSize(long& size) {
  int64_t wide = 0;
  int result = getFileSize64(wide);
  if (result == 0 && (result = NarrowToLong(wide, size)) != 0) {
    ostrel::log_error(kTag, "getFileSize result %d", result);
  }
  return result;
}

int TileFileImp::getFileTime(long& time) {
  int64_t wide = 0;
  int result = getFileTime64(wide);
  if (result == 0 && (result = NarrowToLong(wide, time)) != 0) {
    ostrel::log_error(kTag, "getFileTime result %d", result);
  }
  return result;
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
