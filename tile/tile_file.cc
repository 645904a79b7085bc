// The tile file object: creation, naming, removal and destruction.

#include <unistd.h>

#include <cstring>
#include <new>

#include <telvar/host/log.h>
#include <telvar/partial_tile.h>
#include <telvar/tile_file_imp.h>

#include "tile/ap_position.h"
#include "util/clock.h"

namespace telvar {

namespace {
constexpr char kTag[] = "TileFile";
constexpr int64_t kSecondsPerHour = 3600;
constexpr int64_t kMillisecondsPerSecond = 1000;
}  // namespace

TileFile* TileFile::createInstance() { return new TileFileImp(); }

TileFile::~TileFile() {}

TileFileImp::TileFileImp()
    : fileName(nullptr),
      fileHandle(nullptr),
      loaded(false),
      unlinkOnDestruction(false),
      fileSize(0),
      fileTime(0),
      preProcessBuffer(nullptr),
      copyrightPrefixEnd(0),
      encodeBuffer(nullptr),
      debugMsgEnabled(false),
      // cos(0) is 1: the scale of a zero latitude, as in a new header copy.
      longitudeScaleLatitudeDeg(0.0),
      meterPerDegreeLongitude(ap_position::kMeterPerDegreeLatitude) {}

// The destructor calls this class's own closeFileHandle and
// freePreProcessBuffer: no further override exists to dispatch to.
TileFileImp::~TileFileImp() {
  TileFileImp::closeFileHandle();
  if (unlinkOnDestruction && fileName != nullptr) {
    ostrel::log_info(kTag, "Unlinking file %s", fileName);
    // A tile removed while still valid leaves a trace, so that the host
    // knows its area was covered until the tile would have expired.
    if (!TileFileDeletedDueToAge()) TileFileLeaveTrace();
    unlink(fileName);
  }
  delete[] fileName;
  fileName = nullptr;
  macIndex.clear();
  TileFileImp::freePreProcessBuffer();
  resetEncodeBuffer();
}

int TileFileImp::setFileNameDup(const char* name) {
  int result = 0;
  if (name == nullptr) {
    result = 2;
  } else if (fileName != nullptr) {
    result = 3;
  } else {
    size_t length = std::strlen(name);
    fileName = new (std::nothrow) char[length + 1];
    if (fileName == nullptr) {
      result = 3;
    } else {
      std::memcpy(fileName, name, length + 1);
    }
  }
  if (result != 0) ostrel::log_error(kTag, "setFileName result %d", result);
  return result;
}

const char* TileFileImp::getFileName() const { return fileName; }

void TileFileImp::setUnlinkFileOnDestruction() { unlinkOnDestruction = true; }

int TileFileImp::freePreProcessBuffer() {
  delete[] preProcessBuffer;
  preProcessBuffer = nullptr;
  return 0;
}

bool TileFileImp::TileFileDeletedDueToAge() {
  // Integer division truncates toward zero, also for times before 1970.
  int64_t expirySecond = time_of_file_creation_msec / kMillisecondsPerSecond +
                         static_cast<int64_t>(max_age_hour) * kSecondsPerHour;
  return CurrentTimeSeconds() > expirySecond;
}

void TileFileImp::TileFileLeaveTrace() {
  t_partial_tile_info_struct record = {};
  record.lat_deg = static_cast<float>(latitude_deg);
  record.lon_deg = static_cast<float>(longitude_deg);
  record.file_msec = static_cast<uint64_t>(time_of_file_creation_msec);
  record.age_hour = static_cast<int32_t>(max_age_hour);
  record.reserved = 0;
  PartialTileFileAppend(&record);
}

}  // namespace telvar
