/*
 * Writes tiles made by StoredTileWriter to disk, often damaged on purpose, and checks what
 * loadHeaderAndIndex returns, logs and leaves in the tile object. Most cases go from a writer
 * through WriteOrFail, which gives the bytes and a layout of offsets, to the fixture's load(),
 * which opens them as a new tile. The result codes tell which step refused the file, so a case has
 * to keep the steps before its target valid, usually by resealing the digest or by not asking for
 * its check. The last tests instead reload one tile object after its file has been replaced, to
 * see what state survives.
 */
#include <cstring>
#include <functional>
#include <string>

#include "tests/support/log_capture.h"
#include "tests/tile/tile_fixture.h"
#include "tile/stored_tile_format.h"
#include "util/coding.h"

namespace telvar_test {
namespace {

using telvar::writer::StoredAp;

class LoadHeaderAndIndexTest : public TileTest {
 protected:
  // Loads `bytes` with `verifyDigest`; returns the result and checks the
  // failure log line.
  int load(const Bytes& bytes, bool verifyDigest) {
    // Each call replaces tile_ with a tile that has never loaded, so a test may call load()
    // repeatedly without one result leaking into the next.
    tile_ = Named(putFile(bytes));
    LogCapture log;
    int result = tile_->loadHeaderAndIndex(verifyDigest);
    if (result != 0) {
      EXPECT_TRUE(log.contains(Error(
          "TileFile", "loadHeaderAndIndex result " + std::to_string(result))));
      // This holds because the tile is new. A failed reload of a tile that was already loaded
      // leaves the flag true, as FailedReloadKeepsLoaded shows.
      EXPECT_FALSE(tile_->loaded);
    } else {
      EXPECT_TRUE(log.atLevel(ostrel::kLogError).empty());
      EXPECT_TRUE(tile_->loaded);
    }
    return result;
  }

