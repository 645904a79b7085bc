/*
 * Builds a repeatable town, the scans of a walk in it and the log of a drive through it. The
 * constructor places the access points first and then makes the walk, which needs them; the drive
 * is produced on each WriteDrive by a writer that lives for that call. Drive and walk both bucket
 * the access points for the phase at hand, turn distances into received powers and drop those
 * below the sensitivity. Placement, walk and drive each derive a generator of their own from the
 * one seed, so an added draw shifts what follows in its own stream but not the other streams.
 */
#include "tools/demo/synthetic_city.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <random>
#include <unordered_map>
#include <unordered_set>

#include "tools/common/csv_field.h"
#include "tools/demo/place_grid.h"
#include "tools/demo/town_random.h"
#include "tools/positioning/local_frame.h"

namespace telvar {
namespace demo {

using positioning::Distance;
using positioning::HeardAp;
using positioning::LocalFrame;
using positioning::LocalPoint;
using positioning::Scan;
namespace {

// Beyond this an AP is never heard: the model's tail past it is thin and
// cutting it keeps the neighbour search small.
constexpr double kMaxHearingM = 250.0;
constexpr double kPi = 3.14159265358979323846;
// With the 250 m radius a search reaches ceil(250 / 100) = 3 cells each way, so it looks up 7 x 7
// = 49 cells. The cell size also sets the order in which APs are visited, and so which AP gets
// which random draw.
constexpr double kGridCellM = 100.0;
// How far an AP stands from the street's centre line, either side.
constexpr double kMinSetbackM = 8.0;
constexpr double kMaxSetbackM = 40.0;
// A moved AP ends up at least this far from where it was.
constexpr double kMinMoveM = 1300.0;

// Shares of drive samples with a damaged fix, and extra rows per sample.
constexpr double kNoFixShare = 0.005;
constexpr double kPoorFixShare = 0.02;
constexpr double kJumpShare = 0.003;
constexpr double kBluetoothPerSample = 0.3;
constexpr double kJunkPerSample = 0.003;
constexpr double kEmptyRssiShare = 0.05;
constexpr time_t kDriveStart = 1714557600;  // 2024-05-01 10:00 UTC

constexpr char kPreHeader[] =
    "WigleWifi-1.4,appRelease=synthetic,model=city,release=1,device=sim,"
    "display=sim,board=sim,brand=sim\n";
constexpr char kHeader[] =
    "MAC,SSID,AuthMode,FirstSeen,Channel,RSSI,CurrentLatitude,"
    "CurrentLongitude,AltitudeMeters,AccuracyMeters,Type\n";

// Received power in dBm at `distance_m`, with fresh shadowing.
double Rssi(Rng& rng, double distance_m, double tx_offset_db) {
  // The distance is held to at least 1 m, which keeps log10 away from zero and the loss from
  // turning into a gain. Without offset and shadowing, 100 m gives -40 - 10 x 2.7 x 2 = -94 dBm,
  // just above the sensitivity of -95 dBm; at 250 m the mean is about -104.7 dBm.
  return kRssiAt1mDbm + tx_offset_db -
         10.0 * kPathLossExponent * std::log10(std::max(1.0, distance_m)) +
         Normal(rng, kShadowingSigmaDb);
}

// When the APs are heard: which moves have happened.
enum class Phase { kFirstPass, kSecondPass, kWalk };

bool HasMoved(const TrueAp& ap, Phase phase) {
  // PlaceAps records the same moves as epochs 1 and 2 for TruePosition, so the two forms have to
  // change together.
  return (ap.moved && phase != Phase::kFirstPass) ||
         (ap.moved_after_drive && phase == Phase::kWalk);
}

// The APs' positions at one time (before or after the moves), bucketed.
PlaceGrid ApGrid(const std::vector<TrueAp>& aps, const LocalFrame& frame,
                 Phase phase) {
  PlaceGrid grid(kGridCellM, kMaxHearingM);
  for (size_t i = 0; i < aps.size(); ++i) {
    const TrueAp& ap = aps[i];
    const bool moved = HasMoved(ap, phase);
    // The grid index is the AP's index in aps, which is how the visitors in Sample and MakeWalk
    // get back to the AP.
    grid.Add(i, frame.ToLocal(moved ? ap.moved_lat_deg : ap.lat_deg,
                              moved ? ap.moved_lon_deg : ap.lon_deg));
  }
  return grid;
}

// Writes the drive's rows; one object per drive.
class DriveWriter {
 public:
  // The city is held by reference and the file and stats are borrowed, so all three must outlive
  // the writer.
  DriveWriter(const SyntheticCity& city, std::FILE* out, DriveStats* stats)
      : city_(city),
        out_(out),
        stats_(stats),
        frame_(city.options().origin_lat_deg, city.options().origin_lon_deg),
        rng_(city.options().seed * 7919 + 17) {}

