/*
 * Builds a synthetic town from a seed and simulates what a phone would log in it, on drives and on
 * a walk. The constructor's order matters: streets come first, APs are set along them, vehicles
 * are appended to the same AP list, and the walk scans then listen to the result. `aps_`,
 * `exponent_` and `wall_loss_db_` are parallel, so one index names an AP in all three. Drive logs
 * are not stored: WriteDriveFile simulates one log on each call through HardLogWriter. Walk and
 * drive share HardRadio, so both hear an AP through the same shadowing field.
 */
#include "tools/demo/hard_town.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

#include "tools/common/csv_field.h"
#include "tools/demo/place_grid.h"
#include "tools/demo/town_random.h"

namespace telvar {
namespace demo {
namespace {

using positioning::Distance;
using positioning::HeardAp;

constexpr double kPi = 3.14159265358979323846;
constexpr double kStepM = 10.0;  // between street points; one sample a second
constexpr int kStretchPoints = 15;  // 150 m
// Drawn for each stretch and each log separately, so a stretch missing from one log may be present
// in the other.
constexpr double kUndrivenStretchShare = 0.15;
// Drawn once for a whole street line, which is then absent from both logs.
constexpr double kNeverDrivenShare = 0.1;
constexpr double kMinSetbackM = 8.0;
constexpr double kMaxSetbackM = 40.0;
// An AP candidate is kept with probability 20^-r, where r runs from 0 at the centre to 1 at a
// corner: 1 at the centre, about 0.22 halfway and 0.05 in the corner.
constexpr double kDensityFall = 20.0;

// Radio, with the easy town's power at 1 m and sensitivity.
constexpr double kCentreExponent = 2.9;
constexpr double kEdgeExponent = 2.2;
constexpr double kMaxWallLossDb = 12.0;
constexpr double kFieldSigmaDb = 6.0;
constexpr double kFieldCellM = 40.0;
constexpr double kFadingSigmaDb = 2.0;
constexpr double kTxSigmaDb = 2.0;
constexpr double kFiveGhzLossDb = 8.0;
// No AP is heard beyond this; far enough that the model's own fall-off
// decides in the suburbs.
constexpr double kMaxHearingM = 700.0;
constexpr double kGridCellM = 100.0;

// GPS.
constexpr double kGpsPersistence = 0.97;
constexpr double kGpsPersistentSigmaM = 4.0;
// A chance per sample. A run lasts 15 to 60 samples, so roughly 5 percent of all samples fall in
// one.
constexpr double kRunStartShare = 0.0015;
constexpr double kNoFixShare = 0.005;
constexpr double kPoorFixShare = 0.02;
constexpr double kJumpShare = 0.003;

// Vehicles.
constexpr int kVehicles = 14;
constexpr double kVehicleSpeedMps = 8.0;

constexpr double kBluetoothPerSample = 0.3;
constexpr double kJunkPerSample = 0.003;
constexpr double kEmptyRssiShare = 0.05;
constexpr time_t kFirstLogStart = 1714557600;  // 2024-05-01 10:00 UTC
constexpr time_t kLogInterval = 30 * 24 * 3600;

// Mixes all 64 bits; the unsigned arithmetic wraps by design. Being stateless, it lets a field
// value be computed at any node in any order, which a sequential Rng could not give.
uint64_t SplitMix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A standard normal that depends only on its arguments.
double HashedNormal(uint64_t seed, uint64_t ap, int64_t e, int64_t n) {
  // The nesting makes the order of the arguments count, so nodes (1, 2) and (2, 1) get different
  // values. Negative node numbers wrap to distinct unsigned ones.
  const uint64_t h = SplitMix(
      seed ^ SplitMix(ap ^ SplitMix(static_cast<uint64_t>(e) ^
                                    SplitMix(static_cast<uint64_t>(n)))));
  // The top 53 bits over 2^53 give a uniform number; the added half keeps it above zero, where the
  // logarithm below would be infinite.
  const double u1 = (static_cast<double>(h >> 11) + 0.5) / 9007199254740992.0;
  const double u2 = static_cast<double>(SplitMix(h) >> 11) / 9007199254740992.0;
  // The Box-Muller transform, of which only the cosine half is used.
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
}

LocalPoint Add(const LocalPoint& a, double east, double north) {
  return {a.east_m + east, a.north_m + north};
}

// The town's south-west corner is the origin of local coordinates; points on the edges count as
// inside.
bool Inside(const LocalPoint& p, double size_m) {
  return p.east_m >= 0.0 && p.north_m >= 0.0 && p.east_m <= size_m &&
         p.north_m <= size_m;
}

// UTC whatever the time zone of the machine, so that the same seed gives the same log text.
std::string TimeText(time_t when) {
  char text[32];
  struct tm utc;
  gmtime_r(&when, &utc);
  std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &utc);
  return text;
}

// The APs' places in one epoch, bucketed for the search of those in range;
// mobile APs have no place.
PlaceGrid ApGrid(const std::vector<TrueAp>& aps, const LocalFrame& frame,
                 int epoch) {
  PlaceGrid grid(kGridCellM, kMaxHearingM);
  for (size_t i = 0; i < aps.size(); ++i) {
    // Vehicles are heard through their routes in HardLogWriter::Sample instead; the walk uses this
    // grid alone and so hears none of them.
    if (aps[i].mobile) continue;
    double lat = 0.0, lon = 0.0;
    TruePosition(aps[i], epoch, &lat, &lon);
    grid.Add(i, frame.ToLocal(lat, lon));
  }
  return grid;
}

}  // namespace

// Clears the flag of exactly this name. An unknown name changes nothing and returns false, so the
// caller can report it.
bool HardPhenomena::TurnOff(const std::string& name) {
  struct Named {
    const char* name;
    bool* flag;
  } const named[] = {{"several_logs", &several_logs},
                     {"warped_streets", &warped_streets},
                     {"density_gradient", &density_gradient},
                     {"varied_radio", &varied_radio},
                     {"weak_scan_phones", &weak_scan_phones},
                     {"gps_errors", &gps_errors},
                     {"moved_aps", &moved_aps},
                     {"renamed_aps", &renamed_aps},
                     {"mobile_aps", &mobile_aps},
                     {"dual_band", &dual_band},
                     {"phone_hotspots", &phone_hotspots},
                     {"awkward_places", &awkward_places}};
  for (const Named& n : named) {
    if (name == n.name) {
      *n.flag = false;
      return true;
    }
  }
  return false;
}

// Must list the same names as the table in TurnOff; nothing ties the two together, so a new
// phenomenon has to be added to both.
std::string HardPhenomena::Names() {
  return "several_logs, warped_streets, density_gradient, varied_radio, "
         "weak_scan_phones, gps_errors, moved_aps, renamed_aps, mobile_aps, "
         "dual_band, phone_hotspots, awkward_places";
}

// The radio model shared by drive and walk: the mean received power of AP
// `i` at distance `d` and the correlated shadowing at `p`.
class HardRadio {
 public:
  // Keeps references only: the options and the three vectors must outlive this object.
  HardRadio(const HardTownOptions& options, const std::vector<TrueAp>& aps,
            const std::vector<double>& exponent,
            const std::vector<double>& wall_loss)
      : options_(options), aps_(aps), exponent_(exponent), wall_(wall_loss) {}