  // Null until load() or the test itself sets it; kept after the load so that the test can look at
  // the header fields and macIndex, also after a failure.
  std::unique_ptr<telvar::TileFileImp> tile_;
};

TEST_F(LoadHeaderAndIndexTest, LoadsHeaderCopyAndSortedIndex) {
  StoredTileWriter writer = SmallTileWriter();
  // The steps are exact binary fractions, so they can be compared with EXPECT_EQ after the round
  // trip through the file.
  writer.header().formatVersion = 3;
  writer.header().step_in_latitude_deg = 0.25;
  writer.header().step_in_longitude_deg = 0.5;
  writer.header().contentVersion = 77;
  writer.header().level_of_detail = 9;
  StoredTileLayout layout;
  Bytes bytes = WriteOrFail(writer, &layout);
  ASSERT_EQ(load(bytes, true), 0);

  EXPECT_EQ(tile_->formatVersion, 3);
  EXPECT_EQ(tile_->latitude_deg, 45.0);
  EXPECT_EQ(tile_->longitude_deg, 7.0);
  EXPECT_EQ(tile_->step_in_latitude_deg, 0.25);
  EXPECT_EQ(tile_->step_in_longitude_deg, 0.5);
  EXPECT_EQ(tile_->time_of_file_creation_msec, 1700000000000);
  EXPECT_EQ(tile_->contentVersion, 77u);
  EXPECT_EQ(tile_->max_age_hour, 24);
  EXPECT_EQ(tile_->level_of_detail, 9);
  EXPECT_EQ(tile_->num_access_points, 3u);
  // The Present flags tell a stored offset from an absent one, which reads as 0; see
  // TileWithoutApsNeedsNoSections.
  EXPECT_TRUE(tile_->offset_MAC_sectionPresent);
  EXPECT_TRUE(tile_->offset_AP_sectionPresent);
  EXPECT_TRUE(tile_->size_per_AP_recordPresent);
  EXPECT_EQ(tile_->offset_MAC_section, layout.macSectionOffset);
  EXPECT_EQ(tile_->offset_AP_section, layout.apSectionOffset);
  EXPECT_EQ(tile_->size_per_AP_record, 4);
  EXPECT_EQ(tile_->num_bytes_for_distance, 1);
  EXPECT_EQ(tile_->distance_unit_in_meters, 5);

  // Asserted before the loop, which would otherwise index past the end of a short index.
  ASSERT_EQ(tile_->macIndex.size(), 3u);
  for (unsigned i = 0; i < 3; ++i) {
    for (int b = 0; b < 6; ++b) {
      EXPECT_EQ(tile_->macIndex[i][b], layout.aps[i].mac[b]);
    }
  }
  // The writer sorted them: byte 5 decides here.
  EXPECT_EQ(tile_->macIndex[0][5], 0x01);
  EXPECT_EQ(tile_->macIndex[2][5], 0x03);
}

TEST_F(LoadHeaderAndIndexTest, CopyrightLengthPlacesTheBody) {
  struct Case {
    size_t textLength;
    size_t magicAt;
  };
  // The body follows 4 length digits, the text, a 16-byte IV block and a 20-byte digest: 120 bytes
  // of text give 4 + 120 + 16 + 20 = 160. 9999 is the longest text that four digits can announce.
  for (const Case& c : {Case{0, 40}, Case{120, 160}, Case{9999, 10039}}) {
    SCOPED_TRACE(c.textLength);
    StoredTileWriter writer = SmallTileWriter();
    writer.setCopyright(std::string(c.textLength, 'c'));
    StoredTileLayout layout;
    Bytes bytes = WriteOrFail(writer, &layout);
    ASSERT_EQ(layout.bodyOffset, c.magicAt);
    EXPECT_EQ(bytes[c.magicAt], 0x12);
    ASSERT_EQ(load(bytes, true), 0);
    // The prefix ends after the digits and the text, before the IV block: 124 for a text of 120
    // bytes.
    EXPECT_EQ(tile_->copyrightPrefixEnd, static_cast<long>(c.textLength + 4));
    EXPECT_EQ(tile_->macIndex.size(), 3u);
  }
}

// A damaged copy of the small tile and the load's result for it.
struct DamageCase {
  const char* name;
  // Gets the layout of the undamaged tile; it may change bytes in place or shorten the file.
  std::function<void(Bytes*, const StoredTileLayout&)> damage;
  bool reseal;  // recompute the digest after damaging
  // Besides being the expected code, 12 makes the test ask for the digest check even though the
  // copy is not resealed.
  int result;
};

TEST_F(LoadHeaderAndIndexTest, FixedFieldFailures) {
  using L = const StoredTileLayout&;
  // Cuts stop one byte short of the end of the field they hit, so that each read fails by the
  // smallest margin. Changed bytes keep the file's length.
  const DamageCase cases[] = {
      {"magic in big-endian order",
       [](Bytes* b, L l) {
         const unsigned char word[] = {0x78, 0x56, 0x34, 0x12};
         std::memcpy(b->data() + l.bodyOffset, word, 4);
       },
       true, 14},
      {"tag ASN2", [](Bytes* b, L l) { (*b)[l.tagOffset + 3] = '2'; }, true,
       16},
      {"header length equal to the file size",
       [](Bytes* b, L l) {
         telvar::coding::EncodeBigEndian32(b->data() + l.headerLengthOffset,
                                           static_cast<uint32_t>(b->size()));
       },
       true, 18},
      {"header length beyond the file size",
       [](Bytes* b, L l) {
         // Taken as a signed 32-bit number this would be -1 and pass an upper limit; it must be
         // compared as unsigned or in a wider type.
         telvar::coding::EncodeBigEndian32(b->data() + l.headerLengthOffset,
                                           0xFFFFFFFF);
       },
       true, 18},
      {"header length one below the file size: passes, then cannot be read",
       [](Bytes* b, L l) {
         // The check behind 18 compares with the size of the whole file, not with what remains
         // after the length field. The header starts further in, so this many bytes run past the
         // end and the read gives 20.
         telvar::coding::EncodeBigEndian32(
             b->data() + l.headerLengthOffset,
             static_cast<uint32_t>(b->size() - 1));
       },
       true, 20},
      {"stored digest altered",
       [](Bytes* b, L l) { (*b)[l.digestOffset + 19] ^= 0x01; }, false, 12},
      {"body altered after the digest was made",
       [](Bytes* b, L l) { (*b)[l.apSectionOffset] ^= 0x01; }, false, 12},
      {"cut inside the IV block",
       [](Bytes* b, L l) { b->resize(l.ivOffset + 15); }, false, 10},
      {"cut inside the stored digest",
       [](Bytes* b, L l) { b->resize(l.digestOffset + 19); }, false, 11},
      {"cut inside the magic",
       [](Bytes* b, L l) { b->resize(l.bodyOffset + 3); }, false, 13},
      {"cut inside the tag", [](Bytes* b, L l) { b->resize(l.tagOffset + 3); },
       false, 15},
      {"cut inside the header length",
       [](Bytes* b, L l) { b->resize(l.headerLengthOffset + 3); }, false, 17},
      {"cut inside the header",
       [](Bytes* b, L l) { b->resize(l.headerOffset + l.headerLength - 1); },
       false, 20},
  };
  StoredTileLayout layout;
  const Bytes original = WriteOrFail(SmallTileWriter(), &layout);
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Damage goes to a fresh copy, so cases do not add up and the offsets in layout stay right for
    // each of them.
    Bytes bytes = original;
    c.damage(&bytes, layout);
    if (c.reseal) {
      ASSERT_EQ(telvar::writer::ResealDigest(&bytes), "");
    }
    // Resealed copies are verified, which proves that the expected code does not come from a stale
    // digest. Cut copies still carry the digest of the whole file, so they load without the check;
    // only the cases that expect 12 want the mismatch.
    EXPECT_EQ(load(bytes, c.reseal || c.result == 12), c.result);
  }
}

TEST_F(LoadHeaderAndIndexTest, DigestIsCheckedOnlyWhenAsked) {
  StoredTileLayout layout;
  Bytes bytes = WriteOrFail(SmallTileWriter(), &layout);
  // Change an AP record's north code: the tile still decodes.
  bytes[layout.apSectionOffset] ^= 0x01;
  // The digest was not resealed after the change, so the same bytes fail with the check and load
  // without it.
  EXPECT_EQ(load(bytes, true), 12);
  EXPECT_EQ(load(bytes, false), 0);
  EXPECT_EQ(tile_->macIndex.size(), 3u);
}

TEST_F(LoadHeaderAndIndexTest, HeaderThatDoesNotDecodeGives21) {
  StoredTileWriter writer = SmallTileWriter();
  // The digest covers these bytes as written: the verified load below gets past 12 and fails in
  // the decoder.
  writer.overrides().rawHeader = Bytes{0xFF, 0xFF, 0xFF};
  Bytes bytes = WriteOrFail(writer);
  // Opened without load(), because the exact list of log lines matters here: the decoder's own
  // line comes before the load's.
  tile_ = Named(putFile(bytes));
  LogCapture log;
  EXPECT_EQ(tile_->loadHeaderAndIndex(true), 21);
  EXPECT_EQ(log.lines(),
            (std::vector<LogLine>{
                Error("TileFile", "decode: result 4"),
                Error("TileFile", "loadHeaderAndIndex result 21")}));
  EXPECT_EQ(tile_->num_access_points, 0u);
}

TEST_F(LoadHeaderAndIndexTest, TileWithoutApsNeedsNoSections) {
  StoredTileWriter writer;
  writer.header().latitude_deg = 1.0;
  Bytes bytes = WriteOrFail(writer);
  // With no access points the missing offsets and record size are accepted; with three,
  // MacSectionFailures gets 22, 23 and 24 for them.
  ASSERT_EQ(load(bytes, true), 0);
  EXPECT_EQ(tile_->num_access_points, 0u);
  EXPECT_FALSE(tile_->offset_MAC_sectionPresent);
  EXPECT_FALSE(tile_->offset_AP_sectionPresent);
  EXPECT_FALSE(tile_->size_per_AP_recordPresent);
  EXPECT_EQ(tile_->offset_MAC_section, 0u);
  EXPECT_EQ(tile_->macIndex.size(), 0u);
}

TEST_F(LoadHeaderAndIndexTest, MacSectionFailures) {
  struct Case {
    const char* name;
    std::function<void(StoredTileWriter*)> configure;
    int result;
  };
  const Case cases[] = {
      {"no offset_MAC_section",
       [](StoredTileWriter* w) {
         w->overrides().omit_offset_MAC_section = true;
       },
       22},
      {"no offset_AP_section",
       [](StoredTileWriter* w) {
         w->overrides().omit_offset_AP_section = true;
       },
       23},
      {"no size_per_AP_record",
       [](StoredTileWriter* w) {
         w->overrides().omit_size_per_AP_record = true;
       },
       24},
      {"MAC section beyond the end of the file",
       [](StoredTileWriter* w) {
         // Three entries take 18 bytes, and 0xFFFFFFF0 + 18 is 0x100000002. In 32 bits the sum
         // wraps to 2 and would seem to lie inside the file, so the end has to be computed in a
         // wider type.
         w->overrides().offset_MAC_section = 0xFFFFFFF0;
       },
       27},
      // A count near 2^32 is refused before anything is reserved for it.
      {"num_access_points far beyond the file",
       [](StoredTileWriter* w) {
         w->overrides().num_access_points = 0xFFFFFFFF;
       },
       27},
      {"one entry more than the section holds",
       [](StoredTileWriter* w) {
         // Puts the MAC section at the end of the file, where four entries need 24 bytes and 18
         // are left. Were the AP records behind it, their bytes could be read as the fourth entry.
         w->placement().apSectionFirst = true;
         w->overrides().num_access_points = 4;
       },
       27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoredTileWriter writer = SmallTileWriter();
    c.configure(&writer);
    LogCapture log;
    EXPECT_EQ(load(WriteOrFail(writer), true), c.result);
    EXPECT_TRUE(log.withTag("Array").empty());
  }
}

TEST_F(LoadHeaderAndIndexTest, FileCutAfterThreeOfFiveMacEntries) {
  StoredTileWriter writer = SmallTileWriter();
  writer.addApAtCodes(MakeMac(0x10, 0, 0, 0, 0, 0x10), 1, 1, 1);
  writer.addApAtCodes(MakeMac(0x20, 0, 0, 0, 0, 0x20), 2, 2, 2);
  writer.placement().apSectionFirst = true;
  StoredTileLayout layout;
  Bytes bytes = WriteOrFail(writer, &layout);
  ASSERT_EQ(layout.aps.size(), 5u);
  // Leaves 18 of the 30 bytes of MAC entries. With the AP section placed first, the cut takes
  // nothing else, and resealing keeps the digest check from answering 12 instead.
  bytes.resize(layout.macSectionOffset + 3 * 6);
  ASSERT_EQ(telvar::writer::ResealDigest(&bytes), "");
  EXPECT_EQ(load(bytes, true), 27);
}

TEST_F(LoadHeaderAndIndexTest, RefusedMacEntryGives101) {
  StoredTileWriter writer = SmallTileWriter();
  // setMac refuses FF:FF:FF:FF:FF:FF, the last entry in MAC order.
  writer.addApAtCodes(MakeMac(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF), 1, 1, 1);
  Bytes bytes = WriteOrFail(writer);
  EXPECT_EQ(load(bytes, true), 101);
  // The index already has its full size when the conversion stops, so a failed load can leave
  // unset entries behind; isSet tells them apart.
  ASSERT_EQ(tile_->macIndex.size(), 4u);
  EXPECT_TRUE(tile_->macIndex[2].isSet());
  EXPECT_FALSE(tile_->macIndex[3].isSet());
}

// A writer of `count` APs whose MACs count up in bytes 3 to 5 (byte 5 most
// significant), so that they spread over several pieces of the MAC
// section's read.
StoredTileWriter ManyApWriter(uint32_t count) {
  StoredTileWriter writer;
  for (uint32_t i = 1; i <= count; ++i) {
    // For i = 20001, which is 0x4E21, bytes 3, 4 and 5 are 0x21, 0x4E and 0x00.
    writer.addApAtCodes(MakeMac(0x02, 0, 0, static_cast<unsigned char>(i),
                                static_cast<unsigned char>(i >> 8),
                                static_cast<unsigned char>(i >> 16)),
                        1, 1, 1);
  }
  return writer;
}

// More entries than one piece of the read holds, the last piece partly
// filled: every entry lands at its place.
TEST_F(LoadHeaderAndIndexTest, IndexOfManyPiecesHoldsEveryEntry) {
  StoredTileLayout layout;
  // 20001 entries of 6 bytes make a MAC section of 120006 bytes.
  const Bytes bytes = WriteOrFail(ManyApWriter(20001), &layout);
  ASSERT_EQ(load(bytes, true), 0);
  ASSERT_EQ(tile_->macIndex.size(), 20001u);
  for (uint32_t i = 0; i < 20001; ++i) {
    const telvar::MacAddress& entry = tile_->macIndex[i];
    ASSERT_TRUE(entry.isSet()) << i;
    for (int b = 0; b < 6; ++b) {
      // Compared with the writer's sorted list, so an entry that is lost, doubled or shifted where
      // two pieces meet shows up at its index.
      ASSERT_EQ(entry[b], layout.aps[i].mac[b]) << i << " byte " << b;
    }
  }
}

// A refused entry ends the conversion also over the later pieces: with
// 00:00:00:00:00:00 first in MAC order, no entry is set; with
// FF:FF:FF:FF:FF:FF last, every entry before it is.
TEST_F(LoadHeaderAndIndexTest, RefusedEntryEndsTheConversion) {
  for (unsigned char refused : {0x00, 0xFF}) {
    SCOPED_TRACE(static_cast<int>(refused));
    StoredTileWriter writer = ManyApWriter(20000);
    writer.addApAtCodes(
        MakeMac(refused, refused, refused, refused, refused, refused), 1, 1, 1);
    ASSERT_EQ(load(WriteOrFail(writer), true), 101);
    ASSERT_EQ(tile_->macIndex.size(), 20001u);
    // The index has 20001 places in both rounds. The refused entry is at place 0 or at place
    // 20000, and only places before it are set.
    const uint32_t first_unset = refused == 0 ? 0 : 20000;
    for (uint32_t i = 0; i < 20001; ++i) {
      ASSERT_EQ(tile_->macIndex[i].isSet(), i < first_unset) << i;
    }
  }
}

TEST_F(LoadHeaderAndIndexTest, FailedReloadKeepsLoaded) {
  std::string path = putTile(SmallTileWriter());
  auto tile = Loaded(path);
  ASSERT_TRUE(tile->loaded);
  EXPECT_EQ(tile->loadHeaderAndIndex(true), 0);  // each call reads afresh

  StoredTileLayout layout;
  Bytes bytes = WriteOrFail(SmallTileWriter(), &layout);
  bytes[layout.tagOffset] = 'X';
  // Closed so that the next load opens the path again and reads the replaced bytes.
  ASSERT_EQ(tile->closeFileHandle(), 0);
  ASSERT_TRUE(WriteFileBytes(path, bytes));
  // Code 16 shows that the new bytes were read. The digest check is off because the changed tag no
  // longer matches the stored digest.
  EXPECT_EQ(tile->loadHeaderAndIndex(false), 16);
  // The flag records that some load succeeded, not that the latest one did; a caller that reloads
  // has to look at the result code.
  EXPECT_TRUE(tile->loaded);
}

// A reload that finds a tile without APs reads no MAC section; the entries
// of the earlier load must not answer for it.
TEST_F(LoadHeaderAndIndexTest, ReloadWithoutApsLeavesNoOldEntries) {
  StoredTileLayout layout;
  std::string path = putTile(SmallTileWriter(), &layout);
  auto tile = Loaded(path);
  ASSERT_EQ(tile->macIndex.size(), 3u);

  ASSERT_EQ(tile->closeFileHandle(), 0);
  ASSERT_TRUE(WriteFileBytes(path, WriteOrFail(StoredTileWriter())));
  LogCapture log;
  ASSERT_EQ(tile->loadHeaderAndIndex(true), 0);
  EXPECT_EQ(tile->num_access_points, 0u);
  EXPECT_EQ(tile->macIndex.size(), 0u);
  EXPECT_TRUE(log.atLevel(ostrel::kLogError).empty());

  const telvar::MacAddress mac = ToMacAddress(layout.aps[0].mac);
  // Starts as true, so that the check below proves that lookup clears it even when it returns an
  // error.
  bool found = true;
  EXPECT_EQ(tile->lookup(found, mac), 3);
  EXPECT_FALSE(found);
  telvar::Point2DER position;
  found = true;
  // The overload that also gives a position must refuse in the same way as the plain one.
  EXPECT_EQ(tile->lookup(found, mac, position, nullptr, 0), 3);
  EXPECT_FALSE(found);

  const std::string csv = dir_.file("reloaded.csv");
  ASSERT_EQ(tile->writeCsv(csv.c_str()), 0);
  const Bytes text = ReadFileBytes(csv);
  // Only the heading line: an entry left from the first load would add a row.
  EXPECT_EQ(std::string(text.begin(), text.end()),
            "MAC, LAT-NED-M, LON-NED-M, ERR-M, HEPE-M, RELIABILITY\n");
}

}  // namespace
}  // namespace telvar_test