  // Drives the east-west streets, then the north-south ones, in each pass. With the default
  // options that is 21 streets per axis; the first pass samples each at 0, 10 .. 2000 m (201
  // samples), the second at 5, 15 .. 1995 m (200), so 42 x 201 + 42 x 200 = 16842 samples in all.
  bool Write() {
    const CityOptions& o = city_.options();
    const int streets = static_cast<int>(o.size_m / o.street_spacing_m);
    for (int pass = 0; pass < 2; ++pass) {
      // The second pass is a log of its own, appended to the first.
      Print(kPreHeader);
      Print(kHeader);
      const PlaceGrid grid =
          ApGrid(city_.aps(), frame_,
                 pass == 0 ? Phase::kFirstPass : Phase::kSecondPass);
      const double start = pass == 0 ? 0.0 : o.drive_step_m / 2.0;
      for (int axis = 0; axis < 2; ++axis) {
        for (int k = 0; k <= streets; ++k) {
          const double line = k * o.street_spacing_m;
          // Neighbouring streets run in opposite directions, so each starts at the end where the
          // one before stopped; adding the pass reverses every street the second time.
          const bool forward = (k + pass) % 2 == 0;
          for (double t = start; t <= o.size_m; t += o.drive_step_m) {
            const double along = forward ? t : o.size_m - t;
            const LocalPoint p =
                axis == 0 ? LocalPoint{along, line} : LocalPoint{line, along};
            Sample(grid, p);
          }
        }
      }
    }
    return ok_;
  }

 private:
  void Print(const char* text) { ok_ = ok_ && std::fputs(text, out_) >= 0; }

