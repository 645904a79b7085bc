/*
 * Checks the bytes StoredTileWriter produces for a stored tile. A test sets up a writer through
 * its header, placement, overrides and added access points, then calls write, which returns an
 * error text, empty on success, and fills the tile and, if asked, a StoredTileLayout of offsets.
 * Those offsets are held against the bytes themselves, a recomputed SHA-1 and the library's own
 * header decoder. ResealDigest is tried on a tile edited after it was written.
 */
#include "tools/writer/stored_tile_writer.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <functional>
#include <string>

#include <telvar/host/mac_address.h>
#include <telvar/tile_file_imp.h>

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "util/coding.h"

namespace {

using telvar::writer::Mac;
using telvar::writer::StoredTileLayout;
using telvar::writer::StoredTileWriter;
using telvar_test::Bytes;

// The sixth byte decides the sort order and the first is the last tie-break, the reverse of
// reading order: {0x42, ..., 0x10} must come before {0x00, ..., 0x20}.
Mac MacWithOrder(unsigned char order, unsigned char low = 0x42) {
  return Mac{low, 0x01, 0x02, 0x03, 0x04, order};
}

// Six bytes must follow `at`, since nothing here checks the length. A failed setMac is reported,
// but the address is still returned, because ASSERT macros cannot be used in a function with a
// result.
telvar::MacAddress ToMacAddress(const Bytes& bytes, size_t at) {
  telvar::MacAddress mac;
  EXPECT_EQ(mac.setMac(bytes.data() + at), 0);
  return mac;
}

// One misuse of the writer. The setters report nothing to the test, so configure only plants the
// fault and the later write has to refuse it.
struct RefusalCase {
  const char* name;
  std::function<void(StoredTileWriter*)> configure;
  const char* mentions;  // a word the error text must hold
};

TEST(StoredTileWriter, RefusesWhatCannotBeRepresented) {
  const RefusalCase cases[] = {
      {"duplicate MAC",
       [](StoredTileWriter* w) {
         w->addApAtCodes(MacWithOrder(1), 1, 1, 1);
         w->addApAtCodes(MacWithOrder(2), 2, 2, 2);
         // The codes differ from those of the first entry, so the MAC alone makes this a
         // duplicate.
         w->addApAtCodes(MacWithOrder(1), 3, 3, 3);
       },
       "duplicate"},
      {"north code beyond one byte",
       [](StoredTileWriter* w) { w->addApAtCodes(MacWithOrder(1), 256, 0, 1); },
       "fit"},
      {"east code beyond two bytes",
       [](StoredTileWriter* w) {
         w->header().num_bytes_for_distance = 2;
         // Two bytes end at 65535. The north code of 0 fits, which leaves the east code as the
         // only reason to refuse.
         w->addApAtCodes(MacWithOrder(1), 0, 65536, 1);
       },
       "fit"},
      {"AP south of the origin",
       [](StoredTileWriter* w) {
         w->header().latitude_deg = 10.0;
         // Codes count distance north and east from the origin and have no sign, so even 0.0001
         // degrees below it cannot be stored.
         w->addApAtPosition(MacWithOrder(1), 9.9999, 10.0, 1);
       },
       "south"},
      {"AP west of the origin",
       [](StoredTileWriter* w) {
         w->header().longitude_deg = -3.0;
         w->addApAtPosition(MacWithOrder(1), 0.0, -3.0001, 1);
       },
       "west"},
      {"AP too far for one-byte codes",
       [](StoredTileWriter* w) {
         // A tenth of a degree of latitude is about 11 km, far more than 255 steps of the default
         // distance unit can reach.
         w->addApAtPosition(MacWithOrder(1), 0.1, 0.0, 1);
       },
       "far"},
      {"record too short for the codes",
       [](StoredTileWriter* w) {
         w->header().num_bytes_for_distance = 2;
         // Two codes of two bytes and the error byte need 5 bytes, one more than this.
         w->header().size_per_AP_record = 4;
         w->addApAtCodes(MacWithOrder(1), 1, 1, 1);
       },
       "size_per_AP_record"},
      {"record too short for a HEPE/reliability code",
       [](StoredTileWriter* w) {
         w->header().num_bytes_for_distance = 2;
         // Five bytes hold the codes and the error byte. The optional fifth argument, 0x11, needs
         // a sixth.
         w->header().size_per_AP_record = 5;
         w->addApAtCodes(MacWithOrder(1), 1, 1, 1, 0x11);
       },
       "size_per_AP_record"},
      {"nb 0",
       [](StoredTileWriter* w) { w->header().num_bytes_for_distance = 0; },
       "num_bytes_for_distance"},
      {"nb 5",
       [](StoredTileWriter* w) { w->header().num_bytes_for_distance = 5; },
       "num_bytes_for_distance"},
      {"copyright text of 10000 bytes",
       [](StoredTileWriter* w) { w->setCopyright(std::string(10000, 'c')); },
       "copyright"},
      {"formatVersion 0, refused by the encoder",
       [](StoredTileWriter* w) { w->header().formatVersion = 0; }, "encoder"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    StoredTileWriter writer;
    c.configure(&writer);
    // Starts with old content, so that the emptiness check below shows a refused write clears the
    // output.
    Bytes tile = {1, 2, 3};
    const std::string error = writer.write(&tile);
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    EXPECT_TRUE(tile.empty());
  }
}

struct LayoutCase {
  int nb;
  uint16_t recordSize;  // 0: the writer's choice
  size_t copyrightLength;
  bool apSectionFirst;
  size_t gapAfterHeader;
  size_t gapBetweenSections;
  size_t trailingBytes;
};

// Reads a written tile byte by byte, independently of the library's reader.
TEST(StoredTileWriter, LaysOutTheStoredForm) {
  const LayoutCase cases[] = {
      {1, 0, 0, false, 0, 0, 0},   {1, 3, 5, false, 0, 0, 0},
      {2, 0, 120, true, 3, 0, 0},  {3, 12, 1, false, 0, 7, 2},
      {4, 10, 300, true, 0, 1, 9}, {4, 0, 9999, false, 1, 0, 0},
      {2, 300, 2, true, 0, 0, 0},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE("nb " + std::to_string(c.nb) + " record " +
                 std::to_string(c.recordSize) + " copyright " +
                 std::to_string(c.copyrightLength));
    StoredTileWriter writer;
    writer.setCopyright(std::string(c.copyrightLength, '#'));
    writer.header().num_bytes_for_distance = static_cast<uint8_t>(c.nb);
    writer.header().size_per_AP_record = c.recordSize;
    writer.header().distance_unit_in_meters = 3;
    writer.placement().apSectionFirst = c.apSectionFirst;
    writer.placement().gapAfterHeader = c.gapAfterHeader;
    writer.placement().gapBetweenSections = c.gapBetweenSections;
    writer.placement().trailingBytes = c.trailingBytes;
    // The largest code that fits: 255 for one byte, 0xFFFFFFFF for four. The shift is done in 64
    // bits because shifting a 32-bit value by 32 is undefined.
    const uint32_t maxCode =
        static_cast<uint32_t>((uint64_t{1} << (8 * c.nb)) - 1);
    // The HEPE/reliability byte follows the 2 * nb + 1 bytes of codes and error. With nb 1 a
    // record of 3 bytes has no room for it, while nb 3 with 12 bytes has (7 are taken). For size 0
    // the writer must make the room itself.
    const bool withHepe = c.recordSize == 0 || c.recordSize > 2 * c.nb + 1;
    auto hepe = [&](uint8_t code) {
      return withHepe ? std::optional<uint8_t>(code) : std::nullopt;
    };
    // Added out of order, with two MACs that share the last byte 0x20, so that sorting and its
    // tie-break both matter. The largest code appears once as north and once as east.
    writer.addApAtCodes(MacWithOrder(0x30), maxCode, 1, 0x7F, hepe(0x12));
    writer.addApAtCodes(MacWithOrder(0x10), 0, maxCode, 0, hepe(0x34));
    writer.addApAtCodes(MacWithOrder(0x20, 0x00), 7, 9, 0x55, hepe(0x56));
    writer.addApAtCodes(MacWithOrder(0x20, 0x01), 8, 6, 0x01, hepe(0x78));

    Bytes tile;
    StoredTileLayout layout;
    ASSERT_EQ(writer.write(&tile, &layout), "");
    ASSERT_EQ(tile.size(), layout.fileSize);

    // Copyright prefix, magic, tag, header length.
    char digits[5];
    // Four digits and the terminating zero fill the buffer: a length of 120 becomes "0120".
    std::snprintf(digits, sizeof(digits), "%04zu", c.copyrightLength);
    EXPECT_EQ(std::string(tile.begin(), tile.begin() + 4), digits);
    const size_t p = 4 + c.copyrightLength;
    EXPECT_EQ(layout.copyrightPrefixEnd, p);
    EXPECT_EQ(Bytes(tile.begin() + p + 36, tile.begin() + p + 44),
              (Bytes{0x12, 0x34, 0x56, 0x78, 'A', 'S', 'N', '1'}));
    EXPECT_EQ(telvar::coding::DecodeBigEndian32(tile.data() + p + 44),
              layout.headerLength);
    EXPECT_EQ(layout.headerOffset, p + 48);

    // Stored digest: SHA-1 of everything from the magic on.
    unsigned char digest[20];
    EVP_Digest(tile.data() + p + 36, tile.size() - p - 36, digest, nullptr,
               EVP_sha1(), nullptr);
    EXPECT_EQ(Bytes(digest, digest + 20),
              Bytes(tile.begin() + p + 16, tile.begin() + p + 36));

    // The header carries the layout.
    telvar::TileFileImp reader;
    {
      telvar_test::LogCapture quiet;
      ASSERT_EQ(reader.decodeHeader(tile.data() + layout.headerOffset,
                                    static_cast<unsigned>(layout.headerLength)),
                0);
    }
    EXPECT_EQ(reader.num_access_points, 4u);
    EXPECT_EQ(reader.offset_MAC_section, layout.macSectionOffset);
    EXPECT_EQ(reader.offset_AP_section, layout.apSectionOffset);
    EXPECT_EQ(reader.size_per_AP_record, layout.recordSize);
    EXPECT_EQ(reader.num_bytes_for_distance, c.nb);
    if (c.recordSize != 0) {
      EXPECT_EQ(layout.recordSize, c.recordSize);
    }
    // Only a lower bound, since either section may come first and the other then lies further on.
    EXPECT_GE(layout.macSectionOffset,
              layout.headerOffset + layout.headerLength + c.gapAfterHeader);
    EXPECT_GE(layout.apSectionOffset,
              layout.headerOffset + layout.headerLength + c.gapAfterHeader);
    EXPECT_EQ(layout.apSectionOffset < layout.macSectionOffset,
              c.apSectionFirst);

    // MAC section in ascending MAC order; records beside their entries.
    const Mac expectedOrder[] = {MacWithOrder(0x10), MacWithOrder(0x20, 0x00),
                                 MacWithOrder(0x20, 0x01), MacWithOrder(0x30)};
    for (size_t i = 0; i < 4; ++i) {
      const size_t mac = layout.macSectionOffset + 6 * i;
      EXPECT_EQ(Bytes(tile.begin() + mac, tile.begin() + mac + 6),
                Bytes(expectedOrder[i].begin(), expectedOrder[i].end()));
      if (i > 0) {
        const telvar::MacAddress before = ToMacAddress(tile, mac - 6);
        const telvar::MacAddress here = ToMacAddress(tile, mac);
        // Strictly below zero, so the library's own comparison must agree with the written order
        // and see no two neighbours as equal.
        EXPECT_LT(telvar::MacAddress::reverseCompareTo(&before, &here), 0);
      }
      const auto& ap = layout.aps[i];
      EXPECT_EQ(ap.mac, expectedOrder[i]);
      // Records have no MAC of their own; entry i of the MAC section belongs to record i. The step
      // is the full record size, so a 300-byte record is skipped whole although nb 2 uses only its
      // first 6 bytes.
      const unsigned char* record =
          tile.data() + layout.apSectionOffset + i * layout.recordSize;
      EXPECT_EQ(telvar::coding::DecodeBigEndianN(record, c.nb), ap.northCode);
      EXPECT_EQ(telvar::coding::DecodeBigEndianN(record + c.nb, c.nb),
                ap.eastCode);
      EXPECT_EQ(record[2 * c.nb], ap.errorCode);
      if (withHepe) {
        EXPECT_EQ(record[2 * c.nb + 1], ap.hepeRelCode.value());
      }
    }
  }
}

// MAC bytes must compare as unsigned. As signed chars, 0x80, 0xFE and 0xFF would sort before 0 and
// give north codes 2, 4, 1, 3 instead of 3, 2, 4, 1.
TEST(StoredTileWriter, ExtremeMacsSortToTheEnds) {
  StoredTileWriter writer;
  writer.addApAtCodes(Mac{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1, 1, 1);
  writer.addApAtCodes(MacWithOrder(0x80), 2, 2, 2);
  writer.addApAtCodes(Mac{0, 0, 0, 0, 0, 0}, 3, 3, 3);
  writer.addApAtCodes(Mac{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, 4, 4, 4);
  Bytes tile;
  StoredTileLayout layout;
  ASSERT_EQ(writer.write(&tile, &layout), "");
  EXPECT_EQ(layout.aps[0].northCode, 3u);
  EXPECT_EQ(layout.aps[1].northCode, 2u);
  EXPECT_EQ(layout.aps[2].northCode, 4u);
  EXPECT_EQ(layout.aps[3].northCode, 1u);
}

TEST(StoredTileWriter, OverridesForDamagedTiles) {
  StoredTileWriter writer;
  writer.addApAtCodes(MacWithOrder(1), 1, 1, 1);
  writer.overrides().rawHeader = Bytes{0xDE, 0xAD};
  // Independent of the raw header: the stored field holds this value while layout.headerLength
  // still gives the 2 bytes really written, and the MAC section is placed by those 2.
  writer.overrides().headerLengthField = 0x01020304;
  Bytes tile;
  StoredTileLayout layout;
  ASSERT_EQ(writer.write(&tile, &layout), "");
  EXPECT_EQ(layout.headerLength, 2u);
  EXPECT_EQ(tile[layout.headerOffset], 0xDE);
  EXPECT_EQ(tile[layout.headerOffset + 1], 0xAD);
  EXPECT_EQ(telvar::coding::DecodeBigEndian32(tile.data() +
                                              layout.headerLengthOffset),
            0x01020304u);
  EXPECT_EQ(layout.macSectionOffset, layout.headerOffset + 2);
}

TEST(StoredTileWriter, ResealDigestAfterAnEdit) {
  StoredTileWriter writer;
  // A prefix that is not empty makes ResealDigest work from the length digits: with 3 bytes the
  // digest starts at 4 + 3 + 16 = 23.
  writer.setCopyright("abc");
  writer.addApAtCodes(MacWithOrder(1), 1, 1, 1);
  Bytes tile;
  StoredTileLayout layout;
  ASSERT_EQ(writer.write(&tile, &layout), "");
  const Bytes sealed = tile;
  // Flipping all bits is sure to change the byte, and it lies in the part the digest covers, so
  // the old digest no longer matches.
  tile[layout.apSectionOffset] ^= 0xFF;
  ASSERT_EQ(telvar::writer::ResealDigest(&tile), "");
  unsigned char digest[20];
  EVP_Digest(tile.data() + layout.bodyOffset, tile.size() - layout.bodyOffset,
             digest, nullptr, EVP_sha1(), nullptr);
  EXPECT_EQ(Bytes(digest, digest + 20),
            Bytes(tile.begin() + layout.digestOffset,
                  tile.begin() + layout.bodyOffset));
  // Shows the digest was really replaced; without this, an edit outside the hashed range would
  // pass as well.
  EXPECT_NE(Bytes(sealed.begin() + layout.digestOffset,
                  sealed.begin() + layout.bodyOffset),
            Bytes(digest, digest + 20));

  // One byte short of the body, so even the digest field is incomplete.
  Bytes shortTile(tile.begin(), tile.begin() + layout.bodyOffset - 1);
  EXPECT_NE(telvar::writer::ResealDigest(&shortTile), "");
  Bytes notDigits = {'0', 'x', '0', '0'};
  EXPECT_NE(telvar::writer::ResealDigest(&notDigits), "");
}

}  // namespace
