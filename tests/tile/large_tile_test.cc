// Tiles whose sizes and times do not fit a 32-bit long: sections beyond
// 2 GiB (in a sparse file, so that the test writes a few kilobytes) and a
// modification time after January 2038. On every target they open, load
// and answer lookups; the long forms of getFileSize and getFileTime give 3
// where a long cannot hold the value.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdint>
#include <limits>
#include <string>

#include "tests/support/log_capture.h"
#include "tests/tile/tile_fixture.h"

namespace telvar_test {
namespace {

// Past 2^31, where a 32-bit long or off_t wraps.
constexpr uint32_t kFarMacSection = 0x80001000u;
constexpr uint32_t kFarApSection = kFarMacSection + 0x100u;

constexpr bool kLongHolds64Bits =
    std::numeric_limits<long>::max() >= std::numeric_limits<int64_t>::max();

bool PutAt(int fd, const Bytes& bytes, size_t from, size_t length,
           off_t offset) {
  return pwrite(fd, bytes.data() + from, length, offset) ==
         static_cast<ssize_t>(length);
}

class LargeTileTest : public TileTest {
 protected:
  // The small tile with its MAC and AP sections moved to kFarMacSection
  // and kFarApSection; the bytes between are a hole. Empty when the file
  // system cannot hold it.
  std::string putFarTile() {
    StoredTileWriter writer = SmallTileWriter();
    writer.overrides().offset_MAC_section = kFarMacSection;
    writer.overrides().offset_AP_section = kFarApSection;
    StoredTileLayout layout;
    const Bytes bytes = WriteOrFail(writer, &layout);
    const size_t macLength = 6 * layout.aps.size();
    const size_t apLength = layout.recordSize * layout.aps.size();
    const std::string path = dir_.file("far");
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    const bool written =
        PutAt(fd, bytes, 0, layout.macSectionOffset, 0) &&
        PutAt(fd, bytes, layout.macSectionOffset, macLength, kFarMacSection) &&
        PutAt(fd, bytes, layout.apSectionOffset, apLength, kFarApSection);
    struct stat status;
    const bool sparse =
        fstat(fd, &status) == 0 && status.st_blocks * 512 < (int64_t{64} << 20);
    close(fd);
    if (!written || !sparse) return "";
    farSize_ = static_cast<int64_t>(kFarApSection) + apLength;
    return path;
  }

  int64_t farSize_ = 0;
};

TEST_F(LargeTileTest, SectionsBeyondTwoGigabytesLoadAndAnswerLookups) {
  const std::string far = putFarTile();
  if (far.empty()) GTEST_SKIP() << "the file system holds no sparse files";
  // The same APs in an ordinary tile give the expected answers.
  StoredTileLayout layout;
  auto near = Loaded(putTile(SmallTileWriter(), &layout));
  // The digest would read two gigabytes of hole: not verified here.
  auto tile = Loaded(far, false);
  ASSERT_TRUE(tile->loaded);
  for (const auto& ap : layout.aps) {
    bool found = false;
    bool expected_found = false;
    telvar::Point2DER position;
    telvar::Point2DER expected;
    const telvar::MacAddress mac = ToMacAddress(ap.mac);
    ASSERT_EQ(tile->lookup(found, mac, position, nullptr, 0), 0);
    ASSERT_EQ(near->lookup(expected_found, mac, expected, nullptr, 0), 0);
    EXPECT_TRUE(found);
    EXPECT_TRUE(expected_found);
    EXPECT_EQ(position.lat, expected.lat);
    EXPECT_EQ(position.lon, expected.lon);
    EXPECT_EQ(position.error, expected.error);
    EXPECT_EQ(position.mar, expected.mar);
    EXPECT_EQ(position.reliability, expected.reliability);
  }

  int64_t size64 = 0;
  EXPECT_EQ(tile->getFileSize64(size64), 0);
  EXPECT_EQ(size64, farSize_);
  LogCapture log;
  long size = -1;
  if (kLongHolds64Bits) {
    EXPECT_EQ(tile->getFileSize(size), 0);
    EXPECT_EQ(size, farSize_);
  } else {
    EXPECT_EQ(tile->getFileSize(size), 3);
    EXPECT_EQ(size, -1);
    EXPECT_TRUE(log.contains(Error("TileFile", "getFileSize result 3")));
  }
}

TEST_F(LargeTileTest, ModificationTimeAfter2038) {
  constexpr int64_t k2100 = 4102444800;  // 2100-01-01 00:00:00 UTC
  const std::string path = putTile(SmallTileWriter());
  const struct utimbuf times = {static_cast<time_t>(k2100),
                                static_cast<time_t>(k2100)};
  if (sizeof(time_t) < 8 || utime(path.c_str(), &times) != 0) {
    GTEST_SKIP() << "no time after 2038 can be set here";
  }
  auto tile = Named(path);
  int64_t time64 = 0;
  EXPECT_EQ(tile->getFileTime64(time64), 0);
  EXPECT_EQ(time64, k2100);
  LogCapture log;
  long time = -1;
  if (kLongHolds64Bits) {
    EXPECT_EQ(tile->getFileTime(time), 0);
    EXPECT_EQ(time, k2100);
  } else {
    EXPECT_EQ(tile->getFileTime(time), 3);
    EXPECT_EQ(time, -1);
    EXPECT_TRUE(log.contains(Error("TileFile", "getFileTime result 3")));
  }
}

}  // namespace
}  // namespace telvar_test