  void Sample(const PlaceGrid& grid, const LocalPoint& truth) {
    ++stats_->samples;
    // One drive step a second, also from one street to the next.
    const double travelled = Distance(last_, truth);
    // The clock moves on by at least a second per sample and is not reset between passes, so times
    // strictly increase. With 10 m steps, changing to a street 100 m away takes 10 s.
    now_ += std::max<time_t>(1, static_cast<time_t>(std::ceil(
                                    travelled / city_.options().drive_step_m)));
    last_ = truth;
    char when[32];
    const time_t now = now_;
    struct tm utc;
    gmtime_r(&now, &utc);
    std::strftime(when, sizeof(when), "%Y-%m-%d %H:%M:%S", &utc);

    double accuracy = 3.0 + std::exponential_distribution<double>(0.2)(rng_);
    // The noise is scaled by the accuracy before any damage below. An accuracy of 6 m gives 4 m
    // per axis, and 1 - exp(-(6 / 4)² / 2) is about 0.68, the share of fixes within 6 m.
    LocalPoint logged{truth.east_m + Normal(rng_, accuracy / 1.5),
                      truth.north_m + Normal(rng_, accuracy / 1.5)};
    bool no_fix = false;
    const double draw = Uniform(rng_, 0.0, 1.0);
    // One draw is cut into bands, below 0.005, 0.025 and 0.028, so a sample gets at most one kind
    // of damage. A poor fix changes only the reported accuracy, a jump both position and accuracy.
    if (draw < kNoFixShare) {
      no_fix = true;
    } else if (draw < kNoFixShare + kPoorFixShare) {
      accuracy = Uniform(rng_, 60.0, 120.0);
    } else if (draw < kNoFixShare + kPoorFixShare + kJumpShare) {
      const double angle = Uniform(rng_, 0.0, 2.0 * kPi);
      const double off = Uniform(rng_, 300.0, 900.0);
      logged.east_m += off * std::cos(angle);
      logged.north_m += off * std::sin(angle);
      accuracy = 8.0;
    }
    char fix[96];
    std::snprintf(fix, sizeof(fix), "%.7f,%.7f,250,%.1f",
                  no_fix ? 0.0 : frame_.LatOf(logged),
                  no_fix ? 0.0 : frame_.LonOf(logged), accuracy);

    // Hearing goes by the true position, so a damaged fix never changes which APs are heard. Each
    // AP within the radius uses up a shadowing draw, even if it then proves too weak for a row.
    grid.Near(truth, [&](size_t i, double d) {
      const TrueAp& ap = city_.aps()[i];
      const double rssi = Rssi(rng_, d, ap.tx_offset_db);
      if (rssi < kSensitivityDbm) return;
      Row(common::MacText(ap.mac), common::CsvField(ap.ssid),
          "[WPA2-PSK-CCMP][ESS]", when, 1 + static_cast<int>(i % 13),
          static_cast<int>(std::lround(rssi)), fix, "WIFI");
      ++stats_->wifi_rows;
    });
    if (Chance(rng_, kBluetoothPerSample)) {
      Row(common::MacText(RandomMac(rng_, false)), "", "Misc [LE]", when, 0,
          static_cast<int>(Uniform(rng_, -95, -60)), fix, "BLE");
    }
    if (Chance(rng_, kJunkPerSample)) Junk(when);
  }

  void Row(const std::string& mac, const std::string& ssid, const char* auth,
           const char* when, int channel, int rssi, const char* fix,
           const char* type) {
    // Once a write fails, ok_ stays false and later output is skipped, while the draws and counts
    // go on; Write reports the failure at the end.
    ok_ = ok_ &&
          std::fprintf(out_, "%s,%s,%s,%s,%d,%d,%s,%s\n", mac.c_str(),
                       ssid.c_str(), auth, when, channel, rssi, fix, type) > 0;
    ++stats_->rows;
  }

  // A row no reader should accept: cut short, a garbled MAC or latitude,
  // or a quote left open.
  void Junk(const char* when) {
    static const char* const kJunk[] = {
        "00:11:22:33:44",
        "zz:11:22:33:44:55,x,[ESS],%s,6,-70,45.0,7.0,250,5,WIFI",
        "00:11:22:33:44:57,x,[ESS],%s,6,-70,forty-five,7.0,250,5,WIFI",
        "00:11:22:33:44:59,\"open quote,[ESS],%s,6,-70,45.0,7.0,250,5,WIFI",
    };
    // The divisor must match the number of texts. The first text has no place for the time; printf
    // then ignores the surplus argument.
    const size_t which = rng_() % 4;
    ok_ = ok_ && std::fprintf(out_, kJunk[which], when) >= 0 &&
          std::fputc('\n', out_) != EOF;
    ++stats_->rows;
    ++stats_->junk_rows;
  }