  // Log-distance path loss: an exponent of 2.7 costs 54 dB at 100 m. Distances under 1 m count as
  // 1 m, as the logarithm would otherwise turn negative and add power without bound.
  double Mean(size_t i, double d) const {
    return kRssiAt1mDbm + aps_[i].tx_offset_db - wall_[i] -
           10.0 * exponent_[i] * std::log10(std::max(1.0, d));
  }
  // The shadowing of AP `i` at `p`: a field of 6 dB, bilinear between
  // nodes 40 m apart, scaled back to its sigma wherever it is taken.
  double Shadowing(size_t i, const LocalPoint& p) const {
    if (!options_.phenomena.varied_radio) return 0.0;
    // Both radios of a dual-band AP share a field.
    const uint64_t ap = aps_[i].five_ghz && i > 0 ? i - 1 : i;
    // Position in units of the 40 m cells. At 130 m east, ge is 3.25: nodes 3 and 4 are mixed with
    // weights 0.75 and 0.25.
    const double ge = p.east_m / kFieldCellM, gn = p.north_m / kFieldCellM;
    const int64_t e0 = static_cast<int64_t>(std::floor(ge));
    const int64_t n0 = static_cast<int64_t>(std::floor(gn));
    const double fe = ge - static_cast<double>(e0);
    const double fn = gn - static_cast<double>(n0);
    double sum = 0.0, weight_sq = 0.0;
    for (int a = 0; a < 2; ++a) {
      for (int b = 0; b < 2; ++b) {
        const double w = (a ? fe : 1.0 - fe) * (b ? fn : 1.0 - fn);
        sum += w * HashedNormal(options_.seed, ap, e0 + a, n0 + b);
        weight_sq += w * w;
      }
    }
    // Interpolating independent normals shrinks their spread: mid-cell the four weights are 0.25,
    // the root of their squares' sum is 0.5, and the field would have a sigma of 3 dB instead of
    // 6. The division undoes this at every point.
    return kFieldSigmaDb * sum / std::sqrt(weight_sq);
  }
  double Fading(Rng& rng) const {
    // Without varied radio there is no shadowing, and a wider independent scatter of 5 dB stands
    // in for it.
    return Normal(rng, options_.phenomena.varied_radio ? kFadingSigmaDb : 5.0);
  }
  // The largest power the AP could reach at `d` with every draw high.
  double Best(size_t i, double d) const {
    // 35 dB above the mean. Callers test this first, so an AP far out of range costs neither a
    // shadowing lookup nor a fading draw. Changing the margin changes which APs draw, and with
    // that the later numbers from the same Rng.
    return Mean(i, d) + 4.0 * kFieldSigmaDb + 4.0 * kFadingSigmaDb + 3.0;
  }

