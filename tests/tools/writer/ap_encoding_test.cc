#include "tools/writer/ap_encoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <telvar/host/point2d.h>

#include "tests/support/temp_dir.h"
#include "tests/tools/cli/cli_tile_check.h"
#include "tools/positioning/tile_loader.h"
#include "tools/writer/stored_tile_writer.h"

namespace {

using telvar::writer::ApErrorCode;
using telvar::writer::EncodeOffsets;
using telvar::writer::HepeReliabilityCode;
using telvar::writer::Mac;
using telvar::writer::MaxDistanceCode;
using telvar::writer::SmallestDistanceUnit;
using telvar::writer::TileContains;
using telvar::writer::TileFrame;

constexpr double kMeterPerDegreeLatitude = 111132.7;
constexpr double kDegreeToRadianForCosine = 0.0174532925;

float ErrorMeters(int code) {
  float meters = -1.0f;
  telvar::Point2DE::convErrorFromCodeToMeter(&meters, code);
  return meters;
}

float HepeMeters(int step) {
  float meters = -1.0f;
  unsigned reliability = 0;
  telvar::Point2DER::convHepeRelFromCodeToMeterInt(
      &meters, &reliability, static_cast<unsigned char>(step << 4));
  return meters;
}

TileFrame Frame(double lat, double lon, double step_lat, double step_lon,
                int nb) {
  TileFrame frame;
  frame.latitude_deg = lat;
  frame.longitude_deg = lon;
  frame.step_in_latitude_deg = step_lat;
  frame.step_in_longitude_deg = step_lon;
  frame.num_bytes_for_distance = nb;
  frame.distance_unit_in_meters = SmallestDistanceUnit(frame);
  return frame;
}

struct InputAp {
  Mac mac;
  double lat;
  double lon;
  double mar;
  double hepe;
  uint8_t reliability;
};

// Positions spread over the tile, its origin, and the far corner just
// inside.
std::vector<InputAp> ApsOver(const TileFrame& frame, int count) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<InputAp> aps;
  for (int i = 0; i < count; ++i) {
    double fLat = unit(random);
    double fLon = unit(random);
    if (i == 0) fLat = fLon = 0.0;
    if (i == 1) fLat = fLon = 1.0 - 1e-12;
    InputAp ap;
    ap.mac = Mac{0x00,
                 0x1A,
                 0x2B,
                 static_cast<unsigned char>(i >> 8),
                 static_cast<unsigned char>(i),
                 0x01};
    ap.lat = frame.latitude_deg + fLat * frame.step_in_latitude_deg;
    ap.lon = frame.longitude_deg + fLon * frame.step_in_longitude_deg;
    ap.mar = unit(random) * 2000.0;
    ap.hepe = unit(random) * 15000.0;
    ap.reliability = static_cast<uint8_t>(i % 16);
    aps.push_back(ap);
  }
  return aps;
}

