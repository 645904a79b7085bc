/*
 * Implements the fixtures and builders that the usage tests share. The scoped classes swap a
 * process-wide setting, the controller pointer or TZ, in the constructor and put the old one back
 * in the destructor. FakeTileFile answers position lookups from access points added by the test,
 * or with a fixed failure code. The list helpers insert from back to front, because insertFront
 * would otherwise reverse the order the test wrote down.
 */
#include "tests/usage/usage_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace telvar_test {

// The old pointer is saved in the initializer list, before the body overwrites it. Nested
// instances must therefore end in reverse order of creation.
ScopedController::ScopedController() : previous_(telvar::pController) {
  telvar::pController = &settings_;
}

ScopedController::~ScopedController() { telvar::pController = previous_; }

ScopedUtc::ScopedUtc() {
  const char* tz = std::getenv("TZ");
  // An unset TZ and an empty one are different states, so the flag records which of them to
  // restore.
  had_tz_ = tz != nullptr;
  // The text is copied because the setenv below may invalidate the pointer that getenv returned.
  if (had_tz_) old_tz_ = tz;
  setenv("TZ", "UTC", 1);
  // Makes the C library read TZ again after the change.
  tzset();
}

ScopedUtc::~ScopedUtc() {
  if (had_tz_) {
    setenv("TZ", old_tz_.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

LogLine DumpLine(const telvar::TileUsageRecord& r) {
  time_t seconds = r.timestamp;
  struct tm fields;
  gmtime_r(&seconds, &fields);
  char when[32];
  // Gives ctime's text without its newline; %e pads a one-digit day with a space as ctime does.
  // 1700000000 becomes "Tue Nov 14 22:13:20 2023".
  std::strftime(when, sizeof(when), "%a %b %e %H:%M:%S %Y", &fields);
  // With a 24-character time and five counters of 11 characters each, the line reaches 149
  // characters, so it is not truncated.
  char text[160];
  std::snprintf(text, sizeof(text),
                "timestamp [%s], visit[%d], adjacent[%d], hit[%d], "
                "unconfirmed hit[%d], outlier[%d]",
                when, r.visitCount, r.adjacentCount, r.hitCount,
                r.unconfirmedHitCount, r.outlierCount);
  return Verbose("TileUsage", text);
}

FakeTileFile::FakeTileFile(double lat, double lon, double lat_step,
                           double lon_step) {
  latitude_deg = lat;
  longitude_deg = lon;
  step_in_latitude_deg = lat_step;
  step_in_longitude_deg = lon_step;
}

FakeTileFile::~FakeTileFile() {
  // The flag belongs to the test and must outlive this object.
  if (destroyed != nullptr) *destroyed = true;
}

void FakeTileFile::AddAccessPoint(const telvar::MacAddress& mac, double lat_deg,
                                  double lon_deg) {
  // Positions are converted to radians here, and the order of the calls fixes the index that
  // lookup reports.
  aps_.push_back(Ap{mac, lat_deg * kDegreeToRad, lon_deg * kDegreeToRad});
}

int FakeTileFile::lookup(bool& found, const telvar::MacAddress& mac) {
  telvar::Point2DER ignored;
  return lookup(found, mac, ignored, nullptr, 0);
}

int FakeTileFile::lookup(bool& found, const telvar::MacAddress& mac,
                         telvar::Point2DER& position, unsigned int* entryIndex,
                         unsigned int searchStart) {
  found = false;
  // A scripted failure wins over stored access points, and found is already false by then.
  if (lookup_failure_ != 0) return lookup_failure_;
  for (unsigned int i = searchStart; i < aps_.size(); ++i) {
    if (telvar::MacAddress::reverseCompareTo(&mac, &aps_[i].mac) != 0) {
      continue;
    }
    if (entryIndex != nullptr) *entryIndex = i;
    position.setLatRad(aps_[i].lat_rad);
    position.setLonRad(aps_[i].lon_rad);
    found = true;
    return 0;
  }
  // An unknown MAC is no error: the result is 0 with found false, and position and entryIndex stay
  // untouched.
  return 0;
}

telvar::MacAddress Mac(unsigned char n) {
  const unsigned char bytes[6] = {0x02, 0, 0, 0, 0, n};
  telvar::MacAddress mac;
  mac.setMac(bytes);
  return mac;
}

telvar::TileWithUsage* NewTile(double lat, double lon, double lat_step,
                               double lon_step) {
  auto* tile = new telvar::TileWithUsage();
  tile->tileFile = new FakeTileFile(lat, lon, lat_step, lon_step);
  return tile;
}

FakeTileFile* FakeOf(telvar::TileWithUsage* tile) {
  // The cast is unchecked, so the tile's file must be a FakeTileFile, as NewTile makes it.
  return static_cast<FakeTileFile*>(tile->tileFile);
}

TileList::~TileList() {
  for (auto* tile : tiles_) delete tile;
}

telvar::TileWithUsage* TileList::Add(double lat, double lon, double lat_step,
                                     double lon_step) {
  tiles_.push_back(NewTile(lat, lon, lat_step, lon_step));
  Rebuild();
  return tiles_.back();
}

void TileList::Rebuild() {
  list_.clear();
  // Tiles added as A, B, C are inserted as C, B, A, which leaves A at the head.
  for (auto it = tiles_.rbegin(); it != tiles_.rend(); ++it) {
    list_.insertFront(*it);
  }
}

telvar::TileUsageRecord Record(int32_t timestamp, int32_t visit,
                               int32_t adjacent, int32_t hit,
                               int32_t unconfirmed, int32_t outlier) {
  telvar::TileUsageRecord record;
  record.timestamp = timestamp;
  record.visitCount = visit;
  record.adjacentCount = adjacent;
  record.hitCount = hit;
  record.unconfirmedHitCount = unconfirmed;
  record.outlierCount = outlier;
  return record;
}

std::vector<telvar::TileUsageRecord> History(
    const ostrel::List<telvar::TileUsageRecord>* list) {
  std::vector<telvar::TileUsageRecord> records;
  // A missing history and an empty one look alike in the result, so tests that care compare
  // usageList with null themselves.
  if (list == nullptr) return records;
  for (auto* node = list->head(); node != nullptr; node = node->next) {
    records.push_back(node->value);
  }
  return records;
}

void SetHistory(telvar::TileWithUsage* tile,
                const std::vector<telvar::TileUsageRecord>& records) {
  // Deleting null does nothing, so this also works on a tile without a history. The old records
  // are replaced, not extended.
  delete tile->usageList;
  tile->usageList = new ostrel::List<telvar::TileUsageRecord>();
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    tile->usageList->insertFront(*it);
  }
}

}  // namespace telvar_test

namespace telvar {

// Lives in the record's own namespace so that argument-dependent lookup finds it when vectors of
// records are compared inside the standard library and GoogleTest.
bool operator==(const TileUsageRecord& a, const TileUsageRecord& b) {
  return a.timestamp == b.timestamp && a.visitCount == b.visitCount &&
         a.adjacentCount == b.adjacentCount && a.hitCount == b.hitCount &&
         a.unconfirmedHitCount == b.unconfirmedHitCount &&
         a.outlierCount == b.outlierCount;
}

void PrintTo(const TileUsageRecord& r, std::ostream* os) {
  *os << "{t=" << r.timestamp << " visit=" << r.visitCount
      << " adjacent=" << r.adjacentCount << " hit=" << r.hitCount
      << " unconfirmed=" << r.unconfirmedHitCount
      << " outlier=" << r.outlierCount << "}";
}

}  // namespace telvar