 private:
  const HardTownOptions& options_;
  const std::vector<TrueAp>& aps_;
  const std::vector<double>& exponent_;
  const std::vector<double>& wall_;
};

HardTown::HardTown(const HardTownOptions& options) : options_(options) {
  const double half = options_.size_m / 2.0;
  double centre_lat = 45.0, centre_lon = 7.0;
  if (options_.phenomena.awkward_places) {
    // Towns that straddle a coordinate seam: the 180th meridian for seed 1, the equator for seed
    // 2, the prime meridian for seed 3.
    switch (options_.seed % 3) {
      case 1:
        centre_lat = 60.0;
        centre_lon = 180.0;
        break;
      case 2:
        centre_lat = 0.0;
        centre_lon = -78.5;
        break;
      default:
        centre_lat = 51.5;
        centre_lon = 0.0;
        break;
    }
  }
  // A temporary frame at the centre serves to find the south-west corner, which becomes the origin
  // of `frame_`. Local coordinates then run from 0 to size_m on both axes, as Inside expects.
  const LocalFrame centre(centre_lat, centre_lon);
  origin_lat_ = centre.LatOf({-half, -half});
  origin_lon_ = centre.LonOf({-half, -half});
  frame_ = LocalFrame(origin_lat_, origin_lon_);
  PlaceStreets();
  PlaceAps();
  PlaceVehicles();
  MakeWalk();
}

void HardTown::PlaceStreets() {
  // Each stage has its own Rng, seeded by its own formula, so a draw added in one stage does not
  // shift the sequence of another.
  Rng rng(options_.seed * 31 + 5);
  const HardPhenomena& ph = options_.phenomena;
  const double size = options_.size_m;
  const LocalPoint centre{size / 2.0, size / 2.0};
  // Headings are in degrees clockwise from north. Two families of parallel streets, 80 to 100
  // degrees apart, make the net; unwarped they run due north and due east.
  const double first = ph.warped_streets ? Uniform(rng, 10.0, 35.0) : 0.0;
  const double second =
      first + (ph.warped_streets ? Uniform(rng, 80.0, 100.0) : 90.0);
  // Measured from the centre. The half diagonal is about 0.707 of the size, so 0.75 reaches past
  // the corners at any heading.
  const double reach = size * 0.75;
  for (double angle_deg : {first, second}) {
    const double a = angle_deg * kPi / 180.0;
    const double de = std::sin(a), dn = std::cos(a);  // along the street
    const double ne = dn, nn = -de;                   // across it
    // Unwarped, the first offset is a whole multiple of 100 m, so one street of each family
    // crosses the centre: with a reach of 3750 m it is -3700.
    double offset = -reach + (ph.warped_streets ? Uniform(rng, 0.0, 70.0)
                                                : std::fmod(reach, 100.0));
    while (offset <= reach) {
      const double amplitude = ph.warped_streets ? Uniform(rng, 0.0, 25.0) : 0;
      const double wavelength = Uniform(rng, 300.0, 900.0);
      const double phase = Uniform(rng, 0.0, 2.0 * kPi);
      const bool never = ph.warped_streets && Chance(rng, kNeverDrivenShare);
      Street street;
      // Ends the current run of points inside the town and stores it as a street. A line that
      // leaves the town and comes back thus yields several streets; a run of a single point is
      // dropped, as it has no direction.
      auto close = [&] {
        if (street.points.size() >= 2) {
          // Rounded up, so a short last stretch gets its own entry: 16 points make 2 stretches.
          const size_t stretches =
              (street.points.size() + kStretchPoints - 1) / kStretchPoints;
          // Both logs are drawn even if the town has only one, so the streets do not depend on
          // several_logs.
          for (int log = 0; log < 2; ++log) {
            std::vector<bool> driven(stretches);
            for (size_t s = 0; s < stretches; ++s) {
              driven[s] = !never && !(ph.warped_streets &&
                                      Chance(rng, kUndrivenStretchShare));
            }
            street.driven.push_back(driven);
          }
          streets_.push_back(street);
        }
        street = Street();
      };
      for (double s = -reach; s <= reach; s += kStepM) {
        const double across =
            offset + amplitude * std::sin(2.0 * kPi * s / wavelength + phase);
        const LocalPoint p =
            Add(centre, de * s + ne * across, dn * s + nn * across);
        if (Inside(p, size)) {
          street.points.push_back(p);
        } else {
          close();
        }
      }
      close();
      offset += ph.warped_streets ? Uniform(rng, 70.0, 160.0) : 100.0;
    }
  }
}

void HardTown::PlaceAps() {
  Rng rng(options_.seed);
  const HardPhenomena& ph = options_.phenomena;
  const double size = options_.size_m;
  const LocalPoint centre{size / 2.0, size / 2.0};
  // Half the diagonal, which keeps r between 0 and 1 inside the square.
  const double r_max = size / std::sqrt(2.0);
  std::vector<size_t> cumulative;
  size_t total = 0;
  for (const Street& s : streets_)
    cumulative.push_back(total += s.points.size());
  std::unordered_set<uint64_t> macs;
  // Draws until the address is new and marks it as taken in the same step, so no two APs placed
  // here share a MAC.
  auto fresh_mac = [&](bool local) {
    common::MacBytes mac;
    do {
      mac = RandomMac(rng, local);
    } while (!macs.insert(common::MacKey(mac)).second);
    return mac;
  };
  // A place `distance` from `from` in a random direction inside the town.
  auto move_target = [&](const LocalPoint& from, double low, double high,
                         LocalPoint* to) {
    // The tries are bounded because a far move may have no room in a small town. On false the AP
    // simply stays where it is.
    for (int attempt = 0; attempt < 30; ++attempt) {
      const double angle = Uniform(rng, 0.0, 2.0 * kPi);
      const double d = Uniform(rng, low, high);
      *to = Add(from, d * std::cos(angle), d * std::sin(angle));
      if (Inside(*to, size)) return true;
    }
    return false;
  };
  int placed = 0;
  // Candidates outside the town or thinned out by density do not count towards ap_count. Neither
  // do 5 GHz twins, so `aps_` can end up larger than ap_count.
  while (placed < options_.ap_count) {
    // Picks a point evenly over all streets, so longer streets get more APs. With streets of 10
    // and 5 points the sums are 10 and 15; k = 12 selects the second street, and `at` is 2.
    const size_t k = static_cast<size_t>(rng() % total);
    const size_t street = static_cast<size_t>(
        std::upper_bound(cumulative.begin(), cumulative.end(), k) -
        cumulative.begin());
    const std::vector<LocalPoint>& pts = streets_[street].points;
    const size_t at = k - (street == 0 ? 0 : cumulative[street - 1]);
    // The neighbours on both sides give the street's direction; at an end the point itself
    // replaces the missing one.
    const LocalPoint& a = pts[at == 0 ? 0 : at - 1];
    const LocalPoint& b = pts[std::min(at + 1, pts.size() - 1)];
    // The floor avoids a division by zero if both points coincide.
    const double len = std::max(1e-9, Distance(a, b));
    const double side = Chance(rng, 0.5) ? 1.0 : -1.0;
    // The sign chooses the side of the street; the shift below is at right angles to its
    // direction.
    const double setback = side * Uniform(rng, kMinSetbackM, kMaxSetbackM);
    const LocalPoint p = Add(pts[at], (b.north_m - a.north_m) / len * setback,
                             -(b.east_m - a.east_m) / len * setback);
    if (!Inside(p, size)) continue;
    const double r = Distance(p, centre) / r_max;
    if (ph.density_gradient && !Chance(rng, std::pow(kDensityFall, -r))) {
      continue;
    }
    ++placed;
    TrueAp ap;
    ap.locally_administered = Chance(rng, 0.04);
    ap.mac = fresh_mac(ap.locally_administered);
    ap.lat_deg = frame_.LatOf(p);
    ap.lon_deg = frame_.LonOf(p);
    ap.tx_offset_db = Normal(rng, kTxSigmaDb);
    // The index this AP will get, taken before it is appended, so the names are unique among first
    // radios.
    const size_t n = aps_.size();
    if (Chance(rng, 0.03)) {
      ap.opted_out = true;
      // Two forms of opting out by name: the suffix _nomap, and _optout inside the name.
      ap.ssid = n % 2 == 0 ? "home-" + std::to_string(n) + "_nomap"
                           : "x_optout_" + std::to_string(n);
    } else {
      // The quotes and the comma force the logs to quote this field, which exercises the CSV
      // reading.
      ap.ssid =
          n % 20 == 0 ? "Cafe \"Central\", free" : "net-" + std::to_string(n);
      // The stored name stays unchanged; HardLogWriter::Heard appends _nomap from log 1 on. Log 0
      // still shows the AP under its plain name.
      if (ph.renamed_aps && ph.several_logs && Chance(rng, 0.005)) {
        ap.opted_out = true;
        ap.opt_out_from_epoch = 1;
      }
    }
    // One draw splits the movers into four bands of 1 percent: far between the logs, near between
    // the logs, far after the drives, near after the drives. With a single log the first two bands
    // also move after the drives.
    const double draw = Uniform(rng, 0.0, 1.0);
    LocalPoint to;
    if (ph.moved_aps && !ap.opted_out && !ap.locally_administered &&
        draw < 0.04) {
      const bool far = draw < 0.01 || (draw >= 0.02 && draw < 0.03);
      const bool between = draw < 0.02 && ph.several_logs;
      if (move_target(p, far ? 1500.0 : 150.0, far ? 3000.0 : 400.0, &to)) {
        ap.moved = between;
        ap.moved_after_drive = !between;
        // A log's index is its epoch, so 1 shows the new place from the second log on, while
        // logs() lies just past the last log and leaves every drive at the old place.
        ap.moved_in_epoch = between ? 1 : logs();
        ap.moved_lat_deg = frame_.LatOf(to);
        ap.moved_lon_deg = frame_.LonOf(to);
      }
    }
    // Falls in a straight line from 2.9 at the centre to 2.2 at a corner, 2.55 halfway: signals
    // carry further in the suburbs.
    const double exponent =
        ph.varied_radio
            ? kCentreExponent - (kCentreExponent - kEdgeExponent) * r
            : 2.7;
    const double wall =
        ph.varied_radio ? Uniform(rng, 0.0, kMaxWallLossDb) : 0.0;
    aps_.push_back(ap);
    exponent_.push_back(exponent);
    wall_loss_db_.push_back(wall);
    // The twin's address is the next one up; excluding 0xFF keeps the addition within the last
    // byte.
    if (ph.dual_band && ap.mac[5] != 0xFF && Chance(rng, 0.25)) {
      // A full copy, so the twin shares the place, any move and any renaming of its first radio.
      TrueAp twin = ap;
      twin.mac[5] = static_cast<unsigned char>(twin.mac[5] + 1);
      // The next address already belongs to another AP; this one stays single-band.
      if (!macs.insert(common::MacKey(twin.mac)).second) continue;
      twin.five_ghz = true;
      twin.tx_offset_db -= kFiveGhzLossDb;
      // An opted-out name is left alone, since a suffix after _nomap would stop it from ending in
      // _nomap.
      if (!twin.opted_out) twin.ssid += "-5G";
      // Has to follow its first radio directly: HardRadio::Shadowing finds the shared field at
      // index i - 1.
      aps_.push_back(twin);
      exponent_.push_back(exponent);
      wall_loss_db_.push_back(wall);
    }
  }
}

// Lays out a route for each vehicle and appends its AP, which has no fixed place; the stored
// position is just the start of the route.
void HardTown::PlaceVehicles() {
  if (!options_.phenomena.mobile_aps) return;
  Rng rng(options_.seed * 613 + 11);
  const double size = options_.size_m;
  for (int v = 0; v < kVehicles; ++v) {
    Route route;
    const double length = Uniform(rng, 1200.0, 3200.0);
    const int legs = 2 + static_cast<int>(rng() % 3);
    LocalPoint p{Uniform(rng, 0.2, 0.8) * size, Uniform(rng, 0.2, 0.8) * size};
    double heading = Uniform(rng, 0.0, 2.0 * kPi);
    for (int leg = 0; leg < legs; ++leg) {
      // The length is shared evenly: 2400 m in 3 legs gives 80 points of 10 m each.
      for (double s = 0.0; s < length / legs; s += kStepM) {
        LocalPoint next =
            Add(p, kStepM * std::cos(heading), kStepM * std::sin(heading));
        if (!Inside(next, size)) {
          // At the town's edge the vehicle turns left by a quarter; if that also leads out, the
          // leg ends early.
          heading += kPi / 2.0;
          next = Add(p, kStepM * std::cos(heading), kStepM * std::sin(heading));
          if (!Inside(next, size)) break;
        }
        p = next;
        route.points.push_back(p);
      }
      heading += (Chance(rng, 0.5) ? 1.0 : -1.0) * kPi / 2.0;
    }
    // A single point would make a route of length zero, by which HardLogWriter::Sample would take
    // a remainder.
    if (route.points.size() < 2) continue;
    route.phase_s = Uniform(rng, 0.0, 1000.0);
    TrueAp ap;
    ap.mac = RandomMac(rng, false);
    ap.ssid = (v % 2 == 0 ? "Bus-" : "Van-") + std::to_string(v + 1);
    ap.mobile = true;
    ap.lat_deg = frame_.LatOf(route.points.front());
    ap.lon_deg = frame_.LonOf(route.points.front());
    // Must be read before the AP is appended, so that it is the index of that AP.
    route.ap = aps_.size();
    aps_.push_back(ap);
    exponent_.push_back(2.5);
    wall_loss_db_.push_back(5.0);
    routes_.push_back(route);
  }
}

void HardTown::MakeWalk() {
  Rng rng(options_.seed * 104729 + 3);
  const HardPhenomena& ph = options_.phenomena;
  const HardRadio radio(options_, aps_, exponent_, wall_loss_db_);
  const PlaceGrid grid = ApGrid(aps_, frame_, walk_epoch());
  const double size = options_.size_m;
  const LocalPoint centre{size / 2.0, size / 2.0};
  const double r_max = size / std::sqrt(2.0);
  for (int s = 0; s < options_.walk_scans; ++s) {
    LocalPoint truth;
    // The chance is the same as for APs in PlaceAps, so these scans follow the density of the
    // town; the first half is spread evenly.
    do {
      truth = {Uniform(rng, 0.0, size), Uniform(rng, 0.0, size)};
      // The second half of the scans stands where APs are dense.
    } while (
        s >= options_.walk_scans / 2 && ph.density_gradient &&
        !Chance(rng, std::pow(kDensityFall, -Distance(truth, centre) / r_max)));
    WalkPoint point;
    char id[32];
    std::snprintf(id, sizeof(id), "walk-%04d", s + 1);
    point.scan.id = id;
    point.lat_deg = frame_.LatOf(truth);
    point.lon_deg = frame_.LonOf(truth);
    double loss = 0.0;
    if (ph.weak_scan_phones) {
      // One loss for the whole scan, as from one phone: 5 to 10 dB, and for 70 percent of the
      // scans up to 20 dB more. Weak APs drop below the sensitivity, so such a scan is also
      // shorter.
      loss = Uniform(rng, 5.0, 10.0);
      if (Chance(rng, 0.7)) loss += Uniform(rng, 0.0, 20.0);
    }
    grid.Near(truth, [&](size_t i, double d) {
      if (radio.Best(i, d) - loss < kSensitivityDbm) return;
      const double rssi = radio.Mean(i, d) + radio.Shadowing(i, truth) +
                          radio.Fading(rng) - loss;
      if (rssi < kSensitivityDbm) return;
      HeardAp heard;
      heard.mac = aps_[i].mac;
      // The power is filled in even when has_rssi is false, so readers must check the flag first.
      heard.has_rssi = !Chance(rng, kEmptyRssiShare);
      heard.rssi_dbm = static_cast<int>(std::lround(rssi));
      point.scan.heard.push_back(heard);
    });
    // Two addresses drawn at random rather than taken from `aps_`, for the learned data not to
    // know.
    for (int u = 0; u < 2; ++u) {
      HeardAp heard;
      heard.mac = RandomMac(rng, false);
      heard.has_rssi = true;
      heard.rssi_dbm = static_cast<int>(Uniform(rng, -92, -70));
      point.scan.heard.push_back(heard);
    }
    // A hotspot carried close by: as loud as -55 to -40 dBm, yet not one of the town's APs. Half
    // of them use a locally administered address.
    if (ph.phone_hotspots && Chance(rng, 0.3)) {
      HeardAp heard;
      heard.mac = RandomMac(rng, Chance(rng, 0.5));
      heard.has_rssi = true;
      heard.rssi_dbm = static_cast<int>(Uniform(rng, -55, -40));
      point.scan.heard.push_back(heard);
    }
    walk_.push_back(point);
  }
}

// The position in this list is the log index that WriteDriveFile takes, so the order must not
// change. WriteDriveFile writes plain text for either entry.
std::vector<DriveFile> HardTown::drive_files() const {
  std::vector<DriveFile> files = {{"drive-1.csv", false}};
  if (logs() > 1) files.push_back({"drive-2.csv.gz", true});
  return files;
}

namespace {

// Writes one log of the hard town; one object per log.
class HardLogWriter {
 public:
  // The seed depends on the log, so each file comes out the same whether or not the other was
  // written before. `out` and `stats` are borrowed, and the references must outlive the writer.
  HardLogWriter(const HardTownOptions& options, const LocalFrame& frame,
                const std::vector<TrueAp>& aps, const HardRadio& radio,
                const std::vector<HardTown::Street>& streets,
                const std::vector<HardTown::Route>& routes, int log,
                std::FILE* out, DriveStats* stats)
      : options_(options),
        frame_(frame),
        aps_(aps),
        radio_(radio),
        streets_(streets),
        routes_(routes),
        log_(log),
        out_(out),
        stats_(stats),
        grid_(ApGrid(aps, frame, log)),
        rng_(options.seed * 7919 + 17 + static_cast<uint64_t>(log) * 101),
        newer_(log > 0),
        eol_(newer_ ? "\r\n" : "\n") {}

