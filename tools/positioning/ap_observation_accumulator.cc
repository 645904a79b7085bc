#include "tools/positioning/ap_observation_accumulator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace telvar {
namespace positioning {
namespace {

// A cluster counts as a place the AP was heard (rather than stray fixes)
// with at least this many observations and this share of them all.
constexpr uint32_t kSupportedCount = 2;
constexpr double kSupportedShare = 0.05;
// Readings this many seconds apart or less count as neighbours for the
// signal's roughness.
constexpr int64_t kStepS = 2;
// Far jumps that make an AP mobile (a stray fix gives two: out and back).
constexpr int kMobileJumps = 3;

// dB of signal per factor ten of weight: the soft weighting suits APs heard
// over a small range from all sides, where each reading's shadowing is
// noise to average out; the sharp one suits APs heard from far and from one
// side, where the weak fixes lie far out along the street. The estimate
// moves from the one to the other as the soft-weighted spread of the fixes
// grows from kSoftSpreadM to kSharpSpreadM. A rough signal (RSSI changing
// by more than kSoftRoughDb, root mean square, from one second to the next,
// as shadowing drawn anew for every reading makes it) keeps the soft
// weighting whatever the spread: the sharp one would follow the few loudest
// draws of that noise rather than the fixes closest to the AP. Below
// kSharpRoughDb the spread alone decides; in between the two are blended.
constexpr double kSoftDbPerDecade = 14.0;
constexpr double kSharpDbPerDecade = 7.0;
constexpr double kSoftSpreadM = 60.0;
constexpr double kSharpSpreadM = 150.0;
constexpr double kSharpRoughDb = 4.5;
constexpr double kSoftRoughDb = 5.5;

// The least MAR given: a single spot of observations still means the AP
// reaches beyond it.
constexpr double kMinMarM = 15.0;
// MAR per signal-weighted rms distance of the fixes from the estimate: the
// range of the strong observations, which is how far a receiver hears an AP
// whose shadowing stays the same over tens of metres (a spot the drive
// heard weakly stays weak for every receiver there).
constexpr double kMarPerRms = 1.5;
// MAR per rms distance of every fix from the estimate, for a rough signal
// (see kSoftRoughDb): where shadowing is drawn anew for every reading, a
// receiver as far out as the weak fixes hears the AP as often as the drive
// did, so the range is that of all the fixes, the radius of a disc of that
// rms. The strong observations alone would split APs that one indoor
// receiver hears from their far ends. Between kSharpRoughDb and
// kSoftRoughDb the two ranges are blended.
constexpr double kMarPerRoughSpread = 1.41421356;
// A roughness counts for the MAR once measured over this many steps, fully
// over the second: an AP heard on a few short passes gives a few dozen,
// too few to tell a rough signal from the fading of a weak one, and its
// strong observations then give its range.
constexpr uint32_t kRoughMarFewSteps = 80;
constexpr uint32_t kRoughMarManySteps = 120;
// HEPE, as the root of the sum of squares of
//  - the standard error of the weighted centre (kHepeSpreadScale of the
//    spread over the root of the effective number of fixes) and of the
//    fixes' claimed accuracies;
//  - a one-sided view: fixes that lie along one line (width below
//    kHepeNarrowM) cannot tell how far to its side the AP stands;
//  - shadowing that stays the same over tens of metres, which no number of
//    fixes averages out: it shows as a signal that changes little from one
//    second to the next (RSSI roughness below kHepeSmoothDb, where
//    shadowing drawn anew for every reading gives 5 to 7 dB), and its bias
//    grows with the spread;
//  - kMinHepeM, what fixes can give at best.
// The factors put the truth within HEPE for about 68 % of learned APs in
// both of the demo's towns.
constexpr double kHepeSpreadScale = 0.3;
constexpr double kHepeNarrowM = 40.0;
constexpr double kHepeNarrowScale = 1.5;
constexpr double kHepeSmoothDb = 6.0;
constexpr double kHepeSmoothShare = 0.5;
constexpr double kMinHepeM = 4.0;

// 10^(rssi / db_per_decade) for the RSSI values a reader lets through
// (-150 to -1 dBm), from a table: a power per row is the learner's costliest
// step otherwise.
class SignalTable {
 public:
  explicit SignalTable(double db_per_decade) {
    for (int i = 0; i < kSize; ++i) {
      table_[i] = std::pow(10.0, -i / db_per_decade);
    }
  }
  double operator()(int rssi_dbm) const {
    return table_[std::clamp(-rssi_dbm, 0, kSize - 1)];
  }

