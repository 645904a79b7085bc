/*
 * Exercises the tile object's life: naming, opening the file on demand, reading size and time,
 * computing the digest, expiring by age, and removing its file on destruction. An object takes one
 * name, and the first operation that needs the stream opens it; size and time then stay as read
 * until closeFileHandle. The tests work on the object's public fields and compare exact result
 * codes and log lines, so a changed code or message shows up here. The destruction tests also read
 * back the trace file that a removed tile can leave.
 */
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <memory>
#include <string>

#include <telvar/partial_tile.h>

#include "tests/support/log_capture.h"
#include "tests/support/scoped_clock.h"
#include "tests/tile/tile_fixture.h"
#include "util/coding.h"

namespace telvar_test {
namespace {

using telvar::TileFile;
using telvar::TileFileImp;

// Sets access and modification time to the same whole second, so that a test can compare
// getFileTime with an exact number.
bool SetModificationTime(const std::string& path, time_t when) {
  struct utimbuf times = {when, when};
  return utime(path.c_str(), &times) == 0;
}

TEST(TileFileObject, FactoryGivesAnEmptyImplementation) {
  std::unique_ptr<TileFile> tile(TileFile::createInstance());
  auto* imp = dynamic_cast<TileFileImp*>(tile.get());
  ASSERT_NE(imp, nullptr);
  EXPECT_EQ(imp->getFileName(), nullptr);
  EXPECT_EQ(imp->fileHandle, nullptr);
  EXPECT_FALSE(imp->loaded);
  EXPECT_FALSE(imp->unlinkOnDestruction);
  EXPECT_EQ(imp->macIndex.size(), 0u);
  EXPECT_EQ(imp->preProcessBuffer, nullptr);
  EXPECT_EQ(imp->encodeBuffer, nullptr);
  EXPECT_FALSE(imp->debugMsgEnabled);
  EXPECT_EQ(imp->num_access_points, 0u);
  EXPECT_FALSE(imp->offset_MAC_sectionPresent);
}

TEST(TileFileObject, NameIsSetOnce) {
  TileFileImp tile;
  LogCapture log;
  // Null gives 2 and a second name gives 3; both are logged, and neither changes the name held.
  EXPECT_EQ(tile.setFileNameDup(nullptr), 2);
  EXPECT_EQ(tile.getFileName(), nullptr);

  std::string first = "first.tile";
  EXPECT_EQ(tile.setFileNameDup(first.c_str()), 0);
  first[0] = 'X';  // the object holds its own copy
  EXPECT_STREQ(tile.getFileName(), "first.tile");

  EXPECT_EQ(tile.setFileNameDup("second.tile"), 3);
  EXPECT_STREQ(tile.getFileName(), "first.tile");
  EXPECT_EQ(log.lines(),
            (std::vector<LogLine>{Error("TileFile", "setFileName result 2"),
                                  Error("TileFile", "setFileName result 3")}));
}

TEST(TileFileObject, FreePreProcessBufferReleasesAndClears) {
  TileFileImp tile;
  // The object takes over this array, which the test never deletes itself. The second call below
  // finds a null pointer and has to succeed as well.
  tile.preProcessBuffer = new unsigned char[16];
  EXPECT_EQ(tile.freePreProcessBuffer(), 0);
  EXPECT_EQ(tile.preProcessBuffer, nullptr);
  EXPECT_EQ(tile.freePreProcessBuffer(), 0);
}

class TileFileOpenTest : public TileTest {};

TEST_F(TileFileOpenTest, SizeWithoutNameFails) {
  TileFileImp tile;
  LogCapture log;
  // An arbitrary value that shows whether a failing call writes to its output argument.
  long size = 77;
  EXPECT_EQ(tile.getFileSize(size), 2);
  EXPECT_EQ(size, 77);
  // The order matters: the open fails and logs first, with a newline in its text, and then
  // getFileSize logs its own result without one.
  EXPECT_EQ(log.lines(),
            (std::vector<LogLine>{
                Error("TileFile", "openFileIfNecessary failure 2\n"),
                Error("TileFile", "getFileSize result 2")}));
}

TEST_F(TileFileOpenTest, OpenFailuresLeaveNoStream) {
  struct Case {
    const char* name;
    Bytes content;  // not written when empty and `missing`
    bool missing;
    int result;
  };
  // The file has to begin with four decimal digits. Fewer than four bytes give 4, and a byte that
  // is not a digit gives 5. That includes a leading sign, which a parser such as strtol would
  // accept in "+123".
  const Case cases[] = {
      {"missing file", {}, true, 3},
      {"empty file", {}, false, 4},
      {"three bytes", {'0', '0', '0'}, false, 4},
      {"letter among the digits", {'1', '2', 'a', '4', 0, 0, 0}, false, 5},
      {"sign first", {'+', '1', '2', '3', 0}, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir_.file(c.name);
    if (!c.missing) putFile(c.content, c.name);
    auto tile = Named(path);
    LogCapture log;
    EXPECT_EQ(tile->openFileIfNecessary(), c.result);
    EXPECT_EQ(tile->fileHandle, nullptr);
    EXPECT_TRUE(
        log.contains(Error("TileFile", "openFileIfNecessary failure " +
                                           std::to_string(c.result) + "\n")));

    // Whatever code the open gave, an operation that needs the stream reports its own result 2 and
    // leaves its output argument alone.
    long time = 5;
    EXPECT_EQ(tile->getFileTime(time), 2);
    EXPECT_EQ(time, 5);
    EXPECT_TRUE(log.contains(Error("TileFile", "getFileTime result 2")));
    EXPECT_EQ(tile->loadHeaderAndIndex(false), 2);
    EXPECT_TRUE(log.contains(Error("TileFile", "loadHeaderAndIndex result 2")));
    EXPECT_EQ(tile->fileHandle, nullptr);
  }
}

TEST_F(TileFileOpenTest, OpenTakesPrefixEndSizeAndTime) {
  Bytes content = {'0', '1', '2', '0'};
  content.resize(300, 0x5A);
  std::string path = putFile(content);
  ASSERT_TRUE(SetModificationTime(path, 1600000000));
  auto tile = Named(path);

  long size = 0;
  long time = 0;
  EXPECT_EQ(tile->getFileSize(size), 0);
  EXPECT_EQ(tile->getFileTime(time), 0);
  EXPECT_EQ(size, 300);
  EXPECT_EQ(time, 1600000000);
  // The digits 0120 are read as decimal: 120 bytes of text after the 4 digits end at 124. Read as
  // octal they would give 84.
  EXPECT_EQ(tile->copyrightPrefixEnd, 124);
  EXPECT_NE(tile->fileHandle, nullptr);  // stays open between operations
}

TEST_F(TileFileOpenTest, CloseThenGetFileTimeReopens) {
  Bytes content = {'0', '0', '0', '0', 1, 2, 3};
  std::string path = putFile(content);
  ASSERT_TRUE(SetModificationTime(path, 1500000000));
  auto tile = Named(path);
  long time = 0;
  ASSERT_EQ(tile->getFileTime(time), 0);
  EXPECT_EQ(time, 1500000000);

  // While the stream is open nothing is re-read.
  ASSERT_TRUE(SetModificationTime(path, 1510000000));
  // Writing the file again changes its modification time, so the time has to be set once more
  // after it.
  content.resize(50, 0);
  ASSERT_TRUE(WriteFileBytes(path, content));
  ASSERT_TRUE(SetModificationTime(path, 1510000000));
  long size = 0;
  EXPECT_EQ(tile->getFileTime(time), 0);
  EXPECT_EQ(tile->getFileSize(size), 0);
  // These are still the values of the first open: the old second, and 7 bytes for four digits and
  // three body bytes.
  EXPECT_EQ(time, 1500000000);
  EXPECT_EQ(size, 7);

  EXPECT_EQ(tile->closeFileHandle(), 0);
  EXPECT_EQ(tile->fileHandle, nullptr);
  EXPECT_EQ(tile->closeFileHandle(), 0);  // nothing open: nothing to do
  // The close dropped the stream, so this call opens the file again and picks up the new time and
  // the size of 50.
  EXPECT_EQ(tile->getFileTime(time), 0);
  EXPECT_EQ(tile->getFileSize(size), 0);
  EXPECT_EQ(time, 1510000000);
  EXPECT_EQ(size, 50);
}

TEST_F(TileFileOpenTest, DigestArgumentChecks) {
  auto tile = Named(putTile(SmallTileWriter()));
  unsigned char digest[20];
  LogCapture log;
  EXPECT_EQ(tile->calculateDigestEvp(digest), 2);  // not open yet
  // The digest calculation does not open the file itself, so the open has to come first; only then
  // does the null argument get its own code, 3.
  ASSERT_EQ(tile->openFileIfNecessary(), 0);
  EXPECT_EQ(tile->calculateDigestEvp(nullptr), 3);
  EXPECT_EQ(
      log.lines(),
      (std::vector<LogLine>{Error("TileFile", "calculateDigestEvp result 2"),
                            Error("TileFile", "calculateDigestEvp result 3")}));
}

// The digest equals the one the writer sealed the tile with, for bodies on
// either side of the sizes at which the reads are split.
TEST_F(TileFileOpenTest, DigestCoversTheWholeBody) {
  StoredTileLayout base;
  WriteOrFail(SmallTileWriter(), &base);
  // The body runs from bodyOffset to the end of the file. Its size without padding is the starting
  // point for the larger bodies below.
  const size_t baseBody = base.fileSize - base.bodyOffset;
  // One byte below 65536, exactly that, one byte above, and three times that size. None may be
  // smaller than baseBody, because the unsigned subtraction that gives the padding would wrap.
  for (size_t body : {baseBody, size_t{65535}, size_t{65536}, size_t{65537},
                      size_t{3 * 65536}}) {
    SCOPED_TRACE(body);
    StoredTileWriter writer = SmallTileWriter();
    writer.placement().trailingBytes = body - baseBody;
    StoredTileLayout layout;
    Bytes bytes = WriteOrFail(writer, &layout);
    // Confirms that the padding gave the intended body size; otherwise the boundary would go
    // untested without notice.
    ASSERT_EQ(layout.fileSize - layout.bodyOffset, body);
    auto tile = Named(putFile(bytes));
    ASSERT_EQ(tile->openFileIfNecessary(), 0);
    unsigned char digest[20];
    ASSERT_EQ(tile->calculateDigestEvp(digest), 0);
    EXPECT_EQ(Bytes(digest, digest + 20),
              Bytes(bytes.begin() + layout.digestOffset,
                    bytes.begin() + layout.digestOffset + 20));
  }
}

TEST(TileFileAge, ExpiresAfterTheExpirySecond) {
  struct Case {
    int64_t creationMsec;
    uint16_t maxAgeHour;
    int64_t now;
    bool expired;
  };
  // In the first rows 1700000000000 ms is second 1700000000, and 24 hours add 86400, so 1700086400
  // is the last second at which the tile is valid. For -1500 ms the sum is -1 + 3600 = 3599, still
  // valid at 3599; rounding down to -2 would expire it there.
  const Case cases[] = {
      {1700000000000, 24, 1700000000, false},
      {1700000000000, 24, 1700086400, false},
      {1700000000000, 24, 1700086401, true},
      {1700000000999, 24, 1700086400, false},  // milliseconds truncate
      {1700000000999, 24, 1700086401, true},
      // Before 1970 the division truncates toward zero: -1500 ms is -1 s.
      {-1500, 1, 3599, false},
      {-1500, 1, 3600, true},
      {1700000000000, 0, 1700000001, true},
      // After January 2038, whatever time_t the target has.
      {4102444800000, 24, 4102531200, false},
      {4102444800000, 24, 4102531201, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.creationMsec) + " ms, " +
                 std::to_string(c.maxAgeHour) + " h, now " +
                 std::to_string(c.now));
    ScopedClock clock(c.now);
    TileFileImp tile;
    tile.time_of_file_creation_msec = c.creationMsec;
    tile.max_age_hour = c.maxAgeHour;
    EXPECT_EQ(tile.TileFileDeletedDueToAge(), c.expired);
  }
}

// Trace records as the trace file holds them.
struct TraceRecord {
  float lat;
  float lon;
  uint64_t msec;
  int32_t age;
  uint32_t reserved;
};

// Splits the trace into records of 24 bytes: floats at 0 and 4, the time at 8, the age at 16 and
// the reserved word at 20. Decoding each field as little-endian keeps the result independent of
// the host's byte order and struct padding. A partial record at the end fails the test and is not
// returned.
std::vector<TraceRecord> ReadTrace(const std::string& path) {
  Bytes bytes = ReadFileBytes(path);
  EXPECT_EQ(bytes.size() % 24, 0u);
  std::vector<TraceRecord> records;
  for (size_t at = 0; at + 24 <= bytes.size(); at += 24) {
    const unsigned char* p = bytes.data() + at;
    TraceRecord record;
    telvar::coding::DecodeLittleEndianFloat(p, &record.lat);
    telvar::coding::DecodeLittleEndianFloat(p + 4, &record.lon);
    record.msec = telvar::coding::DecodeLittleEndian64(p + 8);
    record.age =
        static_cast<int32_t>(telvar::coding::DecodeLittleEndian32(p + 16));
    record.reserved = telvar::coding::DecodeLittleEndian32(p + 20);
    records.push_back(record);
  }
  return records;
}

// Sends the trace to a file in the scratch directory of each test. The path is set through a free
// function and not on a tile, so it outlives the objects; TearDown resets it to keep it from
// reaching later tests.
class TileFileDestructionTest : public TileTest {
 protected:
  void SetUp() override {
    tracePath_ = dir_.file("trace.dat");
    PartialTileSetFilePath(tracePath_.c_str());
  }
  void TearDown() override { PartialTileSetFilePath(nullptr); }