  bool Write() {
    // The two logs differ in format version, columns and line ends, so a reader has to cope with
    // both.
    Print(newer_ ? "WigleWifi-1.6,appRelease=other,model=town,release=2,"
                   "device=sim2,display=sim,board=sim,brand=sim"
                 : "WigleWifi-1.4,appRelease=synthetic,model=town,release=1,"
                   "device=sim,display=sim,board=sim,brand=sim");
    // The order of the columns must agree with the format strings in Row.
    Print(newer_ ? "MAC,SSID,AuthMode,FirstSeen,Channel,Frequency,RSSI,"
                   "CurrentLatitude,CurrentLongitude,AltitudeMeters,"
                   "AccuracyMeters,RCOIs,MfgrId,Type"
                 : "MAC,SSID,AuthMode,FirstSeen,Channel,RSSI,CurrentLatitude,"
                   "CurrentLongitude,AltitudeMeters,AccuracyMeters,Type");
    time_t now = kFirstLogStart + log_ * kLogInterval;
    LocalPoint last = streets_.empty() ? LocalPoint() : streets_[0].points[0];
    for (size_t s = 0; s < streets_.size(); ++s) {
      const HardTown::Street& street = streets_[s];
      // Every other street is driven backwards, and the second log reverses each choice, so a
      // street is sampled in opposite directions by the two logs.
      const bool forward = (s + static_cast<size_t>(log_)) % 2 == 0;
      const size_t n = street.points.size();
      // On to the next street at town speed, a minute at least.
      const LocalPoint& start = street.points[forward ? 0 : n - 1];
      // The step covered in one second also serves as the speed: a gap of 1500 m takes 150 s, and
      // anything under 600 m takes the minimum.
      now += std::max<time_t>(
          60, static_cast<time_t>(Distance(last, start) / kStepM));
      for (size_t k = 0; k < n; ++k) {
        const size_t i = forward ? k : n - 1 - k;
        // The clock also runs over stretches that are not logged, which leaves a gap in the times
        // as a real drive would.
        ++now;
        if (street.driven[static_cast<size_t>(log_)][i / kStretchPoints]) {
          Sample(street.points[i], now);
        }
      }
      last = street.points[forward ? n - 1 : 0];
    }
    return ok_;
  }

