/*
 * Checks that an access point is found in a stored tile by its MAC address and that the record
 * behind it is decoded. The tests build tiles with StoredTileWriter, sometimes edit the written
 * bytes, open them through Loaded or Named, and compare result codes, outputs and captured log
 * lines. Both lookup overloads must agree on what is present; the longer one also reports index
 * and position, and turns a failure of LoadNedApInfo into its own code 10. Outputs are mostly
 * preset to wrong values, so one that was never written shows up.
 */
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <telvar/host/point2d.h>

#include "tests/support/log_capture.h"
#include "tests/tile/tile_fixture.h"

namespace telvar_test {
namespace {

using telvar::MacAddress;
using telvar::Point2DE;
using telvar::Point2DER;

// Some positions are compared with EXPECT_EQ, so a constant with fewer digits would make those
// exact checks fail.
constexpr double kDegreeToRadian = 0.017453292519943295;
constexpr double kRadianToDegree = 57.29577951308232;

std::string Format(const char* format, double a, double b, unsigned c) {
  char text[256];
  std::snprintf(text, sizeof(text), format, a, b, c);
  return text;
}

// The expected value comes from the library's own conversion. EXPECT is used because gtest's
// ASSERT macros need a function that returns void.
float MarOf(int code) {
  float meter = -1.0f;
  EXPECT_EQ(Point2DE::convErrorFromCodeToMeter(&meter, code), 0);
  return meter;
}

struct HepeRel {
  float hepe;
  unsigned reliability;
};

// Starts from -1 and 99 so that an output left unwritten does not pass for a decoded one. The
// tests expect the low four bits as reliability: 4 for code 0x34, 2 for 0x42.
HepeRel HepeRelOf(unsigned char code) {
  HepeRel value{-1.0f, 99};
  EXPECT_EQ(Point2DER::convHepeRelFromCodeToMeterInt(&value.hepe,
                                                     &value.reliability, code),
            0);
  return value;
}

// A position that no lookup delivers, to see that failures leave it alone.
Point2DER Sentinel() {
  // Lookups deliver radians, so 9.0 lies outside the range of a latitude or longitude. These whole
  // numbers are exact in float and double, which lets ExpectSentinel compare without a tolerance.
  Point2DER p;
  p.lat = 9.0;
  p.lon = -9.0;
  p.error = 99.0f;
  p.mar = 98.0f;
  p.reliability = 97;
  return p;
}

void ExpectSentinel(const Point2DER& p) {
  EXPECT_EQ(p.lat, 9.0);
  EXPECT_EQ(p.lon, -9.0);
  EXPECT_EQ(p.error, 99.0f);
  EXPECT_EQ(p.mar, 98.0f);
  EXPECT_EQ(p.reliability, 97u);
}

// Byte 5 decides the MAC order.
Mac SearchMac(unsigned char order, unsigned char low = 0xAA) {
  // The middle bytes never change, so with equal `low` two such MACs are ordered by byte 5 alone.
  // A different `low` gives a MAC that agrees in byte 5 and still must not match.
  return MakeMac(low, 0xAA, 0xAA, 0xAA, 0xAA, order);
}

class ApLookupTest : public TileTest {
 protected:
  // Five APs with byte 5 of 0x10 to 0x50.
  std::unique_ptr<telvar::TileFileImp> fiveApTile() {
    StoredTileWriter writer;
    // Added out of order, while the tests expect ascending indexes, so the writer has to sort:
    // 0x30 is added first and expected at index 2.
    for (unsigned char order : {0x30, 0x10, 0x50, 0x20, 0x40}) {
      writer.addApAtCodes(SearchMac(order), order, order, 1);
    }
    return Loaded(putTile(writer));
  }
};

// One row of the search table. `index` counts from the start of the whole index, not from
// `searchStart`.
struct SearchCase {
  const char* name;
  Mac mac;
  unsigned searchStart;
  int result;
  bool found;
  unsigned index;  // when found
};

// From start 2 the search still finds 0x40, at index 3, but no longer 0x20, at index 1. A start at
// count - 1 is a valid search of one entry; a start equal to the count, or beyond it, fails with
// code 4 instead of reporting a plain miss.
TEST_F(ApLookupTest, BinarySearchOverTheIndex) {
  auto tile = fiveApTile();
  const SearchCase cases[] = {
      {"first", SearchMac(0x10), 0, 0, true, 0},
      {"last", SearchMac(0x50), 0, 0, true, 4},
      {"middle", SearchMac(0x30), 0, 0, true, 2},
      {"second", SearchMac(0x20), 0, 0, true, 1},
      {"fourth", SearchMac(0x40), 0, 0, true, 3},
      {"before the first", SearchMac(0x05), 0, 0, false, 0},
      {"after the last", SearchMac(0x60), 0, 0, false, 0},
      {"between two entries", SearchMac(0x25), 0, 0, false, 0},
      {"differs in byte 0 only", SearchMac(0x30, 0xAB), 0, 0, false, 0},
      {"absolute index from a non-zero start", SearchMac(0x40), 2, 0, true, 3},
      {"start at the match", SearchMac(0x30), 2, 0, true, 2},
      {"before the start", SearchMac(0x20), 2, 0, false, 0},
      {"start at count - 1 finds the last", SearchMac(0x50), 4, 0, true, 4},
      {"start at count - 1 sees nothing else", SearchMac(0x40), 4, 0, false, 0},
      {"start at count", SearchMac(0x50), 5, 4, false, 0},
      {"start far beyond", SearchMac(0x10), 0xFFFFFFFF, 4, false, 0},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.name);
    const MacAddress mac = ToMacAddress(c.mac);
    LogCapture log;
    // Both outputs begin with values the case does not expect, so a lookup that does not write
    // `found` fails; 12345 must survive a miss.
    bool found = !c.found;
    unsigned index = 12345;
    Point2DER position = Sentinel();
    EXPECT_EQ(tile->lookup(found, mac, position, &index, c.searchStart),
              c.result);
    EXPECT_EQ(found, c.found);
    if (c.found) {
      EXPECT_EQ(index, c.index);
      EXPECT_NE(position.lat, 9.0);
    } else {
      EXPECT_EQ(index, 12345u);
      ExpectSentinel(position);
    }
    if (c.result != 0) {
      EXPECT_EQ(log.lines(),
                (std::vector<LogLine>{Error("TileFile", "lookup failure 4")}));
    }

    // The presence lookup searches the whole index.
    if (c.searchStart == 0) {
      // Rows with a later start are left out because they may expect a miss for a MAC that this
      // overload would find, such as 0x20 from start 2.
      bool present = !c.found;
      EXPECT_EQ(tile->lookup(present, mac), 0);
      EXPECT_EQ(present, c.found);
    }
  }
}

// With one entry the first probe decides: 0x20 leaves an empty lower part and 0x40 an empty upper
// part, and the search must end there.
TEST_F(ApLookupTest, IndexOfOneEntry) {
  StoredTileWriter writer;
  writer.addApAtCodes(SearchMac(0x30), 1, 1, 1);
  auto tile = Loaded(putTile(writer));
  for (const auto& [order, expected] :
       {std::pair<unsigned char, bool>{0x30, true},
        {0x20, false},
        {0x40, false}}) {
    SCOPED_TRACE(static_cast<int>(order));
    const MacAddress mac = ToMacAddress(SearchMac(order));
    bool found = !expected;
    EXPECT_EQ(tile->lookup(found, mac), 0);
    EXPECT_EQ(found, expected);
    Point2DER position;
    found = !expected;
    EXPECT_EQ(tile->lookup(found, mac, position, nullptr, 0), 0);
    EXPECT_EQ(found, expected);
  }
}

// Every index size up to 17 entries (byte 5 of 2, 4, 6, ...): each entry is
// present, each MAC before, between and after them is not, for both
// lookups; a search that loses its last halving step misses the edges.
TEST_F(ApLookupTest, EveryPositionOfIndexesUpToSeventeen) {
  for (unsigned count = 1; count <= 17; ++count) {
    StoredTileWriter writer;
    for (unsigned i = 1; i <= count; ++i) {
      writer.addApAtCodes(SearchMac(static_cast<unsigned char>(2 * i)), 1, 1,
                          1);
    }
    auto tile = Loaded(putTile(writer));
    LogCapture quiet;
    // Goes one past the last entry: 3 entries hold 2, 4 and 6 and the probes are 1 to 7, so even
    // ones hit and odd ones miss. The largest, 35, still fits a byte.
    for (unsigned order = 1; order <= 2 * count + 1; ++order) {
      SCOPED_TRACE(testing::Message() << count << " entries, byte 5 " << order);
      const MacAddress mac =
          ToMacAddress(SearchMac(static_cast<unsigned char>(order)));
      const bool expected = order % 2 == 0;
      bool found = !expected;
      ASSERT_EQ(tile->lookup(found, mac), 0);
      EXPECT_EQ(found, expected);
      unsigned index = 99;
      Point2DER position;
      found = !expected;
      ASSERT_EQ(tile->lookup(found, mac, position, &index, 0), 0);
      EXPECT_EQ(found, expected);
      if (expected) {
        EXPECT_EQ(index, order / 2 - 1);
      }
    }
  }
}

// The three-way halving over `orders` (byte 5 of sorted entries) from
// `start` on: among equal entries the first one it meets is the match.
std::optional<unsigned> ThreeWayMatch(const std::vector<unsigned char>& orders,
                                      unsigned start, unsigned char order) {
  // `low` and `high` count from `start` and bound the half-open range still to search. `start`
  // must not exceed the size of `orders`, or the unsigned subtraction wraps; the caller keeps it
  // below.
  unsigned low = 0;
  unsigned high = static_cast<unsigned>(orders.size()) - start;
  while (low < high) {
    // Takes the upper of two middle entries: with two equal entries and start 0 the first probe is
    // entry 1, so 1 is the expected match, not 0.
    const unsigned middle = low + (high - low) / 2;
    const unsigned char probe = orders[start + middle];
    if (order == probe) return start + middle;
    if (order < probe) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return std::nullopt;
}

// An index may hold one MAC several times; the position lookup then
// reports the entry that the three-way halving meets first, from every
// search start, and that entry's own record.
TEST_F(ApLookupTest, RepeatedMacsGiveTheEntryTheHalvingMeetsFirst) {
  // Tries each possible run of equal entries. With 5 entries and a run from 1 to 3, byte 5 reads
  // 2, 4, 4, 4, 10: a search for 4 from start 0 meets entry 2 first, from start 2 entry 3, so the
  // answer depends on the start.
  for (unsigned count = 2; count <= 9; ++count) {
    for (unsigned first = 0; first < count; ++first) {
      for (unsigned last = first + 1; last < count; ++last) {
        // Entries first to last share one MAC; the north code tells the
        // entries apart. The writer refuses a repeated MAC, so the MAC
        // section is changed after writing (and the digest not checked).
        std::vector<unsigned char> orders;
        StoredTileWriter writer;
        for (unsigned i = 0; i < count; ++i) {
          writer.addApAtCodes(SearchMac(static_cast<unsigned char>(2 * i + 2)),
                              i, 1, 1);
          // Entries inside the run take the value of `first`, which keeps the sequence ascending,
          // as a binary search needs.
          const unsigned entry = i < first ? i : (i > last ? i : first);
          orders.push_back(static_cast<unsigned char>(2 * entry + 2));
        }
        StoredTileLayout layout;
        Bytes bytes = WriteOrFail(writer, &layout);
        for (unsigned i = 0; i < count; ++i) {
          // A MAC takes 6 bytes in the section and byte 5 is its last; the other five are equal in
          // all entries, so this write alone creates the repeats.
          bytes[layout.macSectionOffset + 6 * i + 5] = orders[i];
        }
        auto tile = Loaded(putFile(bytes), false);
        LogCapture quiet;
        for (unsigned start = 0; start < count; ++start) {
          for (unsigned char order : orders) {
            SCOPED_TRACE(testing::Message()
                         << count << " entries, " << first << " to " << last
                         << " equal, start " << start << ", byte 5 "
                         << static_cast<int>(order));
            const std::optional<unsigned> expected =
                ThreeWayMatch(orders, start, order);
            bool found = !expected.has_value();
            unsigned index = 99;
            Point2DER position;
            ASSERT_EQ(tile->lookup(found, ToMacAddress(SearchMac(order)),
                                   position, &index, start),
                      0);
            ASSERT_EQ(found, expected.has_value());
            if (!expected) continue;
            EXPECT_EQ(index, *expected);
            unsigned north = 0;
            unsigned east = 0;
            float mar = 0.0f;
            float hepe = 0.0f;
            unsigned reliability = 0;
            ASSERT_EQ(
                tile->LoadNedApInfo(index, north, east, mar, hepe, reliability),
                0);
            // An entry's north code is its own index before the change, so the decoded offset
            // tells which record was read: entry 3 gives 3 distance units.
            EXPECT_EQ(north, *expected * tile->distance_unit_in_meters);
          }
        }
      }
    }
  }
}

// Both lookups must refuse with the same code, 2 before loading and 3 for a tile without APs.
// `found` is true before each call, so the lookup itself must clear it, and the position must stay
// untouched.
TEST_F(ApLookupTest, NotLoadedOrEmptyIndex) {
  StoredTileWriter empty;
  std::string emptyPath = putTile(empty, nullptr, "empty");
  struct Case {
    const char* name;
    bool load;
    int result;
  };
  for (const Case& c :
       {Case{"not loaded", false, 2}, Case{"loaded without APs", true, 3}}) {
    SCOPED_TRACE(c.name);
    auto tile = c.load ? Loaded(emptyPath) : Named(emptyPath);
    const MacAddress mac = ToMacAddress(SearchMac(0x10));
    LogCapture log;
    bool found = true;
    EXPECT_EQ(tile->lookup(found, mac), c.result);
    EXPECT_FALSE(found);
    found = true;
    Point2DER position = Sentinel();
    EXPECT_EQ(tile->lookup(found, mac, position, nullptr, 0), c.result);
    EXPECT_FALSE(found);
    ExpectSentinel(position);
    const std::string code = std::to_string(c.result);
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{
                               Error("TileFile", "lookup2 failure " + code),
                               Error("TileFile", "lookup failure " + code)}));
  }
}