// Encoded with the units under test, written with the tile writer, loaded
// and looked up with the library: every AP comes back within half a unit,
// with the metres of the smallest code covering its MAR and HEPE.
TEST(ApEncoding, LookupGivesEveryApBackWithinHalfAUnit) {
  const TileFrame frames[] = {
      Frame(45.04, 7.64, 0.01, 0.01, 2),    // a town, unit 1 m
      Frame(-33.95, 18.40, 0.5, 0.5, 2),    // south and wide: unit > 1 m
      Frame(0.0, -0.25, 0.25, 0.25, 1),     // one-byte codes, big unit
      Frame(69.6, 18.9, 1.0, 2.0, 3),       // far north, three bytes
      Frame(-89.0, 179.0, 0.5, 0.9999, 4),  // near the pole, four bytes
  };
  telvar_test::TempDir dir;
  for (const TileFrame& frame : frames) {
    SCOPED_TRACE(testing::Message() << "origin " << frame.latitude_deg << ","
                                    << frame.longitude_deg << " nb "
                                    << frame.num_bytes_for_distance);
    ASSERT_GT(frame.distance_unit_in_meters, 0);
    const std::vector<InputAp> aps = ApsOver(frame, 300);
    telvar::writer::StoredTileWriter writer;
    writer.header().latitude_deg = frame.latitude_deg;
    writer.header().longitude_deg = frame.longitude_deg;
    writer.header().step_in_latitude_deg = frame.step_in_latitude_deg;
    writer.header().step_in_longitude_deg = frame.step_in_longitude_deg;
    writer.header().num_bytes_for_distance =
        static_cast<uint8_t>(frame.num_bytes_for_distance);
    writer.header().distance_unit_in_meters =
        static_cast<uint8_t>(frame.distance_unit_in_meters);
    for (const InputAp& ap : aps) {
      uint32_t north = 0;
      uint32_t east = 0;
      ASSERT_TRUE(EncodeOffsets(frame, ap.lat, ap.lon, &north, &east));
      writer.addApAtCodes(ap.mac, north, east, ApErrorCode(ap.mar),
                          HepeReliabilityCode(ap.hepe, ap.reliability));
    }
    std::vector<unsigned char> bytes;
    ASSERT_EQ(writer.write(&bytes), "");
    const std::string path = dir.file("tile");
    ASSERT_TRUE(telvar_test::WriteFileBytes(path, bytes));
    telvar::positioning::LoadedTile loaded =
        telvar::positioning::LoadTile(path);
    ASSERT_EQ(loaded.result, 0);

    const double halfUnit = frame.distance_unit_in_meters / 2.0 + 1e-6;
    for (const InputAp& ap : aps) {
      auto got = telvar_test::LookUp(*loaded.tile, ap.mac);
      ASSERT_TRUE(got.has_value()) << telvar::writer::MacText(ap.mac);
      EXPECT_LE(std::fabs(telvar_test::NorthMeters(ap.lat, got->lat_deg)),
                halfUnit);
      EXPECT_LE(std::fabs(telvar_test::EastMeters(frame.latitude_deg, ap.lon,
                                                  got->lon_deg)),
                halfUnit);
      const int marCode = ApErrorCode(ap.mar);
      EXPECT_EQ(got->mar_m, ErrorMeters(marCode));
      if (marCode < telvar::writer::kMaxApErrorCode) {
        EXPECT_GE(got->mar_m, static_cast<float>(ap.mar));
      }
      if (marCode > 0) {
        EXPECT_LT(ErrorMeters(marCode - 1), static_cast<float>(ap.mar));
      }
      EXPECT_GE(got->hepe_m,
                std::min(static_cast<float>(ap.hepe),
                         HepeMeters(telvar::writer::kMaxHepeStep)));
      EXPECT_EQ(got->reliability, ap.reliability);
    }
  }
}

TEST(ApEncoding, OriginAndFarthestCodeThatFits) {
  TileFrame frame = Frame(45.0, 7.0, 0.5, 0.5, 2);
  frame.distance_unit_in_meters = 1;
  uint32_t north = 99;
  uint32_t east = 99;
  ASSERT_TRUE(EncodeOffsets(frame, 45.0, 7.0, &north, &east));
  EXPECT_EQ(north, 0u);
  EXPECT_EQ(east, 0u);

  const double eastScale =
      std::cos(45.0 * kDegreeToRadianForCosine) * kMeterPerDegreeLatitude;
  const double maxCode = MaxDistanceCode(2);
  // The largest code: 65535 units, and a hair under half a unit more.
  ASSERT_TRUE(EncodeOffsets(frame,
                            45.0 + (maxCode + 0.49) / kMeterPerDegreeLatitude,
                            7.0 + (maxCode + 0.49) / eastScale, &north, &east));
  EXPECT_EQ(north, 65535u);
  EXPECT_EQ(east, 65535u);
  // Rounding up to 65536 no longer fits two bytes.
  north = east = 7;
  EXPECT_FALSE(EncodeOffsets(frame,
                             45.0 + (maxCode + 0.51) / kMeterPerDegreeLatitude,
                             7.0, &north, &east));
  EXPECT_FALSE(EncodeOffsets(frame, 45.0, 7.0 + (maxCode + 0.51) / eastScale,
                             &north, &east));
  EXPECT_EQ(north, 7u);
  EXPECT_EQ(east, 7u);
  // South or west of the origin, even by a hair.
  EXPECT_FALSE(
      EncodeOffsets(frame, std::nextafter(45.0, 0.0), 7.0, &north, &east));
  EXPECT_FALSE(
      EncodeOffsets(frame, 45.0, std::nextafter(7.0, 0.0), &north, &east));
}

