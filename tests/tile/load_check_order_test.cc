// The load with digest check reads the file once and checks what it read
// afterwards; the load without it reads each part when its step comes.
// Both must report the first failing step of the same table: a file with
// several faults gets the code of the earliest, and the object is left as
// that step leaves it. These tests hold the first against the second over
// damaged and rearranged tiles: with a fresh digest both give the same
// code, logs, standard output, header copy and MAC index; with a stale one
// the digest check fails first (12), after only the IV block and the
// stored digest were checked, and the object is left untouched.

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/tile/tile_fixture.h"
#include "tile/body_scan.h"
#include "util/coding.h"

namespace telvar_test {
namespace {

// Everything a load shows: its result, its logs and standard output, and
// the object it leaves, as one text that a failing check prints whole.
std::string Describe(int result, const std::vector<LogLine>& log,
                     const std::string& out, const telvar::TileFileImp& tile) {
  std::ostringstream text;
  text << "result " << result << "\n";
  for (const LogLine& line : log) {
    text << "log " << static_cast<int>(line.level) << "/" << line.tag << ": "
         << line.text << "\n";
  }
  text << "stdout [" << out << "]\n";
  text << "loaded " << tile.loaded << "\n";
  char header[512];
  std::snprintf(header, sizeof(header),
                "header %u %a %a %a %a %lld %u %u %u %u %u%d %u%d %u%d %u %u\n",
                tile.formatVersion, tile.latitude_deg, tile.longitude_deg,
                tile.step_in_latitude_deg, tile.step_in_longitude_deg,
                static_cast<long long>(tile.time_of_file_creation_msec),
                tile.contentVersion, tile.max_age_hour, tile.level_of_detail,
                tile.num_access_points, tile.offset_MAC_section,
                tile.offset_MAC_sectionPresent, tile.offset_AP_section,
                tile.offset_AP_sectionPresent, tile.size_per_AP_record,
                tile.size_per_AP_recordPresent, tile.num_bytes_for_distance,
                tile.distance_unit_in_meters);
  text << header;
  const auto& index = tile.macIndex;
  text << "index " << index.size() << ":";
  for (unsigned i = 0; i < index.size(); ++i) {
    if (!index[i].isSet()) {
      text << " -";
      continue;
    }
    char mac[20];
    std::snprintf(mac, sizeof(mac), " %02x%02x%02x%02x%02x%02x", index[i][0],
                  index[i][1], index[i][2], index[i][3], index[i][4],
                  index[i][5]);
    text << mac;
  }
  return text.str();
}

class LoadCheckOrderTest : public TileTest {
 protected:
  // Loads `path` in a new object, in debug mode when `debug`.
  std::string load(const std::string& path, bool verifyDigest, bool debug,
                   int* result = nullptr) {
    auto tile = Named(path);
    if (debug) tile->enableDebugMsg();
    LogCapture log;
    testing::internal::CaptureStdout();
    const int code = tile->loadHeaderAndIndex(verifyDigest);
    const std::string out = testing::internal::GetCapturedStdout();
    if (result != nullptr) *result = code;
    return Describe(code, log.lines(), out, *tile);
  }

