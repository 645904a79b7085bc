#include "tools/positioning/ap_observation_accumulator.h"

#include <algorithm>
#include <cmath>

namespace telvar {
namespace positioning {
namespace {

// A cluster counts as a place the AP was heard (rather than stray fixes)
// with at least this many observations and this share of them all, packed
// no wider than kJoinRadiusM (stray fixes merged into one slot are not).
constexpr uint32_t kSupportedCount = 2;
constexpr double kSupportedShare = 0.05;

// The least MAR given: a single spot of observations still means the AP
// reaches beyond it.
constexpr double kMinMarM = 15.0;
// The HEPE is the standard error of the weighted centre, scaled so that
// about 68 % of APs lie within it in the synthetic town's radio model; a
// floor keeps well-observed APs from claiming more than fixes can give.
constexpr double kHepeScale = 0.65;
constexpr double kMinHepeM = 5.0;

double FixWeight(double accuracy_m, int rssi_dbm) {
  const double signal = std::pow(10.0, rssi_dbm / 20.0);
  const double a = accuracy_m / 10.0;
  return signal / (1.0 + a * a);
}

double SquaredDistance(const LocalPoint& a, const LocalPoint& b) {
  const double de = a.east_m - b.east_m;
  const double dn = a.north_m - b.north_m;
  return de * de + dn * dn;
}

int Reliability(uint32_t count, double spread_m) {
  const double score = 2.5 * std::log2(static_cast<double>(count)) +
                       std::min(4.0, spread_m / 25.0);
  return std::clamp(static_cast<int>(std::lround(score)), 0, 15);
}

}  // namespace

void ApObservationAccumulator::Cluster::Merge(const Cluster& other) {
  count += other.count;
  weight += other.weight;
  weight_sq += other.weight_sq;
  weighted_east += other.weighted_east;
  weighted_north += other.weighted_north;
  east += other.east;
  north += other.north;
  square += other.square;
  accuracy_sq += other.accuracy_sq;
}

double ApObservationAccumulator::Cluster::Spread() const {
  const LocalPoint c = Centre();
  return std::sqrt(std::max(
      0.0, square / count - (c.east_m * c.east_m + c.north_m * c.north_m)));
}

uint32_t ApObservationAccumulator::observations() const {
  uint32_t total = 0;
  for (int i = 0; i < used_; ++i) total += clusters_[i].count;
  return total;
}

void ApObservationAccumulator::Add(double lat_deg, double lon_deg,
                                   double accuracy_m, int rssi_dbm) {
  if (used_ == 0) frame_ = LocalFrame(lat_deg, lon_deg);
  const LocalPoint p = frame_.ToLocal(lat_deg, lon_deg);
  const double w = FixWeight(accuracy_m, rssi_dbm);
  Cluster single;
  single.count = 1;
  single.weight = w;
  single.weight_sq = w * w;
  single.weighted_east = w * p.east_m;
  single.weighted_north = w * p.north_m;
  single.east = p.east_m;
  single.north = p.north_m;
  single.square = p.east_m * p.east_m + p.north_m * p.north_m;
  single.accuracy_sq = accuracy_m * accuracy_m;

  int nearest = -1;
  double nearest_sq = kJoinRadiusM * kJoinRadiusM;
  for (int i = 0; i < used_; ++i) {
    const double d = SquaredDistance(clusters_[i].Centre(), p);
    if (d <= nearest_sq) {
      nearest = i;
      nearest_sq = d;
    }
  }
  if (nearest >= 0) {
    clusters_[nearest].Merge(single);
  } else if (used_ < kMaxClusters) {
    clusters_[used_++] = single;
  } else {
    MergeCheapestPair(&single);
  }
}

void ApObservationAccumulator::MergeCheapestPair(Cluster* extra) {
  // Candidates are the clusters and the extra one, at index kMaxClusters.
  auto at = [&](int i) -> Cluster& {
    return i == kMaxClusters ? *extra : clusters_[i];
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
  if (best_b != kMaxClusters) clusters_[best_b] = *extra;
}

ApVerdict ApObservationAccumulator::Estimate(const ApLearnOptions& options,
                                             common::ListedAp* ap) const {
  const uint32_t total = observations();
  if (total == 0) return ApVerdict::kTooFewObservations;
  int main = 0;
  for (int i = 1; i < used_; ++i) {
    if (clusters_[i].count > clusters_[main].count) main = i;
  }
  const LocalPoint main_centre = clusters_[main].Centre();
  Cluster kept;
  for (int i = 0; i < used_; ++i) {
    const Cluster& c = clusters_[i];
    const double d = Distance(c.Centre(), main_centre);
    const bool supported = c.count >= kSupportedCount &&
                           c.count >= kSupportedShare * total &&
                           c.Spread() <= kJoinRadiusM;
    if (supported && d > options.max_spread_m) return ApVerdict::kMoved;
    if (d <= kJoinRadiusM) kept.Merge(c);
  }
  if (kept.count < static_cast<uint32_t>(std::max(1, options.min_observations)))
    return ApVerdict::kTooFewObservations;

  const double n = kept.count;
  const LocalPoint position{kept.weighted_east / kept.weight,
                            kept.weighted_north / kept.weight};
  // Spread of the fixes around the estimate, not around their own centre.
  const double own_spread = kept.Spread();
  const double spread = std::sqrt(own_spread * own_spread +
                                  SquaredDistance(position, kept.Centre()));
  const double accuracy_rms = std::sqrt(kept.accuracy_sq / n);
  const double effective_n = kept.weight * kept.weight / kept.weight_sq;

  ap->lat_deg = frame_.LatOf(position);
  ap->lon_deg = frame_.LonOf(position);
  ap->mar_m = std::max(kMinMarM, std::sqrt(2.0) * spread + accuracy_rms);
  ap->hepe_m = std::max(
      kMinHepeM, kHepeScale * std::sqrt(spread * spread / effective_n +
                                        accuracy_rms * accuracy_rms / n));
  ap->reliability = static_cast<uint8_t>(Reliability(kept.count, spread));
  ap->has_hepe = true;
  ap->has_reliability = true;
  return ApVerdict::kLearned;
}

}  // namespace positioning
}  // namespace telvar