 private:
  // The first failure sticks in `ok_`: later lines are skipped, and Write returns false.
  void Print(const std::string& line) {
    ok_ = ok_ && std::fputs(line.c_str(), out_) >= 0 &&
          std::fputs(eol_, out_) >= 0;
  }

  // The logged position and claimed accuracy for the car at `truth`.
  bool Fix(const LocalPoint& truth, LocalPoint* logged, double* accuracy) {
    *accuracy = 3.0 + std::exponential_distribution<double>(0.2)(rng_);
    if (options_.phenomena.gps_errors) {
      const double keep = kGpsPersistence;
      // Sized so that the slowly wandering error keeps a sigma of 4 m: with 0.97 kept, about 0.97
      // m of fresh noise is added per sample. The error takes some 33 samples to fade to a third.
      const double fresh = kGpsPersistentSigmaM * std::sqrt(1 - keep * keep);
      error_.east_m = keep * error_.east_m + Normal(rng_, fresh);
      error_.north_m = keep * error_.north_m + Normal(rng_, fresh);
      *logged = Add(truth, error_.east_m + Normal(rng_, *accuracy / 3.0),
                    error_.north_m + Normal(rng_, *accuracy / 3.0));
      // Starts a run of 15 to 60 samples that all share one offset of 150 to 250 m, like a
      // receiver locked on a wrong position.
      if (run_left_ == 0 && Chance(rng_, kRunStartShare)) {
        run_left_ = 15 + static_cast<int>(rng_() % 46);
        const double angle = Uniform(rng_, 0.0, 2.0 * kPi);
        const double off = Uniform(rng_, 150.0, 250.0);
        run_off_ = {off * std::cos(angle), off * std::sin(angle)};
      }
      // The claimed accuracy stays good during a run, so the error cannot be told from that
      // column. Returning here spares the run the faults drawn below.
      if (run_left_ > 0) {
        --run_left_;
        *logged = Add(*logged, run_off_.east_m, run_off_.north_m);
        *accuracy = Uniform(rng_, 4.0, 9.0);
        return true;
      }
    } else {
      *logged = Add(truth, Normal(rng_, *accuracy / 1.5),
                    Normal(rng_, *accuracy / 1.5));
    }
    // One draw decides among exclusive faults: below 0.005 no fix, below 0.025 a poor accuracy,
    // below 0.028 a jump of 300 to 900 m that still claims 8 m. These occur with gps_errors off
    // too.
    const double draw = Uniform(rng_, 0.0, 1.0);
    if (draw < kNoFixShare) return false;
    if (draw < kNoFixShare + kPoorFixShare) {
      *accuracy = Uniform(rng_, 60.0, 120.0);
    } else if (draw < kNoFixShare + kPoorFixShare + kJumpShare) {
      const double angle = Uniform(rng_, 0.0, 2.0 * kPi);
      const double off = Uniform(rng_, 300.0, 900.0);
      *logged = Add(*logged, off * std::cos(angle), off * std::sin(angle));
      *accuracy = 8.0;
    }
    return true;
  }