 private:
  static constexpr int kSize = 151;
  double table_[kSize];
};

// Readings of an AP more than this many seconds apart belong to two
// bursts: the receiver passed by twice.
constexpr int64_t kBurstGapS = 30;
// The farthest a fixed AP heard at r dBm can be: 10^((kReachDbm - r) /
// (10 kReachExponent)) m, path loss as weak as in open suburbs with 10 dB
// to spare for a strong radio and high shadowing.
constexpr double kReachDbm = -30.0;
constexpr double kReachExponent = 2.2;
// The least reach, however loud the burst: a burst's place is the fix of
// its loudest reading, which lies tens of metres from the AP even when the
// car passes close (the AP stands back from the street, the car travels 10
// to 15 m between readings, the fix is off by a few metres and shadowing
// puts the loudest spot beside the nearest one). Without it a fixed AP met
// loudly from two streets on either side of its block is taken for a
// mobile one.
constexpr double kMinReachM = 60.0;
// A newer burst this far from the AP's place, at least, shows it has left.
constexpr double kLeftFarM = 500.0;
// A claimed accuracy is about a one-sigma radius (68 % of fixes within it);
// three times it holds all but about one fix in 20 000 of a normal error.
constexpr double kRoughFixSigmas = 3.0;
// The worst accuracy a sighting's byte holds.
constexpr double kMaxRoughAccuracyM = 255.0;

double Reach(int rssi_dbm) {
  static const SignalTable inverse(-10.0 * kReachExponent);
  static const double scale =
      std::pow(10.0, kReachDbm / (10.0 * kReachExponent));
  return std::max(kMinReachM, scale * inverse(rssi_dbm));
}

// A fix of claimed accuracy a counts 1 / (1 + (a / 10 m)^2).
double AccuracyWeight(double accuracy_m) {
  const double a = accuracy_m / 10.0;
  return 1.0 / (1.0 + a * a);
}

double SquaredDistance(const LocalPoint& a, const LocalPoint& b) {
  const double de = a.east_m - b.east_m;
  const double dn = a.north_m - b.north_m;
  return de * de + dn * dn;
}

// How far the estimate moves from the soft-weighted centre to the sharp
// one, 0 to 1, for the fixes' soft-weighted spread and the signal's
// roughness (-1 when unknown, which leaves the spread to decide).
double SharpShare(double soft_spread_m, double roughness_db) {
  const double by_spread = std::clamp(
      (soft_spread_m - kSoftSpreadM) / (kSharpSpreadM - kSoftSpreadM), 0.0,
      1.0);
  const double by_roughness =
      roughness_db < 0.0 ? 1.0
                         : std::clamp((kSoftRoughDb - roughness_db) /
                                          (kSoftRoughDb - kSharpRoughDb),
                                      0.0, 1.0);
  return by_spread * by_roughness;
}

// How far the MAR moves from the strong observations' range to that of
// every fix, 0 to 1, for the signal's roughness (-1 when unknown, which
// keeps the strong range) and the number of steps it was measured over.
double RoughMarShare(double roughness_db, uint32_t steps) {
  if (roughness_db < 0.0) return 0.0;
  const double by_roughness = std::clamp(
      (roughness_db - kSharpRoughDb) / (kSoftRoughDb - kSharpRoughDb), 0.0,
      1.0);
  const double by_steps =
      std::clamp((static_cast<double>(steps) - kRoughMarFewSteps) /
                     (kRoughMarManySteps - kRoughMarFewSteps),
                 0.0, 1.0);
  return by_roughness * by_steps;
}

int Reliability(uint32_t count, double spread_m) {
  const double score = 2.5 * std::log2(static_cast<double>(count)) +
                       std::min(4.0, spread_m / 25.0);
  return std::clamp(static_cast<int>(std::lround(score)), 0, 15);
}

// Seconds between two spans of time, 0 when they overlap.
int64_t Gap(int64_t first_a, int64_t last_a, int64_t first_b, int64_t last_b) {
  return std::max<int64_t>({0, first_b - last_a, first_a - last_b});
}

}  // namespace

// Add and the two Merges run for every row a cluster takes; left to
// itself the compiler calls them.
inline void ApObservationAccumulator::Weighted::Add(double w,
                                                    const LocalPoint& p,
                                                    double p_square) {
  weight += w;
  weight_sq += w * w;
  east += w * p.east_m;
  north += w * p.north_m;
  square += w * p_square;
}

inline void ApObservationAccumulator::Weighted::Merge(const Weighted& other) {
  weight += other.weight;
  weight_sq += other.weight_sq;
  east += other.east;
  north += other.north;
  square += other.square;
}

double ApObservationAccumulator::Weighted::RmsFrom(const LocalPoint& p) const {
  const double mean_sq = square / weight -
                         2.0 * (p.east_m * east + p.north_m * north) / weight +
                         p.east_m * p.east_m + p.north_m * p.north_m;
  return std::sqrt(std::max(0.0, mean_sq));
}

inline void ApObservationAccumulator::Cluster::Merge(const Cluster& other) {
  count += other.count;
  soft.Merge(other.soft);
  sharp.Merge(other.sharp);
  east += other.east;
  north += other.north;
  square += other.square;
  east_sq += other.east_sq;
  east_north += other.east_north;
  accuracy_sq += other.accuracy_sq;
  first_s = timed() && other.timed() ? std::min(first_s, other.first_s) : 0;
  last_s = std::max(last_s, other.last_s);
}

double ApObservationAccumulator::Cluster::Spread() const {
  const LocalPoint c = Centre();
  return std::sqrt(std::max(
      0.0, square / count - (c.east_m * c.east_m + c.north_m * c.north_m)));
}

double ApObservationAccumulator::Cluster::Width() const {
  const LocalPoint c = Centre();
  const double var_e = east_sq / count - c.east_m * c.east_m;
  const double var_n = (square - east_sq) / count - c.north_m * c.north_m;
  const double cov = east_north / count - c.east_m * c.north_m;
  // The smaller eigenvalue of the covariance matrix.
  const double half_trace = (var_e + var_n) / 2.0;
  const double root = std::sqrt(
      std::max(0.0, half_trace * half_trace - (var_e * var_n - cov * cov)));
  return std::sqrt(std::max(0.0, half_trace - root));
}

uint32_t ApObservationAccumulator::observations() const {
  uint32_t total = 0;
  for (int i = 0; i < used_; ++i) total += cluster(i).count;
  return total;
}

// The notes of jumps, steps and peaks, too, are taken once a row.
inline void ApObservationAccumulator::NoteJump(const LocalPoint& p,
                                               int64_t time_s) {
  if (time_s != 0 && last_s_ != 0 &&
      std::llabs(time_s - last_s_) < kMobileGapS &&
      SquaredDistance(p, last_at_) > kMobileJumpM * kMobileJumpM &&
      far_jumps_ < 255) {
    ++far_jumps_;
  }
  last_at_ = p;
  last_s_ = time_s;
}

inline void ApObservationAccumulator::NoteStep(int rssi_dbm, int64_t time_s) {
  if (time_s != 0 && time_s - last_s_ >= 1 && time_s - last_s_ <= kStepS) {
    const double d = rssi_dbm - last_rssi_;
    step_sq_ += d * d;
    ++steps_;
  }
  last_rssi_ = static_cast<int8_t>(std::max(-128, rssi_dbm));
}

double ApObservationAccumulator::SignalRoughness() const {
  return steps_ == 0 ? -1.0 : std::sqrt(step_sq_ / steps_);
}

inline void ApObservationAccumulator::NotePeak(const LocalPoint& p,
                                               int rssi_dbm, int64_t time_s) {
  if (time_s <= 0 || time_s > UINT32_MAX) return;
  const bool same_burst =
      burst_.time_s != 0 && time_s >= last_s_ && time_s - last_s_ <= kBurstGapS;
  if (!same_burst && burst_.time_s != 0) {
    KeepPeak(burst_);
    if (burst_.time_s >= newest_.time_s) newest_ = burst_;
    burst_ = Peak();
  }
  const int8_t rssi = static_cast<int8_t>(std::max(-127, rssi_dbm));
  if (burst_.time_s == 0 || rssi > burst_.loudest_dbm) {
    burst_.second_dbm = burst_.loudest_dbm;
    burst_.loudest_dbm = rssi;
    burst_.east_m = static_cast<float>(p.east_m);
    burst_.north_m = static_cast<float>(p.north_m);
    burst_.time_s = static_cast<uint32_t>(time_s);
  } else if (rssi > burst_.second_dbm) {
    burst_.second_dbm = rssi;
  }
}

inline void ApObservationAccumulator::KeepPeak(const Peak& peak) {
  int slot = kPeaks;
  while (slot > 0 && (peaks_[slot - 1].time_s == 0 ||
                      peaks_[slot - 1].Level() < peak.Level())) {
    --slot;
  }
  if (slot == kPeaks) return;
  for (int i = kPeaks - 1; i > slot; --i) peaks_[i] = peaks_[i - 1];
  peaks_[slot] = peak;
}

bool ApObservationAccumulator::PeaksContradict() const {
  Peak all[kPeaks + 1];
  int n = 0;
  for (const Peak& peak : peaks_) {
    if (peak.time_s != 0) all[n++] = peak;
  }
  if (burst_.time_s != 0) all[n++] = burst_;
  for (int a = 0; a < n; ++a) {
    for (int b = a + 1; b < n; ++b) {
      if (std::llabs(static_cast<int64_t>(all[a].time_s) - all[b].time_s) >=
          kMobileGapS)
        continue;
      const double reach = Reach(all[a].Level()) + Reach(all[b].Level());
      if (std::hypot(all[a].east_m - all[b].east_m,
                     all[a].north_m - all[b].north_m) > reach)
        return true;
    }
  }
  return false;
}

ApObservationAccumulator::Peak ApObservationAccumulator::Newest() const {
  return burst_.time_s >= newest_.time_s ? burst_ : newest_;
}

bool ApObservationAccumulator::LeftSince(const Cluster& place) const {
  const Peak newest = Newest();
  if (!place.timed() || newest.time_s == 0 ||
      newest.time_s < place.last_s + kMobileGapS)
    return false;
  const LocalPoint at{newest.east_m, newest.north_m};
  return Distance(at, place.Centre()) >
         std::max(kLeftFarM, Reach(newest.Level()) +
                                 kRoughFixSigmas * newest.rough_accuracy_m);
}

void ApObservationAccumulator::AddRoughFix(double lat_deg, double lon_deg,
                                           double accuracy_m, int rssi_dbm,
                                           int64_t time_s) {
  // An accuracy beyond what a sighting holds, or NaN, says nothing.
  if (!(accuracy_m <= kMaxRoughAccuracyM) || time_s <= 0 ||
      time_s > UINT32_MAX || static_cast<uint32_t>(time_s) < newest_.time_s)
    return;
  if (!framed_) {
    frame_ = LocalFrame(lat_deg, lon_deg);
    framed_ = true;
  }
  const LocalPoint p = frame_.ToLocal(lat_deg, lon_deg);
  Peak sighting;
  sighting.east_m = static_cast<float>(p.east_m);
  sighting.north_m = static_cast<float>(p.north_m);
  sighting.time_s = static_cast<uint32_t>(time_s);
  sighting.loudest_dbm = static_cast<int8_t>(std::clamp(rssi_dbm, -127, -1));
  sighting.rough_accuracy_m =
      static_cast<uint8_t>(std::max(1.0, std::ceil(accuracy_m)));
  newest_ = sighting;
}

void ApObservationAccumulator::Add(double lat_deg, double lon_deg,
                                   double accuracy_m, int rssi_dbm,
                                   int64_t time_s) {
  if (!framed_) {
    frame_ = LocalFrame(lat_deg, lon_deg);
    framed_ = true;
  }
  const LocalPoint p = frame_.ToLocal(lat_deg, lon_deg);
  NoteStep(rssi_dbm, time_s);
  NotePeak(p, rssi_dbm, time_s);
  NoteJump(p, time_s);
  static const SignalTable soft(kSoftDbPerDecade);
  static const SignalTable sharp(kSharpDbPerDecade);
  const double a = AccuracyWeight(accuracy_m);
  const double square = p.east_m * p.east_m + p.north_m * p.north_m;
  Cluster single;
  single.count = 1;
  single.soft.Add(a * soft(rssi_dbm), p, square);
  single.sharp.Add(a * sharp(rssi_dbm), p, square);
  single.east = p.east_m;
  single.north = p.north_m;
  single.square = square;
  single.east_sq = p.east_m * p.east_m;
  single.east_north = p.east_m * p.north_m;
  single.accuracy_sq = accuracy_m * accuracy_m;
  single.first_s = time_s;
  single.last_s = time_s;

  int nearest = -1;
  double nearest_sq = kJoinRadiusM * kJoinRadiusM;
  for (int i = 0; i < used_; ++i) {
    const double d = SquaredDistance(cluster(i).Centre(), p);
    if (d <= nearest_sq) {
      nearest = i;
      nearest_sq = d;
    }
  }
  if (nearest >= 0) {
    cluster(nearest).Merge(single);
  } else if (used_ < kMaxClusters) {
    if (used_ == 1 && !more_) {
      more_ = std::make_unique<Cluster[]>(kMaxClusters - 1);
    }
    cluster(used_++) = single;
  } else {
    MergeCheapestPair(&single);
  }
}

void ApObservationAccumulator::MergeCheapestPair(Cluster* extra) {
  // Candidates are the clusters and the extra one, at index kMaxClusters.
  auto at = [&](int i) -> Cluster& {
    return i == kMaxClusters ? *extra : cluster(i);
  };
  int best_a = 0, best_b = 1;
  double best_cost = HUGE_VAL;
  for (int a = 0; a <= kMaxClusters; ++a) {
    for (int b = a + 1; b <= kMaxClusters; ++b) {
      const double na = at(a).count, nb = at(b).count;
      const double cost =
          SquaredDistance(at(a).Centre(), at(b).Centre()) * na * nb / (na + nb);
      if (cost < best_cost) {
        best_cost = cost;
        best_a = a;
        best_b = b;
      }
    }
  }
  // best_a < best_b, so best_a is always a slot; the extra cluster takes
  // best_b's slot when best_b was not itself the extra one.
  at(best_a).Merge(at(best_b));
  if (best_b != kMaxClusters) cluster(best_b) = *extra;
}

bool ApObservationAccumulator::Mobile(const ApLearnOptions& options) const {
  if (far_jumps_ >= kMobileJumps) return true;
  if (PeaksContradict()) return true;
  for (int a = 0; a < used_; ++a) {
    const Cluster& ca = cluster(a);
    for (int b = a + 1; b < used_; ++b) {
      const Cluster& cb = cluster(b);
      if (ca.count < kSupportedCount || cb.count < kSupportedCount) continue;
      if (!ca.timed() || !cb.timed() ||
          Gap(ca.first_s, ca.last_s, cb.first_s, cb.last_s) >= kMobileGapS)
        continue;
      if (Distance(ca.Centre(), cb.Centre()) > options.max_spread_m)
        return true;
    }
  }
  return false;
}

int ApObservationAccumulator::MainCluster(const ApLearnOptions& options,
                                          ApVerdict* verdict) const {
  const uint32_t total = observations();
  auto supported = [&](const Cluster& c) {
    return c.count >= kSupportedCount && c.count >= kSupportedShare * total;
  };
  int largest = 0;
  for (int i = 1; i < used_; ++i) {
    if (cluster(i).count > cluster(largest).count) largest = i;
  }
  if (Mobile(options)) {
    *verdict = ApVerdict::kMobile;
    return -1;
  }
  // The newest of the places far from another, if any.
  int newest = -1;
  bool untimed = false;
  for (int a = 0; a < used_; ++a) {
    for (int b = a + 1; b < used_; ++b) {
      const Cluster& ca = cluster(a);
      const Cluster& cb = cluster(b);
      if (ca.count < kSupportedCount || cb.count < kSupportedCount) continue;
      // Stray fixes merged into one slot are no place.
      if (!supported(ca) && !supported(cb)) continue;
      if (ca.Spread() > kJoinRadiusM || cb.Spread() > kJoinRadiusM) continue;
      if (Distance(ca.Centre(), cb.Centre()) <= options.max_spread_m) continue;
      if (!ca.timed() || !cb.timed()) {
        untimed = true;
        continue;
      }
      for (int i : {a, b}) {
        if (newest < 0 || cluster(i).last_s > cluster(newest).last_s) {
          newest = i;
        }
      }
    }
  }
  if (untimed) {
    *verdict = ApVerdict::kMoved;
    return -1;
  }
  if (newest < 0) {
    *verdict =
        LeftSince(cluster(largest)) ? ApVerdict::kMoved : ApVerdict::kLearned;
    return *verdict == ApVerdict::kMoved ? -1 : largest;
  }
  if (!supported(cluster(newest))) {
    *verdict = ApVerdict::kMoved;
    return -1;
  }
  *verdict = ApVerdict::kRelocated;
  return newest;
}

ApVerdict ApObservationAccumulator::Estimate(const ApLearnOptions& options,
                                             common::ListedAp* ap) const {
  if (observations() == 0) return ApVerdict::kTooFewObservations;
  ApVerdict verdict = ApVerdict::kLearned;
  const int main = MainCluster(options, &verdict);
  if (main < 0) return verdict;
  const LocalPoint main_centre = cluster(main).Centre();
  Cluster kept;
  for (int i = 0; i < used_; ++i) {
    const Cluster& c = cluster(i);
    if (Distance(c.Centre(), main_centre) > kJoinRadiusM) continue;
    // At a new place only what was heard there since counts.
    if (verdict == ApVerdict::kRelocated && i != main &&
        c.last_s < cluster(main).first_s)
      continue;
    kept.Merge(c);
  }
  if (kept.count < static_cast<uint32_t>(std::max(1, options.min_observations)))
    return ApVerdict::kTooFewObservations;

  const double n = kept.count;
  const LocalPoint soft_centre = kept.soft.Centre();
  const double soft_spread = kept.soft.RmsFrom(soft_centre);
  const double roughness = SignalRoughness();
  const double t = SharpShare(soft_spread, roughness);
  const LocalPoint sharp_centre = kept.sharp.Centre();
  const LocalPoint position{
      soft_centre.east_m + t * (sharp_centre.east_m - soft_centre.east_m),
      soft_centre.north_m + t * (sharp_centre.north_m - soft_centre.north_m)};
  const Weighted& weights = t < 0.5 ? kept.soft : kept.sharp;
  // Spread of the fixes around the estimate, not around their own centre.
  const double own_spread = kept.Spread();
  const double spread = std::sqrt(own_spread * own_spread +
                                  SquaredDistance(position, kept.Centre()));
  const double accuracy_rms = std::sqrt(kept.accuracy_sq / n);
  const double effective_n =
      weights.weight * weights.weight / weights.weight_sq;
  const double weighted_rms = weights.RmsFrom(position);

  ap->lat_deg = frame_.LatOf(position);
  ap->lon_deg = frame_.LonOf(position);
  const double strong_range = kMarPerRms * weighted_rms;
  const double rough_range = kMarPerRoughSpread * spread;
  const double range = strong_range + RoughMarShare(roughness, steps_) *
                                          (rough_range - strong_range);
  ap->mar_m = std::max(kMinMarM, range + accuracy_rms);
  const double standard_error = std::sqrt(kHepeSpreadScale * kHepeSpreadScale *
                                              spread * spread / effective_n +
                                          accuracy_rms * accuracy_rms / n);
  const double one_sided =
      kHepeNarrowScale * std::max(0.0, kHepeNarrowM - kept.Width());
  // Unknown roughness (no readings a second apart) counts as half smooth.
  const double smoothness =
      roughness < 0.0
          ? 0.5
          : std::max(0.0, kHepeSmoothDb - roughness) / kHepeSmoothDb;
  const double correlated = kHepeSmoothShare * smoothness * spread;
  ap->hepe_m =
      std::sqrt(standard_error * standard_error + one_sided * one_sided +
                correlated * correlated + kMinHepeM * kMinHepeM);
  ap->reliability = static_cast<uint8_t>(Reliability(kept.count, spread));
  ap->has_hepe = true;
  ap->has_reliability = true;
  return verdict;
}

}  // namespace positioning
}  // namespace telvar
