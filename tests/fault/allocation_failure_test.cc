// Every allocation an operation makes fails in turn: the operation returns
// its code for that allocation, leaks nothing (LeakSanitizer checks the
// sanitizer build) and the object works on the next call.

#include <set>
#include <string>
#include <vector>

#include <telvar/tile_file_imp.h>

#include "tests/fault/fault_fixture.h"
#include "tools/writer/download_writer.h"

namespace fault {
namespace {

using telvar::TileFileImp;

// Runs `operation` with its k-th allocation failed for every k it reaches;
// `check(k, result)` judges each outcome. Returns how many allocations the
// operation makes.
template <typename Setup, typename Operation, typename Check>
long SweepAllocations(Setup setup, Operation operation, Check check) {
  // The counting run needs a fresh state as well. The sweep relies on the operation making the
  // same allocations after each setup; one that depended on earlier runs would make k point at a
  // different place.
  setup();
  const long count = CountCalls(Kind::kAlloc, operation);
  for (long k = 1; k <= count; ++k) {
    SCOPED_TRACE(k);
    setup();
    int result;
    {
      // The scope closes before `check` runs, so the check can allocate normally and repeat the
      // operation on the same object.
      Scope failing(Kind::kAlloc, k);
      result = operation();
    }
    check(k, result);
    // A failed ASSERT returns just from the check itself, so the loop has to ask for it before
    // going on.
    if (testing::Test::HasFatalFailure()) break;
  }
  RecordFigure("allocation_points", count);
  return count;
}

using AllocationFailure = FaultTest;

TEST_F(AllocationFailure, SetFileNameDup) {
  std::unique_ptr<TileFileImp> tile;
  const long count =
      SweepAllocations([&] { tile = std::make_unique<TileFileImp>(); },
                       [&] { return tile->setFileNameDup("some/tile"); },
                       [&](long, int result) {
                         EXPECT_EQ(result, 3);
                         EXPECT_EQ(tile->getFileName(), nullptr);
                         // The same object is used again without a new setup, so the failed call
                         // must have left it able to take a name.
                         EXPECT_EQ(tile->setFileNameDup("some/tile"), 0);
                         EXPECT_STREQ(tile->getFileName(), "some/tile");
                       });
  EXPECT_EQ(count, 1);
}

TEST_F(AllocationFailure, LoadHeaderAndIndex) {
  PutTile();
  std::unique_ptr<TileFileImp> tile;
  // The code tells which step ran out of memory. 0 is not in the set: no allocation of the load is
  // optional.
  const std::set<int> codes = {3, 19, 21, 26, 28};
  const long count = SweepAllocations(
      [&] {
        tile = std::make_unique<TileFileImp>();
        tile->setFileNameDup(tile_.c_str());
      },
      [&] { return tile->loadHeaderAndIndex(true); },
      [&](long, int result) {
        EXPECT_TRUE(codes.count(result)) << result;
        EXPECT_FALSE(tile->loaded);
        // The name is not set again, so a failed load must keep it and drop whatever it had built
        // so far. The lookup below then shows that the second load produced a usable index.
        ASSERT_EQ(tile->loadHeaderAndIndex(true), 0);
        bool found = false;
        const unsigned char mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 2};
        telvar::MacAddress address;
        address.setMac(mac);
        EXPECT_EQ(tile->lookup(found, address), 0);
        EXPECT_TRUE(found);
      });
  EXPECT_GE(count, 4);  // digest chunk, header, decoder, MAC entries, index
}

TEST_F(AllocationFailure, HeaderDecoderMemory) {
  PutTile();
  TileFileImp loaded;
  loaded.setFileNameDup(tile_.c_str());
  // A plain load first shows that the stored tile is good, so that a failure in the sweep comes
  // from the allocation and not from the data.
  ASSERT_EQ(loaded.loadHeaderAndIndex(true), 0);
  // The header bytes of the stored tile.
  Bytes header = telvar_test::ReadFileBytes(tile_);
  // The sum is 60. The last four of these bytes, 56 to 59, are the length of the header, most
  // significant byte first.
  const size_t start =
      12 + 16 + 20 + 12;  // prefix, IV, digest, magic, tag, length
  // Widened before the shift: a byte of 0x80 or more, promoted to int and shifted by 24, would not
  // fit in an int.
  const size_t length = size_t{header[start - 4]} << 24 |
                        size_t{header[start - 3]} << 16 |
                        size_t{header[start - 2]} << 8 | header[start - 1];
  // The new vector is complete before it is assigned, so the iterators into the old contents stay
  // valid while they are copied.
  header = Bytes(header.begin() + start, header.begin() + start + length);
  std::unique_ptr<TileFileImp> tile;
  const long count = SweepAllocations(
      [&] { tile = std::make_unique<TileFileImp>(); },
      [&] { return tile->decodeHeader(header.data(), header.size()); },
      [&](long, int result) {
        EXPECT_NE(result, 0);
        EXPECT_EQ(tile->num_access_points, 0u);  // header copy unchanged
        EXPECT_EQ(tile->decodeHeader(header.data(), header.size()), 0);
        // The tile has three access points. The 0 expected after the failure shows that no part of
        // the decoded header reached the object.
        EXPECT_EQ(tile->num_access_points, 3u);
      });
  EXPECT_GE(count, 1);
}

TEST_F(AllocationFailure, PreProcess) {
  telvar::writer::AesKey key = {};
  key[0] = 7;
  telvar::writer::DownloadWriter writer(key);
  PutTile();
  const Bytes stored = telvar_test::ReadFileBytes(tile_);
  Bytes download;
  ASSERT_TRUE(writer.write(stored, telvar::writer::DownloadVariant::kCompressed,
                           &download));
  std::unique_ptr<TileFileImp> tile;
  Bytes expected;
  // Captures `tile` by reference and so works on whichever object the setup made last. The output
  // pointer and size are local, since the sweep judges just the status; the check calls preProcess
  // itself to see the bytes.
  const auto run = [&] {
    void* out = nullptr;
    unsigned size = 0;
    return tile->preProcess(
        true, key.data(), true, true, static_cast<unsigned>(stored.size()),
        download.data(), static_cast<unsigned>(download.size()), &out, &size);
  };
  {
    tile = std::make_unique<TileFileImp>();
    void* out = nullptr;
    unsigned size = 0;
    ASSERT_EQ(
        tile->preProcess(true, key.data(), true, true,
                         static_cast<unsigned>(stored.size()), download.data(),
                         static_cast<unsigned>(download.size()), &out, &size),
        0);
    const auto* bytes = static_cast<const unsigned char*>(out);
    // Copied out, because the setup of the sweep replaces the tile that produced this output.
    expected.assign(bytes, bytes + size);
  }
  const long count = SweepAllocations(
      [&] { tile = std::make_unique<TileFileImp>(); }, run,
      [&](long, int result) {
        EXPECT_TRUE(result == 20 || result == 25 || result == 26) << result;
        // After a failure no half-filled output buffer may stay on the object, and the next call
        // has to produce the full result.
        EXPECT_EQ(tile->preProcessBuffer, nullptr);
        void* out = nullptr;
        unsigned size = 0;
        ASSERT_EQ(tile->preProcess(
                      true, key.data(), true, true,
                      static_cast<unsigned>(stored.size()), download.data(),
                      static_cast<unsigned>(download.size()), &out, &size),
                  0);
        const auto* bytes = static_cast<const unsigned char*>(out);
        EXPECT_EQ(Bytes(bytes, bytes + size), expected);
      });
  EXPECT_GE(count, 2);
}

TEST_F(AllocationFailure, TraceRewrite) {
  const Bytes before = TraceImage({10, 20, 30});
  const Bytes after = TraceImage({10, 30});
  const long count = SweepAllocations(
      [&] { ASSERT_TRUE(telvar_test::WriteFileBytes(trace_, before)); },
      [&] { return PartialTileEntryDelete(20, 7); },
      [&](long, int result) {
        // The deletion reports 0 even when memory runs out, so the file itself has to show the
        // outcome: the old image or the new one, but no mixture.
        EXPECT_EQ(result, 0);
        const Bytes now = telvar_test::ReadFileBytes(trace_);
        EXPECT_TRUE(now == before || now == after);
        EXPECT_EQ(Leftovers({"trace"}), Names{});
        // Where the first call already removed the entry, this one must change nothing; where it
        // did not, it completes the work.
        PartialTileEntryDelete(20, 7);
        EXPECT_EQ(telvar_test::ReadFileBytes(trace_), after);
      });
  EXPECT_GE(count, 3);  // the buffer and the names of the replacement
}

TEST_F(AllocationFailure, HistorySave) {
  SetHistories(3, kNow);
  SaveHistory();
  const Bytes before = telvar_test::ReadFileBytes(history_);
  std::unique_ptr<telvar::TileUsageRecorderImpl> recorder;
  const long count = SweepAllocations(
      [&] {
        SetHistories(3, kNow);
        SaveHistory();
        // The new state differs from the saved one in both number and time, so the contents of the
        // file tell which of the two it holds. The old state is saved again above because an
        // earlier pass may have replaced it.
        SetHistories(2, kNow - 7);
        recorder = std::make_unique<telvar::TileUsageRecorderImpl>();
        recorder->associateWithTileList(tiles_.list());
      },
      [&] { return recorder->saveToFileIfDirty(history_.c_str()); },
      [&](long, int result) {
        if (result == 0) {
          // An allocation the save could do without (a directory listing).
          EXPECT_TRUE(HistoryLoads(2, kNow - 7));
        } else {
          EXPECT_EQ(result, 4);
          // The recorder stays dirty, or the next saveToFileIfDirty would skip the write and lose
          // the change.
          EXPECT_TRUE(recorder->dirty);
          EXPECT_EQ(telvar_test::ReadFileBytes(history_), before);
          EXPECT_EQ(recorder->saveToFileIfDirty(history_.c_str()), 0);
          EXPECT_TRUE(HistoryLoads(2, kNow - 7));
        }
        EXPECT_EQ(Leftovers({"history"}), Names{});
      });
  EXPECT_GE(count, 2);
}

// Memory is no damage: whichever allocation of a load fails, the file stays
// byte for byte and loads on the next call.
TEST_F(AllocationFailure, HistoryLoad) {
  SetHistories(3, kNow);
  SaveHistory();
  const Bytes saved = telvar_test::ReadFileBytes(history_);
  // The allocations of the load in order, with the code each failure logs
  // (0: none, the load completes) and the histories the two tiles end with
  // (-1: none at all).
  struct Site {
    const char* what;
    int code;
    int first_records;
    int second_records;
  };
  const std::vector<Site> sites = {
      {"file image", 5, -1, -1},
      // Without the origin index, the entries are matched by walking the
      // list, to the same tiles.
      {"index entries", 0, 3, 0},
      {"index buckets", 0, 3, 0},
      {"first tile's history", 110, -1, -1},
      // The first tile keeps the history it got.
      {"second tile's history", 110, 3, -1},
  };
  const auto history_of = [](const telvar::TileWithUsage* tile) {
    // -1 tells a tile that got no list from one with an empty list, which counts 0. The second
    // tile ends with 0 when the load completes.
    return tile->usageList == nullptr
               ? -1
               : static_cast<int>(tile->usageList->count());
  };
  std::unique_ptr<telvar_test::TileList> fresh;
  std::unique_ptr<telvar::TileUsageRecorderImpl> recorder;
  const long count = SweepAllocations(
      [&] {
        fresh = std::make_unique<telvar_test::TileList>();
        fresh->Add(45.0, 7.0, 0.5, 0.5);
        fresh->Add(-33.5, 151.25, 0.125, 0.125);
        recorder = std::make_unique<telvar::TileUsageRecorderImpl>();
        recorder->associateWithTileList(fresh->list());
        // Without this, the errors logged in earlier passes would be counted again by `failures`.
        log_.clear();
      },
      [&] { return recorder->loadFromFile(history_.c_str()); },
      [&](long k, int result) {
        // Guards the table access below: k starts at 1, and an allocation beyond the table must
        // end the test instead of reading past the last row.
        ASSERT_LE(static_cast<size_t>(k), sites.size());
        const Site& site = sites[k - 1];
        SCOPED_TRACE(site.what);
        // A failed load still returns 0; it shows in the log and in the dirty flag.
        EXPECT_EQ(result, 0);
        const auto failures = [&] {
          int n = 0;
          for (const auto& line : log_.atLevel(ostrel::kLogError)) {
            // rfind with position 0 matches at the start of the text alone, so this adds 1 for a
            // line that begins with the prefix.
            n += line.text.rfind("loadFromFile failed ", 0) == 0;
          }
          return n;
        };
        if (site.code == 0) {
          EXPECT_EQ(failures(), 0);
          EXPECT_FALSE(recorder->dirty);
        } else {
          EXPECT_EQ(failures(), 1);
          EXPECT_TRUE(log_.contains(telvar_test::Error(
              "TileUsage",
              "loadFromFile failed " + std::to_string(site.code))));
          EXPECT_TRUE(recorder->dirty);
        }
        EXPECT_EQ(history_of((*fresh)[0]), site.first_records);
        EXPECT_EQ(history_of((*fresh)[1]), site.second_records);
        if (site.first_records > 0) {
          EXPECT_EQ(telvar_test::History((*fresh)[0]->usageList),
                    HistoryOf(3, kNow));
        }
        // Kept for want of memory, not deleted as damaged.
        EXPECT_EQ(telvar_test::ReadFileBytes(history_), saved);
        EXPECT_TRUE(HistoryLoads(3, kNow));
      });
  // An exact count, because the table names the allocations in order. An allocation added to the
  // load, removed from it or moved needs the same change in the table.
  EXPECT_EQ(count, static_cast<long>(sites.size()));
}

TEST_F(AllocationFailure, VisitAndHit) {
  std::unique_ptr<telvar_test::TileList> tiles;
  std::unique_ptr<telvar::TileUsageRecorderImpl> recorder;
  // Built once and shared by the passes; the setup renews the tiles and the recorder.
  ostrel::List<telvar::LookupRecord> lookups;
  lookups.insertFront(
      telvar::LookupRecord(telvar::ScanRecord(telvar_test::Mac(1))));
  const double rad = telvar_test::kDegreeToRad;
  telvar::LocationEstimation fix(true, telvar::Point2D(45.2 * rad, 7.2 * rad));
  const auto setup = [&] {
    tiles = std::make_unique<telvar_test::TileList>();
    telvar::TileWithUsage* tile = tiles->Add(45.0, 7.0, 0.5, 0.5);
    // The access point has the MAC address of the lookup record and sits at the position passed to
    // visit and hit, so both calls find this tile.
    telvar_test::FakeOf(tile)->AddAccessPoint(telvar_test::Mac(1), 45.2, 7.2);
    recorder = std::make_unique<telvar::TileUsageRecorderImpl>();
    recorder->associateWithTileList(tiles->list());
  };
  const auto history = [&] {
    return telvar_test::History((*tiles)[0]->usageList);
  };
  long count = SweepAllocations(
      setup, [&] { return recorder->visit(fix); },
      [&](long, int result) {
        EXPECT_EQ(result, 101);
        EXPECT_EQ(recorder->visit(fix), 0);
        // One record with a single visit: the failed call must not have counted, or the retry
        // would add a second.
        EXPECT_EQ(history(), (std::vector<telvar::TileUsageRecord>{
                                 telvar_test::Record(kNow, 1)}));
      });
  EXPECT_EQ(count, 1);
  count = SweepAllocations(
      setup, [&] { return recorder->hit(fix, lookups); },
      [&](long, int result) {
        EXPECT_NE(result, 0);
        EXPECT_EQ(recorder->hit(fix, lookups), 0);
        // A hit is counted in the last number of the record and leaves the visit count at 0.
        EXPECT_EQ(history(), (std::vector<telvar::TileUsageRecord>{
                                 telvar_test::Record(kNow, 0, 0, 1)}));
      });
  EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace fault
