/*
 * Writes a made-up drive as WiGLE CSV text, computing each row from the AP's number and the pass,
 * with no random state. Write loops over passes, legs, seconds and the APs of one second, in that
 * order, so the whole route is driven once before it is repeated. It works out time and position
 * once per second and hands them to WriteRow, which adds what depends on the AP.
 */
#include "bench/synthetic_drive_log.h"

#include <cstdio>
#include <ctime>
#include <memory>

namespace telvar_bench {
namespace {

constexpr uint64_t kApsPerSecond = 4;
constexpr uint64_t kSecondsPerLeg = 2000;
constexpr uint64_t kApsPerLeg = kApsPerSecond * kSecondsPerLeg;
constexpr double kSpeedMps = 10.0;
constexpr double kMetresPerDegreeLat = 111320.0;
constexpr double kLegSpacingDeg = 0.002;  // about 220 m between legs
constexpr double kStartLat = 45.0;
constexpr double kStartLon = 7.0;
// cos(45°): metres per degree of longitude at the legs' latitude.
constexpr double kCosLat = 0.70710678118654752;
constexpr int64_t kStart = 1714557600;  // 2024-05-01 10:00 UTC
constexpr int64_t kDayS = 86400;

constexpr char kPreHeader[] =
    "WigleWifi-1.4,appRelease=bench,model=drive,release=1,device=sim,"
    "display=sim,board=sim,brand=sim\n";
constexpr char kHeader[] =
    "MAC,SSID,AuthMode,FirstSeen,Channel,RSSI,CurrentLatitude,"
    "CurrentLongitude,AltitudeMeters,AccuracyMeters,Type\n";

// A bijection of the 40-bit numbers (odd multiplier, xor-shifts), so that
// neighbouring APs get unrelated MACs.
uint64_t Spread40(uint64_t n) {
  constexpr uint64_t kMask = (uint64_t{1} << 40) - 1;
  n &= kMask;
  // The product can exceed 64 bits, but the mask keeps just the low 40, which wrapping leaves
  // intact. Both multipliers must stay odd, or two APs could share a MAC.
  n = (n * 0x9E3779B97Full) & kMask;
  n ^= n >> 21;
  n = (n * 0xC2B2AE3Dull) & kMask;
  n ^= n >> 19;
  return n;
}

// Lets unique_ptr close the stream on each return path; it skips the call when fopen gave null.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Channel stays within 1 to 11, signal within -45 to -89 and altitude within 200 to 249. AP 10 on
// pass 1 gets channel 11 and signal -45 - (70 + 13) % 45 = -83. Names repeat after 997 APs, so the
// MAC alone tells APs apart.
void WriteRow(std::FILE* out, uint64_t ap, int pass, const char* when,
              double lat, double lon, int accuracy) {
  const uint64_t m = Spread40(ap);
  // Octet 0 fixed and globally administered; the AP's number in the rest.
  std::fprintf(out,
               "1C:%02X:%02X:%02X:%02X:%02X,net%llu,[WPA2-PSK-CCMP][ESS],%s,"
               "%d,%d,%.7f,%.7f,%d,%d,WIFI\n",
               static_cast<unsigned>(m >> 32 & 0xFF),
               static_cast<unsigned>(m >> 24 & 0xFF),
               static_cast<unsigned>(m >> 16 & 0xFF),
               static_cast<unsigned>(m >> 8 & 0xFF),
               static_cast<unsigned>(m & 0xFF),
               static_cast<unsigned long long>(ap % 997), when,
               static_cast<int>(1 + ap % 11),
               -45 - static_cast<int>((ap * 7 + pass * 13) % 45), lat, lon,
               200 + static_cast<int>(ap % 50), accuracy);
}

}  // namespace

uint64_t SyntheticDriveLog::Write(const std::string& path, uint64_t aps) {
  std::unique_ptr<std::FILE, FileCloser> out(std::fopen(path.c_str(), "wb"));
  if (out == nullptr) return 0;
  uint64_t rows = 0;
  // Rounds up, so a partly filled leg still counts: 8000 APs need one leg, 8001 need two.
  const uint64_t legs = (aps + kApsPerLeg - 1) / kApsPerLeg;
  for (int pass = 0; pass < kPasses; ++pass) {
    for (uint64_t leg = 0; leg < legs; ++leg) {
      std::fputs(kPreHeader, out.get());
      std::fputs(kHeader, out.get());
      const double lat = kStartLat + leg * kLegSpacingDeg;
      const uint64_t first = leg * kApsPerLeg;
      for (uint64_t s = 0; s < kSecondsPerLeg; ++s) {
        // Ends the last leg early. With 8002 APs, leg 1 starts at AP 8000, writes two rows in
        // second 0 and stops here at second 1, since 8004 is past the end.
        if (first + s * kApsPerSecond >= aps) break;
        const int64_t t = kStart + pass * kDayS +
                          static_cast<int64_t>(leg * kSecondsPerLeg + s);
        const time_t seconds = static_cast<time_t>(t);
        std::tm utc;
        gmtime_r(&seconds, &utc);
        char when[32];
        std::strftime(when, sizeof(when), "%Y-%m-%d %H:%M:%S", &utc);
        // Each pass drives a few metres beside the last.
        const double east_m = s * kSpeedMps + pass * 1.5;
        const double lon = kStartLon + east_m / (kMetresPerDegreeLat * kCosLat);
        const double fix_lat = lat + pass * 2.0 / kMetresPerDegreeLat;
        // Cycles through 4 to 11 m, shifted by one second on each pass, so an AP's rows differ in
        // accuracy.
        const int accuracy = 4 + static_cast<int>((s + pass) % 8);
        for (uint64_t k = 0; k < kApsPerSecond; ++k) {
          const uint64_t ap = first + s * kApsPerSecond + k;
          if (ap >= aps) break;
          WriteRow(out.get(), ap, pass, when, fix_lat, lon, accuracy);
          ++rows;
        }
      }
    }
  }
  if (std::ferror(out.get()) != 0) return 0;
  return rows;
}

}  // namespace telvar_bench