  // Logs one second of driving. The fix is made once and shared by all rows of the sample; without
  // one, the rows carry 0,0 as their position.
  void Sample(const LocalPoint& truth, time_t now) {
    ++stats_->samples;
    const std::string when = TimeText(now);
    LocalPoint logged;
    double accuracy = 0.0;
    const bool has_fix = Fix(truth, &logged, &accuracy);
    char fix[96];
    std::snprintf(fix, sizeof(fix), "%.7f,%.7f,%s,%.1f",
                  has_fix ? frame_.LatOf(logged) : 0.0,
                  has_fix ? frame_.LonOf(logged) : 0.0, "250", accuracy);
    grid_.Near(truth,
               [&](size_t i, double d) { Heard(i, d, truth, when, fix); });
    for (const HardTown::Route& route : routes_) {
      // Vehicles shuttle along their route. On a route of 1000 m, 1300 m travelled folds back to
      // 700, on the way home. The fold keeps s within the length, so the index below stays in
      // range.
      const double length = (route.points.size() - 1) * kStepM;
      double s = std::fmod(
          static_cast<double>(now - kFirstLogStart) * kVehicleSpeedMps +
              route.phase_s * kVehicleSpeedMps,
          2.0 * length);
      if (s > length) s = 2.0 * length - s;
      const LocalPoint& at = route.points[static_cast<size_t>(s / kStepM)];
      const double d = Distance(at, truth);
      // Vehicles are not in the grid, so its distance limit is applied by hand.
      if (d <= kMaxHearingM) Heard(route.ap, d, truth, when, fix);
    }
    // Channel 0 marks a row that is not Wi-Fi; Row gives it a frequency of 0.
    if (Chance(rng_, kBluetoothPerSample)) {
      Row(common::MacText(RandomMac(rng_, false)), "", "Misc [LE]", when, 0,
          static_cast<int>(Uniform(rng_, -95, -60)), fix, "BLE");
    }
    if (Chance(rng_, kJunkPerSample)) {
      // A malformed row, with a MAC of five bytes and too few columns. It bypasses Row, so it has
      // to count itself in `rows`.
      ok_ = ok_ && std::fprintf(out_, "00:11:22:33:44,x,[ESS],%s,6,-70%s",
                                when.c_str(), eol_) > 0;
      ++stats_->rows;
      ++stats_->junk_rows;
    }
  }