  std::string tracePath_;
};

TEST_F(TileFileDestructionTest, LeaveTraceRecordsOriginTimeAndAge) {
  TileFileImp tile;
  tile.latitude_deg = 45.123456789;
  tile.longitude_deg = -7.5;
  tile.time_of_file_creation_msec = 1700000000123;
  tile.max_age_hour = 65535;
  tile.TileFileLeaveTrace();
  std::vector<TraceRecord> records = ReadTrace(tracePath_);
  ASSERT_EQ(records.size(), 1u);
  // The trace holds floats, so the expected value is the double narrowed in the same way; -7.5 is
  // exact in both types.
  EXPECT_EQ(records[0].lat, static_cast<float>(45.123456789));
  EXPECT_EQ(records[0].lon, -7.5f);
  EXPECT_EQ(records[0].msec, 1700000000123u);
  // 65535 is the largest 16-bit age. It has to arrive as a positive number and not sign-extended
  // to -1.
  EXPECT_EQ(records[0].age, 65535);
  EXPECT_EQ(records[0].reserved, 0u);
}

TEST_F(TileFileDestructionTest, RemovalAndTraceFollowMarkAndAge) {
  struct Case {
    const char* name;
    bool marked;
    int64_t now;
    bool removed;
    // A record is expected only when a marked tile is removed before it has expired.
    bool traced;
  };
  // The small tile expires after second 1 700 086 400.
  const Case cases[] = {
      {"not marked", false, 1700000100, false, false},
      {"marked, within its age", true, 1700086400, true, true},
      {"marked, expired", true, 1700086401, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the record of the previous case, so that the count below belongs to this case alone.
    std::remove(tracePath_.c_str());
    ScopedClock clock(c.now);
    // The cases share one file name, and a marked case removes the file, so each case writes it
    // anew.
    std::string path = putTile(SmallTileWriter());
    auto tile = Loaded(path);
    if (c.marked) tile->setUnlinkFileOnDestruction();
    LogCapture log;
    // Removal, log line and trace all come from the destructor. The capture starts after loading
    // and the object ends here, so the checks see its effects while the clock is still set.
    tile.reset();

    EXPECT_EQ(FileExists(path), !c.removed);
    EXPECT_EQ(log.contains(Info("TileFile", "Unlinking file " + path)),
              c.removed);
    std::vector<TraceRecord> records = ReadTrace(tracePath_);
    ASSERT_EQ(records.size(), c.traced ? 1u : 0u);
    if (c.traced) {
      EXPECT_EQ(records[0].lat, 45.0f);
      EXPECT_EQ(records[0].lon, 7.0f);
      EXPECT_EQ(records[0].msec, 1700000000000u);
      EXPECT_EQ(records[0].age, 24);
    }
  }
}

// Without a name there is no file to unlink, so the mark alone may cause neither a log line nor a
// trace record.
TEST_F(TileFileDestructionTest, MarkedWithoutNameDoesNothing) {
  ScopedClock clock(1000);
  auto tile = std::make_unique<TileFileImp>();
  tile->max_age_hour = 24;
  tile->setUnlinkFileOnDestruction();
  LogCapture log;
  tile.reset();
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(FileExists(tracePath_));
}

}  // namespace
}  // namespace telvar_test