TEST(ApEncoding, TileHoldsItsSouthAndWestEdgesOnly) {
  const TileFrame frame = Frame(45.04, 7.64, 0.01, 0.02, 2);
  EXPECT_TRUE(TileContains(frame, 45.04, 7.64));
  // The far edges are the decimal sums, 45.05 and 7.66, whatever the double
  // sums round to (7.64 + 0.02 gives the double below 7.66).
  EXPECT_TRUE(TileContains(frame, std::nextafter(45.05, 0.0), 7.65));
  EXPECT_FALSE(TileContains(frame, 45.05, 7.65));
  EXPECT_TRUE(TileContains(frame, 45.045, std::nextafter(7.66, 0.0)));
  EXPECT_FALSE(TileContains(frame, 45.045, 7.66));
  EXPECT_FALSE(TileContains(frame, std::nextafter(45.04, 0.0), 7.65));
  EXPECT_FALSE(TileContains(frame, 45.045, std::nextafter(7.64, 0.0)));
}

TEST(ApEncoding, DistanceUnitIsTheSmallestThatSpansTheTile) {
  // 0.5 degrees north are 55566 m: one-metre units fit two bytes.
  EXPECT_EQ(SmallestDistanceUnit(Frame(45.0, 7.0, 0.5, 0.5, 2)), 1);
  // 1 degree north is 111133 m: 2 m units (55566 codes).
  EXPECT_EQ(SmallestDistanceUnit(Frame(45.0, 7.0, 1.0, 0.5, 2)), 2);
  // East governs: 2 degrees at the equator, 222265 m, 4 m units.
  EXPECT_EQ(SmallestDistanceUnit(Frame(0.0, 7.0, 0.1, 2.0, 2)), 4);
  // Whatever the unit, one byte does not span a degree (436 m units).
  EXPECT_EQ(SmallestDistanceUnit(Frame(45.0, 7.0, 1.0, 1.0, 1)), 0);
  // Exactly 65535 m north with 1 m units still fits.
  EXPECT_EQ(SmallestDistanceUnit(
                Frame(45.0, 7.0, 65535.0 / kMeterPerDegreeLatitude, 0.1, 2)),
            1);
}

TEST(ApEncoding, ErrorCodesAtTheCurveEnds) {
  EXPECT_EQ(ApErrorCode(0.0), 0);
  // Each code's own metres give the code back; a hair more, the next one.
  for (int code = 0; code <= telvar::writer::kMaxApErrorCode; ++code) {
    const float meters = ErrorMeters(code);
    EXPECT_EQ(ApErrorCode(meters), code) << code;
    if (code < telvar::writer::kMaxApErrorCode) {
      EXPECT_EQ(ApErrorCode(std::nextafter(meters, 1e9f)), code + 1) << code;
    }
  }
  // Beyond the last code's metres: capped, and bit 7 stays clear.
  EXPECT_EQ(ApErrorCode(1e9), telvar::writer::kMaxApErrorCode);
}

TEST(ApEncoding, HepeReliabilityCodeAtTheCurveEnds) {
  EXPECT_EQ(HepeReliabilityCode(0.0, 0), 0x00);
  EXPECT_EQ(HepeReliabilityCode(0.0, 15), 0x0F);
  for (int step = 0; step <= telvar::writer::kMaxHepeStep; ++step) {
    EXPECT_EQ(HepeReliabilityCode(HepeMeters(step), 9), step << 4 | 9);
  }
  EXPECT_EQ(HepeReliabilityCode(HepeMeters(3) + 0.5, 2), 4 << 4 | 2);
  EXPECT_EQ(HepeReliabilityCode(1e9, 7), 0xF7);
}

}  // namespace