  void Heard(size_t i, double d, const LocalPoint& truth,
             const std::string& when, const char* fix) {
    if (radio_.Best(i, d) < kSensitivityDbm) return;
    const double rssi =
        radio_.Mean(i, d) + radio_.Shadowing(i, truth) + radio_.Fading(rng_);
    if (rssi < kSensitivityDbm) return;
    const TrueAp& ap = aps_[i];
    // A negative epoch means that the AP is not renamed during the drives.
    const bool nomap =
        ap.opt_out_from_epoch >= 0 && log_ >= ap.opt_out_from_epoch;
    Row(common::MacText(ap.mac),
        common::CsvField(nomap ? ap.ssid + "_nomap" : ap.ssid),
        "[WPA2-PSK-CCMP][ESS]", when,
        ap.five_ghz ? 36 + 4 * static_cast<int>(i % 8)
                    : 1 + static_cast<int>(i % 13),
        static_cast<int>(std::lround(rssi)), fix, newer_ ? "wifi" : "WIFI");
    ++stats_->wifi_rows;
  }

  void Row(const std::string& mac, const std::string& ssid, const char* auth,
           const std::string& when, int channel, int rssi, const char* fix,
           const char* type) {
    if (newer_) {
      // Standard channel numbering: channel 6 is 2437 MHz, channel 36 is 5180 MHz.
      const int mhz = channel == 0    ? 0
                      : channel >= 36 ? 5000 + 5 * channel
                                      : 2407 + 5 * channel;
      // The 1.6 columns: Frequency after Channel, RCOIs and MfgrId before
      // Type.
      char head[64];
      std::snprintf(head, sizeof(head), "%d,%d,%d", channel, mhz, rssi);
      // The consecutive commas leave RCOIs and MfgrId empty.
      ok_ = ok_ && std::fprintf(out_, "%s,%s,%s,%s,%s,%s,,,%s%s", mac.c_str(),
                                ssid.c_str(), auth, when.c_str(), head, fix,
                                type, eol_) > 0;
    } else {
      ok_ = ok_ && std::fprintf(out_, "%s,%s,%s,%s,%d,%d,%s,%s%s", mac.c_str(),
                                ssid.c_str(), auth, when.c_str(), channel, rssi,
                                fix, type, eol_) > 0;
    }
    ++stats_->rows;
  }

