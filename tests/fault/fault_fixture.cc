/*
 * Sets up known state for the fault tests and judges what a failure or a kill left on disk.
 * Expected and stored data come from the same helpers: HistoryOf feeds both SetHistories and
 * HistoryLoads, and TraceRecord feeds TraceImage. SaveHistory writes whatever tiles_ holds, so
 * SetHistories comes before it. The trace file path is set outside the fixture object, so the
 * constructor points it at the scratch directory and the destructor resets it.
 */
#include "tests/fault/fault_fixture.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "partial_tile/trace_record.h"
#include "tools/writer/stored_tile_writer.h"

namespace fault {

FaultTest::FaultTest()
    : history_(dir_.file("history")),
      tile_(dir_.file("tile")),
      trace_(dir_.file("trace")) {
  controller_->usageRecordMaxAgeSec = 365 * 86400;
  // HistoryLoads adds the same two tiles in the same order; change both places together.
  tiles_.Add(45.0, 7.0, 0.5, 0.5);
  tiles_.Add(-33.5, 151.25, 0.125, 0.125);
  PartialTileSetFilePath(trace_.c_str());
}

FaultTest::~FaultTest() {
  // Disarming comes first, so that no injected failure hits the cleanup below or the destructors
  // of the members, which run after this body.
  Disarm();
  PartialTileSetFilePath(nullptr);
}

std::vector<telvar::TileUsageRecord> FaultTest::HistoryOf(int records,
                                                          int32_t stamp) {
  std::vector<telvar::TileUsageRecord> history;
  for (int i = 0; i < records; ++i) {
    // HistoryOf(2, 100) gives stamps 100 and 99 with second values 1 and 2, so a lost or swapped
    // record shows in a comparison.
    history.push_back(telvar_test::Record(stamp - i, i + 1, 2, 3, 4, 5));
  }
  return history;
}

void FaultTest::SetHistories(int records, int32_t stamp) {
  telvar_test::SetHistory(tiles_[0], HistoryOf(records, stamp));
}

void FaultTest::SaveHistory() {
  telvar::TileUsageRecorderImpl recorder;
  recorder.associateWithTileList(tiles_.list());
  // A fatal failure returns from this function only; the calling test goes on.
  ASSERT_EQ(recorder.saveToFileIfDirty(history_.c_str()), 0);
}

bool FaultTest::HistoryLoads(int records, int32_t stamp) {
  telvar_test::TileList fresh;
  telvar::TileWithUsage* first = fresh.Add(45.0, 7.0, 0.5, 0.5);
  telvar::TileWithUsage* second = fresh.Add(-33.5, 151.25, 0.125, 0.125);
  telvar::TileUsageRecorderImpl recorder;
  recorder.associateWithTileList(fresh.list());
  recorder.loadFromFile(history_.c_str());
  // The result of loadFromFile is 0 after a failed load too, so success is read from the dirty
  // flag. The second tile needs an empty list, as null means that no history was attached.
  return !recorder.dirty && second->usageList != nullptr &&
         second->usageList->empty() &&
         telvar_test::History(first->usageList) == HistoryOf(records, stamp);
}

void FaultTest::PutTile() {
  telvar::writer::StoredTileWriter writer;
  writer.setCopyright("(c) test");
  writer.header().latitude_deg = 45.0;
  writer.header().longitude_deg = 7.0;
  // Equal to kNow * 1000, the time of the fixture's clock.
  writer.header().time_of_file_creation_msec = 1700000000000;
  writer.header().max_age_hour = 24;
  writer.header().num_bytes_for_distance = 1;
  writer.header().distance_unit_in_meters = 5;
  for (unsigned char i = 1; i <= 3; ++i) {
    writer.addApAtCodes({0x00, 0x11, 0x22, 0x33, 0x44, i}, 10 * i, 20 * i, 5,
                        0x31);
  }
  Bytes bytes;
  ASSERT_EQ(writer.write(&bytes, nullptr), "");
  ASSERT_TRUE(telvar_test::WriteFileBytes(tile_, bytes));
}

t_partial_tile_info_struct FaultTest::TraceRecord(float lat) {
  t_partial_tile_info_struct record = {};
  record.lat_deg = lat;
  record.lon_deg = 7.0f;
  // Widened before multiplying, as 1700000000 * 1000 overflows 32 bits.
  record.file_msec = uint64_t{kNow} * 1000;
  record.age_hour = 1;
  return record;
}

Bytes FaultTest::TraceImage(const std::vector<float>& lats) {
  // The file's byte order, whatever the host's: through the encoder.
  using telvar::partial_tile::kTraceRecordEncodedLength;
  Bytes image(lats.size() * kTraceRecordEncodedLength);
  for (size_t i = 0; i < lats.size(); ++i) {
    telvar::partial_tile::EncodeTraceRecord(
        TraceRecord(lats[i]), image.data() + i * kTraceRecordEncodedLength);
  }
  return image;
}

Names FaultTest::Leftovers(const Names& kept) const {
  Names names = telvar_test::DirectoryEntries(dir_.path());
  names.erase(std::remove_if(names.begin(), names.end(),
                             [&](const std::string& name) {
                               // A kept name that is missing from the directory is not reported.
                               return std::find(kept.begin(), kept.end(),
                                                name) != kept.end();
                             }),
              names.end());
  return names;
}

void RecordFigure(const char* name, long value) {
  // Shared by all names, so keys stay distinct: "kills_1", then "io_points_2". RecordProperty
  // keeps only the last value of a repeated key.
  static int figure = 0;
  testing::Test::RecordProperty(
      std::string(name) + "_" + std::to_string(++figure),
      std::to_string(value));
}

}  // namespace fault