// A tile at 45.0 north, 7.0 east with codes of 2 bytes and 5 m, holding
// `mac` 1000 m north and 2000 m east of the origin.
StoredTileWriter OriginTileWriter(const Mac& mac) {
  StoredTileWriter writer;
  writer.header().latitude_deg = 45.0;
  writer.header().longitude_deg = 7.0;
  writer.header().num_bytes_for_distance = 2;
  writer.header().distance_unit_in_meters = 5;
  // Code 200 times 5 m is 1000 m and code 400 times 5 m is 2000 m; 400 needs the 2-byte distances,
  // as one byte ends at 255.
  writer.addApAtCodes(mac, 200, 400, 10, 0x34);
  return writer;
}

TEST_F(ApLookupTest, PositionAroundTheOrigin) {
  const Mac mac = MakeMac(0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F);
  StoredTileWriter writer = OriginTileWriter(mac);
  // Byte 5 of 0x01 sorts ahead of the 0x0F in `mac`, so this AP becomes entry 0 and `mac`, though
  // added first, entry 1.
  writer.addApAtCodes(SearchMac(0x01), 0, 7, 3, 0x00);
  auto tile = Loaded(putTile(writer));

  LogCapture log;
  bool found = false;
  unsigned index = 99;
  Point2DER position;
  ASSERT_EQ(tile->lookup(found, ToMacAddress(mac), position, &index, 0), 0);
  EXPECT_TRUE(found);
  EXPECT_EQ(index, 1u);
  // 1000 / 111132.7 is 0.0089983 degrees north. A degree of longitude is shorter by cos(45), so
  // 2000 / (0.7071068 * 111132.7) is 0.0254509 degrees east. The tolerance is half of the last
  // digit given.
  EXPECT_NEAR(position.lat * kRadianToDegree, 45.0089983, 5e-8);
  EXPECT_NEAR(position.lon * kRadianToDegree, 7.0254509, 5e-8);
  const HepeRel hepeRel = HepeRelOf(0x34);
  EXPECT_EQ(position.error, hepeRel.hepe);
  EXPECT_EQ(position.mar, MarOf(10));
  EXPECT_EQ(position.reliability, 4u);
  EXPECT_TRUE(log.contains(Info(
      "TileFile", "lookup: found 0A0B0C0D0E0F at (45.0089983, 7.0254509) " +
                      Format("with error %.7f m mar %.7f Reliability %u",
                             hepeRel.hepe, MarOf(10), 4))));

  // North code 0: on the origin's latitude.
  ASSERT_EQ(
      tile->lookup(found, ToMacAddress(SearchMac(0x01)), position, &index, 0),
      0);
  EXPECT_EQ(index, 0u);
  // A zero offset adds nothing, so the latitude must equal the converted origin exactly.
  EXPECT_EQ(position.lat, 45.0 * kDegreeToRadian);
  EXPECT_GT(position.lon, 7.0 * kDegreeToRadian);
}