  const HardTownOptions& options_;
  const LocalFrame& frame_;
  const std::vector<TrueAp>& aps_;
  const HardRadio& radio_;
  const std::vector<HardTown::Street>& streets_;
  const std::vector<HardTown::Route>& routes_;
  const int log_;
  std::FILE* out_;
  DriveStats* stats_;
  const PlaceGrid grid_;
  Rng rng_;
  // Must stay declared before `eol_`, which is initialised from it.
  const bool newer_;
  const char* const eol_;
  // Carries over from sample to sample and from street to street, which makes the error
  // persistent.
  LocalPoint error_;
  int run_left_ = 0;
  LocalPoint run_off_;
  bool ok_ = true;
};

}  // namespace

// Resets `stats` first, even for an index that is refused. As the town is const and the seed
// fixed, a repeated call writes the same bytes. `out` is flushed but left open for the caller.
bool HardTown::WriteDriveFile(size_t index, std::FILE* out,
                              DriveStats* stats) const {
  *stats = DriveStats();
  if (static_cast<int>(index) >= logs()) return false;
  const HardRadio radio(options_, aps_, exponent_, wall_loss_db_);
  HardLogWriter writer(options_, frame_, aps_, radio, streets_, routes_,
                       static_cast<int>(index), out, stats);
  // Buffered output may fail only when it is flushed, so the flush is part of the result.
  return writer.Write() && std::fflush(out) == 0;
}

std::string HardTown::Describe() const {
  int opted_out = 0, renamed = 0, local = 0, far = 0, near = 0, mobile = 0,
      five = 0;
  for (const TrueAp& ap : aps_) {
    // APs renamed later also have opted_out set; they are counted under `renamed` instead. A 5 GHz
    // twin copies these flags and so counts again.
    opted_out += ap.opted_out && ap.opt_out_from_epoch < 0;
    renamed += ap.opt_out_from_epoch >= 0;
    local += ap.locally_administered;
    mobile += ap.mobile;
    five += ap.five_ghz;
    if (ap.moved_in_epoch >= 0) {
      // Moves are drawn as 150 to 400 m or 1500 to 3000 m, so the 1000 m limit tells the two kinds
      // apart.
      const LocalPoint a = frame_.ToLocal(ap.lat_deg, ap.lon_deg);
      const LocalPoint b = frame_.ToLocal(ap.moved_lat_deg, ap.moved_lon_deg);
      (Distance(a, b) >= 1000.0 ? far : near) += 1;
    }
  }
  char text[320];
  std::snprintf(
      text, sizeof(text),
      "hard, %.1f km square around %.3f, %.3f, %zu APs (%d opt-out, "
      "%d renamed _nomap, %d random MACs, %d moved far, %d moved "
      "near, %d mobile, %d 5 GHz twins), %d logs, %zu walk scans",
      options_.size_m / 1000.0, frame_.LatOf({size_m() / 2, size_m() / 2}),
      frame_.LonOf({size_m() / 2, size_m() / 2}), aps_.size(), opted_out,
      renamed, local, far, near, mobile, five, logs(), walk_.size());
  return text;
}

}  // namespace demo
}  // namespace telvar
