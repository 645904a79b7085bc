// Support for the usage recorder tests: FakeTileFile, a TileFile whose
// header copy a test sets directly and whose position lookup answers from a
// script, so that the recorder can be tested without stored tiles; helpers
// to build tiles, lists and histories; a controller and a time zone pinned
// for the length of a test.

#ifndef TESTS_USAGE_USAGE_TEST_SUPPORT_H_
#define TESTS_USAGE_USAGE_TEST_SUPPORT_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <telvar/host/controller.h>
#include <telvar/host/list.h>
#include <telvar/host/mac_address.h>
#include <telvar/host/point2d.h>
#include <telvar/tile_file.h>
#include <telvar/tile_usage_record.h>

#include "tests/support/log_capture.h"

namespace telvar_test {

constexpr double kDegreeToRad = 0.017453292519943295;

class FakeTileFile : public telvar::TileFile {
 public:
  // Origin and extent in degrees.
  FakeTileFile(double lat, double lon, double lat_step, double lon_step);
  ~FakeTileFile() override;

  // The position lookup finds `mac` at (lat_deg, lon_deg).
  void AddAccessPoint(const telvar::MacAddress& mac, double lat_deg,
                      double lon_deg);
  // The position lookup fails with `code` (nonzero) for every MAC.
  void FailLookupsWith(int code) { lookup_failure_ = code; }

  // Set to true by the destructor when not null.
  bool* destroyed = nullptr;

  int preProcess(bool, const unsigned char*, bool, bool, unsigned int,
                 const void*, unsigned int, void**, unsigned int*) override {
    return 2;
  }
  int freePreProcessBuffer() override { return 0; }
  int setFileNameDup(const char*) override { return 2; }
  const char* getFileName() const override { return nullptr; }
  int loadHeaderAndIndex(bool) override { return 2; }
  int lookup(bool& found, const telvar::MacAddress& mac) override;
  int lookup(bool& found, const telvar::MacAddress& mac,
             telvar::Point2DER& position, unsigned int* entryIndex,
             unsigned int searchStart) override;
  int closeFileHandle() override { return 0; }
  int writeCsv(const char*) override { return 2; }
  void setUnlinkFileOnDestruction() override {}
  int getFileSize(long&) override { return 2; }
  int getFileTime(long&) override { return 2; }
  int getFileSize64(int64_t&) override { return 2; }
  int getFileTime64(int64_t&) override { return 2; }

 private:
  struct Ap {
    telvar::MacAddress mac;
    double lat_rad;
    double lon_rad;
  };
  std::vector<Ap> aps_;
  int lookup_failure_ = 0;
};

// Points telvar::pController at a controller of the test's own, with the
// default settings, while it lives.
class ScopedController {
 public:
  ScopedController();
  ~ScopedController();
  ScopedController(const ScopedController&) = delete;
  ScopedController& operator=(const ScopedController&) = delete;

  telvar::Controller* operator->() { return &settings_; }

 private:
  telvar::Controller settings_;
  telvar::Controller* previous_;
};

// Sets TZ to UTC while it lives, so that ctime's text is known.
class ScopedUtc {
 public:
  ScopedUtc();
  ~ScopedUtc();
  ScopedUtc(const ScopedUtc&) = delete;
  ScopedUtc& operator=(const ScopedUtc&) = delete;

 private:
  bool had_tz_;
  std::string old_tz_;
};

// The dump line of `record` as dumpUsageRec logs it in UTC.
LogLine DumpLine(const telvar::TileUsageRecord& record);

// A MAC whose six bytes are 02 00 00 00 00 n.
telvar::MacAddress Mac(unsigned char n);

// A TileWithUsage holding a FakeTileFile.
telvar::TileWithUsage* NewTile(double lat, double lon, double lat_step,
                               double lon_step);
FakeTileFile* FakeOf(telvar::TileWithUsage* tile);

// The host's tile list; owns its TileWithUsage objects. Tiles are kept in
// the order they were added (the first added at the head).
class TileList {
 public:
  TileList() = default;
  ~TileList();
  TileList(const TileList&) = delete;
  TileList& operator=(const TileList&) = delete;

  telvar::TileWithUsage* Add(double lat, double lon, double lat_step,
                             double lon_step);
  ostrel::List<telvar::TileWithUsage*>& list() { return list_; }
  telvar::TileWithUsage* operator[](size_t i) const { return tiles_[i]; }

 private:
  void Rebuild();
  std::vector<telvar::TileWithUsage*> tiles_;
  ostrel::List<telvar::TileWithUsage*> list_;
};

// A record with the given stamp and counters.
telvar::TileUsageRecord Record(int32_t timestamp, int32_t visit = 0,
                               int32_t adjacent = 0, int32_t hit = 0,
                               int32_t unconfirmed = 0, int32_t outlier = 0);

// The history from head to tail; empty when the list is null.
std::vector<telvar::TileUsageRecord> History(
    const ostrel::List<telvar::TileUsageRecord>* list);

// Gives `tile` a history holding `records` in this order (first = head),
// built directly, without updateUsageRec.
void SetHistory(telvar::TileWithUsage* tile,
                const std::vector<telvar::TileUsageRecord>& records);

}  // namespace telvar_test

namespace telvar {
// Equality and printing of records for test expectations.
bool operator==(const TileUsageRecord& a, const TileUsageRecord& b);
void PrintTo(const TileUsageRecord& record, std::ostream* os);
}  // namespace telvar

#endif  // TESTS_USAGE_USAGE_TEST_SUPPORT_H_