  const SyntheticCity& city_;
  std::FILE* out_;
  DriveStats* stats_;
  LocalFrame frame_;
  Rng rng_;
  time_t now_ = kDriveStart;
  LocalPoint last_;
  bool ok_ = true;
};

}  // namespace

SyntheticCity::SyntheticCity(const CityOptions& options) : options_(options) {
  PlaceAps();
  MakeWalk();
}

void SyntheticCity::PlaceAps() {
  Rng rng(options_.seed);
  const LocalFrame frame(options_.origin_lat_deg, options_.origin_lon_deg);
  const int streets =
      static_cast<int>(options_.size_m / options_.street_spacing_m);
  std::unordered_set<uint64_t> macs;
  // A repeated MAC is dropped and drawn again, so the loop ends with exactly ap_count APs, all
  // with different MACs.
  while (static_cast<int>(aps_.size()) < options_.ap_count) {
    TrueAp ap;
    ap.locally_administered = Chance(rng, options_.locally_administered_share);
    ap.mac = RandomMac(rng, ap.locally_administered);
    if (!macs.insert(common::MacKey(ap.mac)).second) continue;
    const double line =
        static_cast<int>(rng() % (streets + 1)) * options_.street_spacing_m;
    const double along = Uniform(rng, 0.0, options_.size_m);
    const double side = Chance(rng, 0.5) ? 1.0 : -1.0;
    // The clamp keeps APs of the outermost streets in town: on the street at 0 m, a setback of 20
    // m to the outer side gives -20 and ends at 0.
    const double across =
        std::clamp(line + side * Uniform(rng, kMinSetbackM, kMaxSetbackM), 0.0,
                   options_.size_m);
    const LocalPoint at = Chance(rng, 0.5) ? LocalPoint{along, across}
                                           : LocalPoint{across, along};
    ap.lat_deg = frame.LatOf(at);
    ap.lon_deg = frame.LonOf(at);
    ap.tx_offset_db = Normal(rng, kTxSpreadSigmaDb);
    const size_t n = aps_.size();
    if (Chance(rng, options_.opt_out_share)) {
      ap.opted_out = true;
      ap.ssid = n % 2 == 0 ? "home-" + std::to_string(n) + "_nomap"
                           : "x_optout_" + std::to_string(n);
    } else if (n % 20 == 0) {
      // Quotes and a comma in the name make the log's SSID column need CSV quoting.
      ap.ssid = "Cafe \"Central\", free";
    } else {
      ap.ssid = "net-" + std::to_string(n);
    }
    // Moved: to the mirror image through the town's centre.
    const LocalPoint mirror{options_.size_m - at.east_m,
                            options_.size_m - at.north_m};
    // The mirror distance is twice the distance to the centre, so only APs at least 650 m from it
    // can move: (300, 400) in a 2000 m town goes to (1700, 1600), about 1844 m away, while (600,
    // 700) would move only 1000 m and stays. The doubled chance makes up for those ruled out, so
    // moved_share is met only roughly.
    if (!ap.opted_out && !ap.locally_administered &&
        Distance(at, mirror) >= kMinMoveM &&
        Chance(rng, 2.0 * options_.moved_share)) {
      ap.moved = true;
      ap.moved_in_epoch = 1;
      ap.moved_lat_deg = frame.LatOf(mirror);
      ap.moved_lon_deg = frame.LonOf(mirror);
    } else if (options_.moved_after_drive_share > 0.0 && !ap.opted_out &&
               !ap.locally_administered && Distance(at, mirror) >= kMinMoveM &&
               Chance(rng, 2.0 * options_.moved_after_drive_share)) {
      // Drawn only when asked for, so that towns without such APs stay
      // as they were.
      ap.moved_after_drive = true;
      // Epoch 2 is the value of walk_epoch(). An AP takes at most one of the two branches, so one
      // pair of moved coordinates is enough.
      ap.moved_in_epoch = 2;
      ap.moved_lat_deg = frame.LatOf(mirror);
      ap.moved_lon_deg = frame.LonOf(mirror);
    }
    aps_.push_back(ap);
  }
}

void SyntheticCity::MakeWalk() {
  Rng rng(options_.seed * 104729 + 3);
  const LocalFrame frame(options_.origin_lat_deg, options_.origin_lon_deg);
  const PlaceGrid grid = ApGrid(aps_, frame, Phase::kWalk);
  const int blocks =
      static_cast<int>(options_.size_m / options_.street_spacing_m);
  for (int s = 0; s < options_.walk_scans; ++s) {
    // Inside a block, at least a quarter of the spacing from every street.
    const double spacing = options_.street_spacing_m;
    // A block index of 3 with 100 m spacing and a draw of 0.4 gives 340 m, 40 m from the nearest
    // street.
    const LocalPoint truth{static_cast<int>(rng() % blocks) * spacing +
                               spacing * Uniform(rng, 0.25, 0.75),
                           static_cast<int>(rng() % blocks) * spacing +
                               spacing * Uniform(rng, 0.25, 0.75)};
    WalkPoint point;
    char id[32];
    std::snprintf(id, sizeof(id), "walk-%04d", s + 1);
    point.scan.id = id;
    point.lat_deg = frame.LatOf(truth);
    point.lon_deg = frame.LonOf(truth);
    // One loss is drawn per scan and applied to all its town APs before the sensitivity test, so
    // it thins the scan as well as weakening it. With a maximum of 0 nothing is drawn.
    const double wall_loss =
        options_.walk_wall_loss_max_db > 0.0
            ? Uniform(rng, 0.0, options_.walk_wall_loss_max_db)
            : 0.0;
    grid.Near(truth, [&](size_t i, double d) {
      const double rssi = Rssi(rng, d, aps_[i].tx_offset_db) - wall_loss;
      if (rssi < kSensitivityDbm) return;
      HeardAp heard;
      heard.mac = aps_[i].mac;
      // About one reading in twenty is marked as having no RSSI; rssi_dbm is filled in all the
      // same, so readers must look at has_rssi first.
      heard.has_rssi = !Chance(rng, kEmptyRssiShare);
      heard.rssi_dbm = static_cast<int>(std::lround(rssi));
      point.scan.heard.push_back(heard);
    });
    for (int u = 0; u < options_.unknown_aps_per_scan; ++u) {
      HeardAp heard;
      heard.mac = RandomMac(rng, false);
      heard.has_rssi = true;
      heard.rssi_dbm = static_cast<int>(Uniform(rng, -92, -70));
      point.scan.heard.push_back(heard);
    }
    walk_.push_back(point);
  }
}

void TruePosition(const TrueAp& ap, int epoch, double* lat_deg,
                  double* lon_deg) {
  // The first test keeps APs with epoch -1 at their original place; without it every epoch from 0
  // on would count as after the move.
  const bool moved = ap.moved_in_epoch >= 0 && epoch >= ap.moved_in_epoch;
  *lat_deg = moved ? ap.moved_lat_deg : ap.lat_deg;
  *lon_deg = moved ? ap.moved_lon_deg : ap.lon_deg;
}

bool SyntheticCity::WriteDriveFile(size_t index, std::FILE* out,
                                   DriveStats* stats) const {
  // Any index but 0 returns false and leaves both the file and the stats untouched.
  return index == 0 && WriteDrive(out, stats);
}

std::string SyntheticCity::Describe() const {
  int opted_out = 0, local = 0, moved = 0, moved_after = 0;
  for (const TrueAp& ap : aps_) {
    opted_out += ap.opted_out;
    local += ap.locally_administered;
    moved += ap.moved;
    moved_after += ap.moved_after_drive;
  }
  char text[256];
  std::snprintf(text, sizeof(text),
                "%.1f km square, %zu APs (%d opt-out, %d random MACs, %d moved "
                "during the drive, %d moved after it), %d walk scans",
                options_.size_m / 1000.0, aps_.size(), opted_out, local, moved,
                moved_after, options_.walk_scans);
  return text;
}

bool SyntheticCity::WriteDrive(std::FILE* out, DriveStats* stats) const {
  *stats = DriveStats();
  // A fresh writer restarts the generator and the clock, which makes repeated calls write the same
  // bytes. The flush brings out errors of data still buffered; closing the file is left to the
  // caller.
  DriveWriter writer(*this, out, stats);
  return writer.Write() && std::fflush(out) == 0;
}

}  // namespace demo
}  // namespace telvar
