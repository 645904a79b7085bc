/*
 * Tests the value types that positioning works with: hardware addresses and their order, error
 * codes that become metres, distances and boundary checks on a sphere, default settings and the
 * address in a scan record. The converters return 0 on success and 1 for refused input, and hand
 * their results out through pointers. Mac builds the addresses for the ordering and scan tests,
 * and CurveMeter gives the reference value for the two tests that run through the whole code
 * range. Points take latitude and longitude in radians, so degrees are multiplied by kRad first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <telvar/host/controller.h>
#include <telvar/host/mac_address.h>
#include <telvar/host/point2d.h>
#include <telvar/host/scan.h>

namespace {

using telvar::MacAddress;
using telvar::Point2D;
using telvar::Point2DE;
using telvar::Point2DER;

constexpr double kRad = 0.017453292519943295;

// The list must hold six bytes, since setMac gets a bare pointer and no length. A refused address
// marks the calling test as failed but does not stop it.
MacAddress Mac(std::initializer_list<unsigned char> bytes) {
  std::vector<unsigned char> b(bytes);
  MacAddress mac;
  EXPECT_EQ(mac.setMac(b.data()), 0);
  return mac;
}

TEST(MacAddress, SetMacRefusesNonAddresses) {
  const unsigned char zero[6] = {0, 0, 0, 0, 0, 0};
  const unsigned char ones[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  const unsigned char almost[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xfe};
  MacAddress mac;
  EXPECT_EQ(mac.setMac(nullptr), 1);
  EXPECT_EQ(mac.setMac(zero), 1);
  EXPECT_EQ(mac.setMac(ones), 1);
  // The three refusals above must leave the address unset. The next one differs from the refused
  // all-ones value in a single bit and is accepted.
  EXPECT_FALSE(mac.isSet());
  EXPECT_EQ(mac.setMac(almost), 0);
  EXPECT_EQ(mac[5], 0xfe);
  EXPECT_EQ(sizeof(MacAddress), 8u);
}

TEST(MacAddress, ReverseCompareToWeighsByteFiveMost) {
  MacAddress a = Mac({0xff, 0, 0, 0, 0, 0x01});
  MacAddress b = Mac({0x00, 0, 0, 0, 0, 0x02});
  MacAddress c = Mac({0x01, 0, 0, 0, 0, 0x02});
  // Byte 5 decides, 1 against 2, although byte 0 of the first address is 0xff and that of the
  // second 0.
  EXPECT_LT(MacAddress::reverseCompareTo(&a, &b), 0);
  EXPECT_GT(MacAddress::reverseCompareTo(&b, &a), 0);
  EXPECT_LT(MacAddress::reverseCompareTo(&b, &c), 0);  // byte 0 breaks ties
  EXPECT_EQ(MacAddress::reverseCompareTo(&c, &c), 0);
  MacAddress high = Mac({0, 0, 0, 0, 0, 0x80});  // bytes compare unsigned
  EXPECT_GT(MacAddress::reverseCompareTo(&high, &b), 0);
}

TEST(Point2DE, ErrorCodeCurve) {
  // Code k stands for 10 * (1.1^k - 1) metres, so code 10 gives 10 * (2.5937424 - 1) = 15.937424.
  // Codes run from 0 to 127.
  struct Case {
    int code;
    int result;
    float meter;
  } cases[] = {
      {0, 0, 0.0f},        {1, 0, 1.0f},
      {10, 0, 15.937424f}, {127, 0, 10.0f * (std::pow(1.1f, 127.0f) - 1.0f)},
      {128, 1, -1.0f},     {-1, 1, -1.0f}};
  for (const Case& c : cases) {
    // The start value shows whether the output was written: for the refused codes 128 and -1 it
    // must still be -1.
    float meter = -1.0f;
    EXPECT_EQ(Point2DE::convErrorFromCodeToMeter(&meter, c.code), c.result)
        << c.code;
    EXPECT_NEAR(meter, c.meter, 1e-3 * std::fabs(c.meter) + 1e-4) << c.code;
  }
  // The curve's top code is about 1806.6 km.
  float top = 0;
  ASSERT_EQ(Point2DE::convErrorFromCodeToMeter(&top, 127), 0);
  EXPECT_NEAR(top, 1806627.5f, 1.0f);
  EXPECT_EQ(Point2DE::convErrorFromCodeToMeter(nullptr, 3), 1);
}

// The curve in double, rounded to float: what every code must convert to,
// to the last bit.
float CurveMeter(double k) {
  // The curve is worked out in double and rounded once at the end, because the callers compare for
  // exact equality.
  return static_cast<float>(10.0 * (std::pow(1.1, k) - 1.0));
}

TEST(Point2DE, EveryErrorCodeIsTheCurveToTheLastBit) {
  for (int code = 0; code <= 127; ++code) {
    float meter = -1.0f;
    ASSERT_EQ(Point2DE::convErrorFromCodeToMeter(&meter, code), 0) << code;
    EXPECT_EQ(meter, CurveMeter(code)) << code;
  }
}

TEST(Point2DER, EveryHepeCodeIsTheCurveToTheLastBit) {
  for (int code = 0; code <= 255; ++code) {
    float hepe = -1.0f;
    unsigned rel = 99;
    ASSERT_EQ(Point2DER::convHepeRelFromCodeToMeterInt(
                  &hepe, &rel, static_cast<unsigned char>(code)),
              0)
        << code;
    // The upper four bits count steps of five on the curve and the lower four are the reliability.
    // 0x27 gives k = 10, thus about 15.94 m, and reliability 7.
    EXPECT_EQ(hepe, CurveMeter(5.0 * (code >> 4))) << code;
    EXPECT_EQ(rel, static_cast<unsigned>(code & 0x0F)) << code;
  }
}

TEST(Point2DER, HepeReliabilityCode) {
  float hepe = -1;
  unsigned rel = 99;
  EXPECT_EQ(Point2DER::convHepeRelFromCodeToMeterInt(&hepe, &rel, 0x27), 0);
  EXPECT_NEAR(hepe, 10.0 * (std::pow(1.1, 10) - 1.0), 1e-4);
  EXPECT_EQ(rel, 7u);
  EXPECT_EQ(Point2DER::convHepeRelFromCodeToMeterInt(&hepe, &rel, 0x0f), 0);
  EXPECT_EQ(hepe, 0.0f);
  EXPECT_EQ(rel, 15u);
  // Both outputs are required, so a null for either one is refused.
  EXPECT_EQ(Point2DER::convHepeRelFromCodeToMeterInt(nullptr, &rel, 1), 1);
  EXPECT_EQ(Point2DER::convHepeRelFromCodeToMeterInt(&hepe, nullptr, 1), 1);
}

TEST(Point2D, GreatCircleDistance) {
  Point2D a(0.0, 0.0);
  Point2D b(0.0, 1.0 * kRad);
  // One degree of longitude on the equator of a 6371008.8 m sphere.
  EXPECT_NEAR(a.getGreatCircleDistanceMeter(b), 6371008.8 * kRad, 1e-6);
  EXPECT_EQ(a.getGreatCircleDistanceMeter(a), 0.0);
  Point2D north(90 * kRad, 0), south(-90 * kRad, 0);
  EXPECT_NEAR(north.getGreatCircleDistanceMeter(south), M_PI * 6371008.8, 1e-3);
}

TEST(Point2D, IsInBoundaryGrowsRectangleByMargin) {
  Point2D sw(45.0 * kRad, 7.0 * kRad), ne(45.5 * kRad, 7.5 * kRad);
  const double margin = 500.0;
  // The margin in degrees of latitude, about 0.0045. Degrees of longitude shrink with the cosine
  // of the latitude, so at 45.2 degrees the same margin is about 0.0064 of them. The factors 0.99
  // and 1.01 put points one per cent inside and outside the edge.
  const double dlat = 500.0 / 111132.7;
  struct Case {
    double lat, lon;
    int inside;
  } cases[] = {
      {45.2, 7.2, 1},
      {45.0 - dlat * 0.99, 7.2, 1},
      {45.0 - dlat * 1.01, 7.2, 0},
      {45.5 + dlat * 0.99, 7.2, 1},
      {45.2, 7.5 + dlat / std::cos(45.2 * kRad) * 0.99, 1},
      {45.2, 7.5 + dlat / std::cos(45.2 * kRad) * 1.01, 0},
      {NAN, 7.2, 0},
  };
  for (const Case& c : cases) {
    Point2D p(c.lat * kRad, c.lon * kRad);
    EXPECT_EQ(p.is_in_boundary(margin, sw, ne), c.inside)
        << c.lat << "," << c.lon;
  }
}

TEST(Controller, Defaults) {
  telvar::Controller defaults;
  EXPECT_EQ(defaults.usageBucketSizeSec, 86400);
  EXPECT_EQ(defaults.usageRecordMaxAgeSec, 2592000);
  EXPECT_EQ(defaults.tileAdjacencyMargin, 500.0);
  EXPECT_EQ(defaults.hitDistanceThresholdM, 250);
  EXPECT_FALSE(defaults.usageDebugLog);
  // The shared instance must exist without any setup here. The test stops if it is null, since the
  // next line reads through it.
  ASSERT_NE(telvar::pController, nullptr);
  EXPECT_EQ(telvar::pController->usageBucketSizeSec, 86400);
}

TEST(ScanRecord, GetMac) {
  telvar::ScanRecord empty;
  MacAddress out;
  // A record built without an address reports 1.
  EXPECT_EQ(empty.getMac(&out), 1);
  telvar::ScanRecord scan(Mac({1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(scan.getMac(nullptr), 1);
  EXPECT_EQ(scan.getMac(&out), 0);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[5], 6);
}

}  // namespace