// The longitude scale follows the header copy's latitude, also when the
// host changes it between lookups.
TEST_F(ApLookupTest, LongitudeScaleFollowsTheOriginLatitude) {
  const Mac mac = MakeMac(0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F);
  StoredTileWriter writer = OriginTileWriter(mac);
  auto tile = Loaded(putTile(writer));
  // The lookup's formula, with the shorter degree-to-radian value inside
  // the cosine.
  auto expected_longitude = [](double origin_latitude) {
    // At 60 degrees the cosine is 0.5, so 2000 m are 2000 / 55566.35, about 0.035993 degrees. The
    // order of the operations counts too, because the result is compared exactly.
    return (2000.0 / (std::cos(origin_latitude * 0.0174532925) * 111132.7) +
            7.0) *
           kDegreeToRadian;
  };
  LogCapture quiet;
  // 45 comes back at the end, so a scale left over from another latitude would be noticed.
  for (double latitude : {45.0, 60.0, 0.0, -30.0, 45.0}) {
    SCOPED_TRACE(latitude);
    tile->latitude_deg = latitude;
    bool found = false;
    Point2DER position;
    ASSERT_EQ(tile->lookup(found, ToMacAddress(mac), position, nullptr, 0), 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(position.lon, expected_longitude(latitude));
  }
}

TEST_F(ApLookupTest, PositionsRoundTripThroughTheWriter) {
  StoredTileWriter writer;
  writer.header().latitude_deg = -34.5;
  writer.header().longitude_deg = 150.25;
  writer.header().num_bytes_for_distance = 3;
  writer.header().distance_unit_in_meters = 1;
  struct Point {
    double lat;
    double lon;
  };
  // No point lies south or west of the origin, because distances are unsigned codes.
  const Point points[] = {{-34.5, 150.25},
                          {-34.49, 150.26},
                          {-34.4, 150.3},
                          {-34.5, 150.3},
                          {-34.45, 150.25}};
  for (unsigned i = 0; i < 5; ++i) {
    writer.addApAtPosition(
        SearchMac(static_cast<unsigned char>(0x10 * (i + 1))), points[i].lat,
        points[i].lon, 1);
  }
  auto tile = Loaded(putTile(writer));
  // Codes are whole metres: half a metre either way at most.
  const double latTolerance = 0.5 / 111132.7;
  // A degree of longitude is shorter here, so the same half metre is more degrees: about 5.5e-6
  // against 4.5e-6 for latitude.
  const double lonTolerance =
      0.5 / (111132.7 * std::cos(-34.5 * kDegreeToRadian));
  for (unsigned i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    bool found = false;
    Point2DER position;
    ASSERT_EQ(
        tile->lookup(
            found,
            ToMacAddress(SearchMac(static_cast<unsigned char>(0x10 * (i + 1)))),
            position, nullptr, 0),
        0);
    ASSERT_TRUE(found);
    EXPECT_NEAR(position.lat * kRadianToDegree, points[i].lat, latTolerance);
    EXPECT_NEAR(position.lon * kRadianToDegree, points[i].lon, lonTolerance);
  }
}

// The writer stores code 0x85 as given and the reader refuses it: LoadNedApInfo returns 12, lookup
// returns 10 and clears `found`, although the MAC is in the index.
TEST_F(ApLookupTest, ApErrorCodeWithBit7FailsThatRecordOnly) {
  StoredTileWriter writer = SmallTileWriter();
  const Mac bad = MakeMac(0x00, 0x11, 0x22, 0x33, 0x44, 0x00);  // sorts first
  writer.addApAtCodes(bad, 3, 4, 0x85, 0x11);
  auto tile = Loaded(putTile(writer));

  LogCapture log;
  bool found = true;
  unsigned index = 99;
  Point2DER position = Sentinel();
  EXPECT_EQ(tile->lookup(found, ToMacAddress(bad), position, &index, 0), 10);
  EXPECT_FALSE(found);
  EXPECT_EQ(index, 0u);  // set before the record was read
  ExpectSentinel(position);
  EXPECT_EQ(log.atLevel(ostrel::kLogError),
            (std::vector<LogLine>{Error("TileFile", "LoadNedApInfo failed 12"),
                                  Error("TileFile", "lookup failure 10")}));

  // The offsets are stored before the error code is checked.
  unsigned north = 0, east = 0, reliability = 0;
  float mar = 0, hepe = 0;
  EXPECT_EQ(tile->LoadNedApInfo(0, north, east, mar, hepe, reliability), 12);
  EXPECT_EQ(north, 15u);
  EXPECT_EQ(east, 20u);

  // The other records of the tile stay usable.
  EXPECT_EQ(
      tile->lookup(found,
                   ToMacAddress(MakeMac(0x00, 0x11, 0x22, 0x33, 0x44, 0x01)),
                   position, &index, 0),
      0);
  EXPECT_TRUE(found);
  EXPECT_EQ(index, 1u);
}

// Two APs; the second record's first byte is non-zero, so a reader that
// took it as the first record's HEPE/reliability code would report HEPE.
TEST_F(ApLookupTest, HepeRelCodeOnlyWhenTheRecordHoldsIt) {
  // A record holds two distances of nb bytes, one byte of AP error code and then the
  // HEPE/reliability code, so it needs 2 * nb + 2 bytes to include the last: with nb 2, 5 bytes
  // are too few and 6 are enough.
  struct Case {
    int nb;
    uint16_t recordSize;
    bool hasHepeRel;
  };
  const Case cases[] = {
      {1, 3, false}, {1, 4, true},  {1, 8, true},  {2, 5, false},
      {2, 6, true},  {3, 7, false}, {4, 9, false}, {4, 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("nb " + std::to_string(c.nb) + ", record " +
                 std::to_string(c.recordSize));
    StoredTileWriter writer;
    writer.header().num_bytes_for_distance = static_cast<uint8_t>(c.nb);
    writer.header().size_per_AP_record = c.recordSize;
    // Puts 0x5F into the top byte of an nb-byte distance, which is stored first: nb 2 gives
    // 0x5F00.
    const uint32_t highByte = 0x5Fu << (8 * (c.nb - 1));
    std::optional<uint8_t> code;
    if (c.hasHepeRel) code = 0x37;
    writer.addApAtCodes(SearchMac(0x10), 1, 2, 3, code);
    writer.addApAtCodes(SearchMac(0x20), highByte, highByte, 4, code);
    auto tile = Loaded(putTile(writer));

    LogCapture log;
    unsigned north = 0, east = 0, reliability = 77;
    float mar = 0, hepe = -1;
    ASSERT_EQ(tile->LoadNedApInfo(0, north, east, mar, hepe, reliability), 0);
    EXPECT_EQ(north, 5u);
    EXPECT_EQ(east, 10u);
    EXPECT_EQ(mar, MarOf(3));
    const HepeRel expected = c.hasHepeRel ? HepeRelOf(0x37) : HepeRel{0, 0};
    EXPECT_EQ(hepe, expected.hepe);
    EXPECT_EQ(reliability, expected.reliability);

    std::vector<LogLine> lines = {
        Debug("TileFile",
              "LoadedApInfo APRecordSize: " + std::to_string(c.recordSize))};
    if (c.hasHepeRel) {
      char text[128];
      std::snprintf(text, sizeof(text),
                    "LoadNedApInfo decoded hepe %2f Rel %02x",
                    static_cast<double>(expected.hepe), expected.reliability);
      lines.push_back(Debug("TileFile", text));
    }
    // The whole log is compared: a record size without room for the code brings only the size
    // line, not the "no hepeRel encoded" line of a file that ends early.
    EXPECT_EQ(log.lines(), lines);
  }
}

// nb 2, records of 6 bytes; the last record cut after `kept` bytes fails
// with the code of its first missing byte.
TEST_F(ApLookupTest, RecordCutShortFailsAtItsFirstMissingByte) {
  struct Case {
    size_t kept;
    int result;
  };
  // Bytes 0 and 1 hold north, 2 and 3 east, 4 the AP error code, 5 the HEPE/reliability code. With
  // 3 bytes kept, east lacks its second byte, hence 102; with 4 the error code is missing, hence
  // 10; with 5 the record still decodes.
  const Case cases[] = {{0, 101}, {1, 101}, {2, 102}, {3, 102},
                        {4, 10},  {5, 0},   {6, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("kept " + std::to_string(c.kept));
    StoredTileWriter writer;
    writer.header().num_bytes_for_distance = 2;
    writer.addApAtCodes(SearchMac(0x10), 1, 2, 3, 0x21);
    writer.addApAtCodes(SearchMac(0x20), 0x0102, 0x0304, 5, 0x42);
    StoredTileLayout layout;
    Bytes bytes = WriteOrFail(writer, &layout);
    ASSERT_EQ(layout.recordSize, 6u);
    ASSERT_EQ(layout.apSectionOffset + 12, bytes.size());
    bytes.resize(layout.apSectionOffset + 6 + c.kept);
    auto tile = Loaded(putFile(bytes), false);

    LogCapture log;
    unsigned north = 9, east = 9, reliability = 9;
    float mar = 9, hepe = 9;
    EXPECT_EQ(tile->LoadNedApInfo(1, north, east, mar, hepe, reliability),
              c.result);
    if (c.result != 0) {
      EXPECT_EQ(log.lines(), (std::vector<LogLine>{Error(
                                 "TileFile", "LoadNedApInfo failed " +
                                                 std::to_string(c.result))}));
      // Unlike an error code with bit 7 set, a short record leaves no offsets behind: with 2 bytes
      // kept north is complete, yet 0 is reported.
      EXPECT_EQ(north, 0u);
      EXPECT_EQ(east, 0u);
      EXPECT_EQ(mar, 0.0f);
      continue;
    }
    // 0x0102 is 258, so 1290 m, and 0x0304 is 772, so 3860 m. Unequal bytes in each distance would
    // expose a reader that swaps them.
    EXPECT_EQ(north, 0x0102u * 5);
    EXPECT_EQ(east, 0x0304u * 5);
    EXPECT_EQ(mar, MarOf(5));
    if (c.kept == 5) {
      // A record cut after its AP error code still decodes, without HEPE.
      EXPECT_EQ(hepe, 0.0f);
      EXPECT_EQ(reliability, 0u);
      EXPECT_TRUE(
          log.contains(Debug("TileFile", "LoadNedApInfo no hepeRel encoded")));
    } else {
      EXPECT_EQ(hepe, HepeRelOf(0x42).hepe);
      EXPECT_EQ(reliability, 2u);
    }
  }
}

TEST_F(ApLookupTest, LastRecordWithoutHepeRelStillFound) {
  StoredTileWriter writer = SmallTileWriter();
  StoredTileLayout layout;
  Bytes bytes = WriteOrFail(writer, &layout);
  // Four bytes mean 1-byte distances, the AP error code and the HEPE/reliability code, so the
  // file's last byte is the one to drop.
  ASSERT_EQ(layout.recordSize, 4u);
  bytes.pop_back();  // the last record's HEPE/reliability code
  // This load checks the digest, which no longer fits the shortened file until it is computed
  // again.
  ASSERT_EQ(telvar::writer::ResealDigest(&bytes), "");
  auto tile = Loaded(putFile(bytes));
  bool found = false;
  Point2DER position = Sentinel();
  ASSERT_EQ(tile->lookup(found, ToMacAddress(layout.aps[2].mac), position,
                         nullptr, 0),
            0);
  EXPECT_TRUE(found);
  EXPECT_EQ(position.error, 0.0f);
  EXPECT_EQ(position.reliability, 0u);
  EXPECT_EQ(position.mar, MarOf(layout.aps[2].errorCode));
}

// offset_AP_section + index × size_per_AP_record beyond 2^32: the record
// lies past the end of the file, it does not wrap to the file's start.
TEST_F(ApLookupTest, RecordOffsetDoesNotWrap) {
  StoredTileWriter writer = SmallTileWriter();
  writer.header().size_per_AP_record = 16;
  writer.overrides().offset_AP_section = 0xFFFFFFF0;
  StoredTileLayout layout;
  auto tile = Loaded(putTile(writer, &layout));
  // 0xFFFFFFF0 + 16 is 0x100000000, so in 32 bits entry 1 would start at byte 0 and entry 2 at
  // byte 16 of the file. Entry 0 stays below 2^32 and lies past the end without wrapping.
  for (unsigned index : {0u, 1u, 2u}) {
    SCOPED_TRACE(index);
    LogCapture log;
    unsigned north = 9, east = 9, reliability = 9;
    float mar = 9, hepe = 9;
    EXPECT_EQ(tile->LoadNedApInfo(index, north, east, mar, hepe, reliability),
              101);
    EXPECT_TRUE(log.contains(Error("TileFile", "LoadNedApInfo failed 101")));
  }
  bool found = true;
  Point2DER position = Sentinel();
  EXPECT_EQ(tile->lookup(found, ToMacAddress(layout.aps[1].mac), position,
                         nullptr, 0),
            10);
  EXPECT_FALSE(found);
  ExpectSentinel(position);
}

TEST_F(ApLookupTest, LoadNedApInfoStateFailures) {
  // The blocks below share these variables, so the 9s prove that outputs are cleared only in the
  // first block, which is where that is checked.
  unsigned north = 9, east = 9, reliability = 9;
  float mar = 9, hepe = 9;
  std::string path = putTile(SmallTileWriter());
  {
    auto tile = Named(path);
    LogCapture log;
    EXPECT_EQ(tile->LoadNedApInfo(0, north, east, mar, hepe, reliability), 2);
    EXPECT_EQ(
        log.lines(),
        (std::vector<LogLine>{Error("TileFile", "LoadNedApInfo failed 2")}));
    EXPECT_EQ(north, 0u);
    EXPECT_EQ(east, 0u);
    EXPECT_EQ(mar, 0.0f);
  }
  {
    auto tile = Loaded(path);
    // The tile loads with a usable size and the field changes afterwards, so LoadNedApInfo has to
    // check it itself instead of relying on the load.
    tile->num_bytes_for_distance = 5;
    EXPECT_EQ(tile->LoadNedApInfo(0, north, east, mar, hepe, reliability), 5);
  }
  {
    // The stream is reopened on demand; a file gone by then cannot be.
    auto tile = Loaded(path);
    // The close must come before the unlink: on a POSIX system an open stream could still read the
    // removed file, and no reopening would be tried.
    ASSERT_EQ(tile->closeFileHandle(), 0);
    ASSERT_EQ(unlink(path.c_str()), 0);
    LogCapture log;
    EXPECT_EQ(tile->LoadNedApInfo(0, north, east, mar, hepe, reliability), 3);
    EXPECT_EQ(log.lines(),
              (std::vector<LogLine>{
                  Error("TileFile", "openFileIfNecessary failure 3\n"),
                  Error("TileFile", "LoadNedApInfo failed 3")}));
  }
}

}  // namespace
}  // namespace telvar_test