  // Checks the load with digest check of `bytes` against the load without
  // it. Returns the result of the load with it.
  int expectSameAsStepByStep(const Bytes& bytes, bool debug = false) {
    const std::string path = putFile(bytes);
    int unverified = 0;
    const std::string stepByStep = load(path, false, debug, &unverified);
    int verified = 0;
    const std::string scanned = load(path, true, debug, &verified);

    Bytes sealed = bytes;
    const bool hasBody = telvar::writer::ResealDigest(&sealed).empty();
    const bool staleDigest = hasBody && sealed != bytes;
    // The IV block and the stored digest are checked before the digest is
    // compared, and a file that ends before them has no body to digest.
    if (!staleDigest || unverified == 2 || unverified == 10 ||
        unverified == 11) {
      EXPECT_EQ(scanned, stepByStep);
    } else {
      const telvar::TileFileImp untouched;
      EXPECT_EQ(
          scanned,
          Describe(12, {Error("TileFile", "loadHeaderAndIndex result 12")}, "",
                   untouched));
    }
    return verified;
  }
};

TEST_F(LoadCheckOrderTest, EveryTruncationWithStaleAndFreshDigest) {
  StoredTileLayout layout;
  const Bytes original = WriteOrFail(SmallTileWriter(), &layout);
  for (size_t cut = 0; cut < original.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    Bytes bytes(original.begin(), original.begin() + cut);
    const int stale = expectSameAsStepByStep(bytes);
    if (cut >= layout.bodyOffset) {
      EXPECT_EQ(stale, 12);
    }
    if (telvar::writer::ResealDigest(&bytes).empty()) {
      expectSameAsStepByStep(bytes);
    }
  }
}

TEST_F(LoadCheckOrderTest, EveryBitBeforeTheApSectionWithStaleAndFreshDigest) {
  StoredTileLayout layout;
  const Bytes original = WriteOrFail(SmallTileWriter(), &layout);
  for (size_t at = 0; at < layout.apSectionOffset; ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      SCOPED_TRACE("byte " + std::to_string(at) + " bit " +
                   std::to_string(bit));
      Bytes bytes = original;
      bytes[at] ^= static_cast<unsigned char>(1u << bit);
      expectSameAsStepByStep(bytes);
      if (at >= layout.bodyOffset &&
          telvar::writer::ResealDigest(&bytes).empty()) {
        expectSameAsStepByStep(bytes);
      }
    }
  }
}

// Sections where the header puts them, not where the writer would: in the
// copyright prefix or the fixed fields, over the header's last byte (the
// load then reads the MAC section itself), after gaps, past the end of the
// file. Where the entries come from bytes that are no MACs the code
// depends on those bytes; it is pinned where it does not (-1: not pinned).
TEST_F(LoadCheckOrderTest, SectionsAnywhereInTheFile) {
  StoredTileLayout plain;
  WriteOrFail(SmallTileWriter(), &plain);
  const uint32_t headerEnd =
      static_cast<uint32_t>(plain.headerOffset + plain.headerLength);
  struct Case {
    const char* name;
    std::function<void(StoredTileWriter*)> configure;
    int result;
  };
  const Case cases[] = {
      {"as written", [](StoredTileWriter*) {}, 0},
      {"AP section first",
       [](StoredTileWriter* w) { w->placement().apSectionFirst = true; }, 0},
      {"gaps and trailing bytes",
       [](StoredTileWriter* w) {
         w->placement().gapAfterHeader = 7;
         w->placement().gapBetweenSections = 5;
         w->placement().trailingBytes = 11;
       },
       0},
      {"MAC section at offset 0, in the copyright digits",
       [](StoredTileWriter* w) { w->overrides().offset_MAC_section = 0; }, -1},
      {"MAC section in the fixed fields",
       [](StoredTileWriter* w) { w->overrides().offset_MAC_section = 30; }, -1},
      {"MAC section over the header's last byte",
       [headerEnd](StoredTileWriter* w) {
         w->overrides().offset_MAC_section = headerEnd - 1;
       },
       -1},
      {"MAC section past the end",
       [](StoredTileWriter* w) {
         w->overrides().offset_MAC_section = 0x7FFFFFFF;
       },
       27},
      {"one entry more than the file holds",
       [](StoredTileWriter* w) {
         w->placement().apSectionFirst = true;
         w->overrides().num_access_points = 4;
       },
       27},
      {"header without a MAC section offset",
       [](StoredTileWriter* w) {
         w->overrides().omit_offset_MAC_section = true;
       },
       22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoredTileWriter writer = SmallTileWriter();
    c.configure(&writer);
    const int result = expectSameAsStepByStep(WriteOrFail(writer));
    if (c.result >= 0) {
      EXPECT_EQ(result, c.result);
    }
  }
}

// In debug mode the header codec prints its dumps; the load with digest
// check prints them only once the digest held, and the same ones.
TEST_F(LoadCheckOrderTest, DebugDumpsOnlyAfterTheDigestHeld) {
  StoredTileLayout layout;
  const Bytes valid = WriteOrFail(SmallTileWriter(), &layout);
  EXPECT_EQ(expectSameAsStepByStep(valid, true), 0);

  StoredTileWriter undecodable = SmallTileWriter();
  undecodable.overrides().rawHeader = Bytes{0xFF, 0xFF, 0xFF};
  EXPECT_EQ(expectSameAsStepByStep(WriteOrFail(undecodable), true), 21);

  Bytes stale = valid;
  stale[layout.headerOffset] ^= 0x01;
  EXPECT_EQ(expectSameAsStepByStep(stale, true), 12);
}

// A file cut short in place after the object opened it: the size taken at
// the open says that the MAC section fits, the read finds it short. With a
// stale digest the digest check still comes first.
TEST_F(LoadCheckOrderTest, FileCutAfterTheOpen) {
  StoredTileLayout layout;
  const Bytes whole = WriteOrFail(SmallTileWriter(), &layout);
  const Bytes cut(whole.begin(), whole.begin() + layout.macSectionOffset + 8);
  for (bool reseal : {false, true}) {
    SCOPED_TRACE(reseal ? "fresh digest" : "stale digest");
    Bytes bytes = cut;
    if (reseal) {
      ASSERT_EQ(telvar::writer::ResealDigest(&bytes), "");
    }
    std::string outcome[2];
    for (bool verifyDigest : {false, true}) {
      const std::string path = putFile(whole);
      auto tile = Named(path);
      long size = 0;
      ASSERT_EQ(tile->getFileSize(size), 0);
      ASSERT_TRUE(WriteFileBytes(path, bytes));
      LogCapture log;
      const int result = tile->loadHeaderAndIndex(verifyDigest);
      EXPECT_EQ(result, verifyDigest && !reseal ? 12 : 27);
      outcome[verifyDigest] = Describe(result, log.lines(), "", *tile);
    }
    if (reseal) {
      EXPECT_EQ(outcome[1], outcome[0]);
    } else {
      const telvar::TileFileImp untouched;
      EXPECT_EQ(
          outcome[1],
          Describe(12, {Error("TileFile", "loadHeaderAndIndex result 12")}, "",
                   untouched));
    }
  }
}

// A writer of `count` APs (MACs counting up in bytes 3 to 5) whose MAC
// section starts `gap` bytes after the header.
StoredTileWriter ManyApWriter(uint32_t count, size_t gap) {
  StoredTileWriter writer;
  writer.placement().gapAfterHeader = gap;
  for (uint32_t i = 1; i <= count; ++i) {
    writer.addApAtCodes(MakeMac(0x02, 0, 0, static_cast<unsigned char>(i),
                                static_cast<unsigned char>(i >> 8),
                                static_cast<unsigned char>(i >> 16)),
                        1, 1, 1);
  }
  return writer;
}

// A MAC section over two pieces of the read, with the entry that the first
// piece's end splits after each of its six bytes in turn (gaps of 0 to 5
// bytes after the header move the section against the pieces): the whole
// index, that entry refused, and the file cut where the piece ends.
TEST_F(LoadCheckOrderTest, EntrySplitBetweenPieces) {
  constexpr size_t kPiece = telvar::tile::BodyScan::kPieceLength;
  constexpr uint32_t kCount = kPiece / 6 + 1000;
  for (size_t gap = 0; gap < 6; ++gap) {
    SCOPED_TRACE("gap of " + std::to_string(gap));
    StoredTileLayout layout;
    const Bytes bytes = WriteOrFail(ManyApWriter(kCount, gap), &layout);
    ASSERT_LT(layout.macSectionOffset, layout.apSectionOffset);
    const size_t pieceEnd = layout.copyrightPrefixEnd + kPiece;
    ASSERT_GT(pieceEnd, layout.macSectionOffset);
    const size_t split = (pieceEnd - layout.macSectionOffset) / 6;
    ASSERT_LT(split, kCount);

    EXPECT_EQ(expectSameAsStepByStep(bytes), 0);

    Bytes refused = bytes;
    for (size_t b = 0; b < 6; ++b) {
      refused[layout.macSectionOffset + 6 * split + b] = 0xFF;
    }
    ASSERT_EQ(telvar::writer::ResealDigest(&refused), "");
    EXPECT_EQ(expectSameAsStepByStep(refused), 101);

    Bytes cut(bytes.begin(), bytes.begin() + pieceEnd);
    ASSERT_EQ(telvar::writer::ResealDigest(&cut), "");
    EXPECT_EQ(expectSameAsStepByStep(cut), 27);
  }
}

}  // namespace
}  // namespace telvar_test
