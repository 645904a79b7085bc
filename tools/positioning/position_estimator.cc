#include "tools/positioning/position_estimator.h"

#include <algorithm>
#include <cmath>

#include "tools/positioning/local_frame.h"

namespace telvar {
namespace positioning {
namespace {

// A MAR below this is not believed: no AP is heard over only a few metres.
constexpr double kMinReachM = 20.0;
// An AP heard with no signal strength counts as heard this far below the
// scan's strongest AP (a scan's phone offset is unknown, so only the
// signals' differences say anything).
constexpr double kMissingRssiBelowStrongestDb = 15.0;
// dB of signal per factor ten of weight, as the learner's soft weighting.
constexpr double kDbPerDecade = 14.0;
// Accuracy, fitted so that the truth lies within it for about 68 % of the
// fixes at every number of APs used, in both of the demo's towns. One AP:
// the receiver stands somewhere in its reach, and where the AP itself is
// is uncertain by its HEPE. Several: the error of the weighted centre if the
// APs surrounded the receiver evenly (MAR over the root of the effective
// number of APs), the APs' disagreement (their weighted rms distance from
// the fix), and their HEPE, which does not average out: APs learned from
// the same drive share its errors.
constexpr double kOneApPerMar = 0.3;
constexpr double kOneApPerHepe = 0.6;
constexpr double kManyPerMar = 0.2;
constexpr double kManyPerSpread = 0.1;
constexpr double kManyPerHepe = 0.9;
constexpr double kMinAccuracyM = 10.0;
// APs that may seed the consensus; above the scans of the densest places
// (a few hundred APs), so that only scans beyond them are bounded.
constexpr size_t kMaxSeedCandidates = 256;

struct Placed {
  LocalPoint at;
  double reach = 0.0;
  double mar = 0.0;
  double hepe = 0.0;
  double variance = 0.0;
  double weight = 0.0;
};

std::vector<Placed> Place(const std::vector<KnownAp>& aps,
                          const LocalFrame& frame) {
  int strongest = -200;
  bool any_rssi = false;
  for (const KnownAp& ap : aps) {
    if (!ap.has_rssi) continue;
    any_rssi = true;
    strongest = std::max(strongest, ap.rssi_dbm);
  }
  std::vector<Placed> placed;
  placed.reserve(aps.size());
  for (const KnownAp& ap : aps) {
    Placed p;
    p.at = frame.ToLocal(ap.lat_deg, ap.lon_deg);
    p.mar = std::max(ap.mar_m, kMinReachM);
    p.hepe = ap.hepe_m;
    p.reach = p.mar + ap.hepe_m;
    p.variance = p.mar * p.mar / 2.0 + ap.hepe_m * ap.hepe_m;
    const double below = !any_rssi     ? 0.0
                         : ap.has_rssi ? strongest - ap.rssi_dbm
                                       : kMissingRssiBelowStrongestDb;
    p.weight = std::pow(10.0, -below / kDbPerDecade) / p.variance;
    placed.push_back(p);
  }
  return placed;
}

// Two APs agree when their reaches overlap.
bool Agree(const Placed& a, const Placed& b) {
  return Distance(a.at, b.at) <= a.reach + b.reach;
}

LocalPoint WeightedCentre(const std::vector<Placed>& aps,
                          const std::vector<bool>& in) {
  double w = 0.0, east = 0.0, north = 0.0;
  for (size_t i = 0; i < aps.size(); ++i) {
    if (!in[i]) continue;
    w += aps[i].weight;
    east += aps[i].weight * aps[i].at.east_m;
    north += aps[i].weight * aps[i].at.north_m;
  }
  return {east / w, north / w};
}

// The APs that may seed the consensus, in the order heard: all of them in a
// scan of up to kMaxSeedCandidates, else the kMaxSeedCandidates that weigh
// most. Each candidate is judged against every AP, so bounding the
// candidates keeps the consensus linear in the size of the scan (a scan of
// 100 000 APs costs 256 agreement tests per AP, not 100 000). The seed should
// lie near the receiver, and the heaviest APs (loud and precisely learned)
// are the likeliest to.
std::vector<size_t> SeedCandidates(const std::vector<Placed>& aps) {
  std::vector<size_t> candidates(aps.size());
  for (size_t i = 0; i < aps.size(); ++i) candidates[i] = i;
  if (aps.size() <= kMaxSeedCandidates) return candidates;
  const auto heavier = [&aps](size_t a, size_t b) {
    return aps[a].weight != aps[b].weight ? aps[a].weight > aps[b].weight
                                          : a < b;
  };
  std::nth_element(candidates.begin(),
                   candidates.begin() + kMaxSeedCandidates - 1,
                   candidates.end(), heavier);
  candidates.resize(kMaxSeedCandidates);
  std::sort(candidates.begin(), candidates.end());
  return candidates;
}

// Which APs form the consensus.
std::vector<bool> Consensus(const std::vector<Placed>& aps) {
  // The seed is the AP the most others agree with (their reaches judge
  // it, not a fixed slack), among equals the one whose agreeing APs carry
  // the most weight. Counting APs keeps one loud AP from winning.
  size_t seed = 0;
  int best_count = -1;
  double best_weight = -1.0;
  for (const size_t i : SeedCandidates(aps)) {
    int count = 0;
    double weight = 0.0;
    for (const Placed& other : aps) {
      if (!Agree(aps[i], other)) continue;
      ++count;
      weight += other.weight;
    }
    if (count > best_count || (count == best_count && weight > best_weight)) {
      best_count = count;
      best_weight = weight;
      seed = i;
    }
  }
  std::vector<bool> in(aps.size());
  for (size_t i = 0; i < aps.size(); ++i) in[i] = Agree(aps[seed], aps[i]);
  // Then those whose reach covers the set's centre, twice over, so that the
  // set settles around its centre rather than its seed.
  for (int round = 0; round < 2; ++round) {
    const LocalPoint centre = WeightedCentre(aps, in);
    std::vector<bool> next(aps.size());
    bool any = false;
    for (size_t i = 0; i < aps.size(); ++i) {
      next[i] = Distance(aps[i].at, centre) <= aps[i].reach;
      any = any || next[i];
    }
    if (!any) break;
    in = next;
  }
  return in;
}

PositionFix FixAt(const LocalFrame& frame, const LocalPoint& at,
                  double accuracy_m, int used) {
  PositionFix fix;
  fix.valid = true;
  fix.lat_deg = frame.LatOf(at);
  fix.lon_deg = frame.LonOf(at);
  fix.accuracy_m = std::max(kMinAccuracyM, accuracy_m);
  fix.aps_used = used;
  return fix;
}

// The yardstick's weight: 10^(rssi / 20), an AP without RSSI as at -85 dBm.
double SignalWeight(const KnownAp& ap) {
  return std::pow(10.0, (ap.has_rssi ? ap.rssi_dbm : -85) / 20.0);
}

}  // namespace

PositionFix EstimatePosition(const std::vector<KnownAp>& aps) {
  if (aps.empty()) return PositionFix();
  const LocalFrame frame(aps[0].lat_deg, aps[0].lon_deg);
  const std::vector<Placed> placed = Place(aps, frame);
  const std::vector<bool> in = Consensus(placed);
  const LocalPoint centre = WeightedCentre(placed, in);

  double w = 0.0, w_sq = 0.0, w_distance_sq = 0.0, w_mar = 0.0, w_hepe = 0.0;
  int used = 0;
  for (size_t i = 0; i < placed.size(); ++i) {
    if (!in[i]) continue;
    const Placed& p = placed[i];
    const double d = Distance(p.at, centre);
    w += p.weight;
    w_sq += p.weight * p.weight;
    w_distance_sq += p.weight * d * d;
    w_mar += p.weight * p.mar;
    w_hepe += p.weight * p.hepe;
    ++used;
  }
  const double effective_n = w * w / w_sq;
  const double spread = std::sqrt(w_distance_sq / w);
  const double mar = w_mar / w;
  const double hepe = w_hepe / w;
  const double accuracy =
      used == 1
          ? kOneApPerMar * mar + kOneApPerHepe * hepe
          : std::sqrt(kManyPerMar * kManyPerMar * mar * mar / effective_n +
                      kManyPerSpread * kManyPerSpread * spread * spread +
                      kManyPerHepe * kManyPerHepe * hepe * hepe);
  return FixAt(frame, centre, accuracy, used);
}

PositionFix SignalWeightedCentroid(const std::vector<KnownAp>& aps) {
  if (aps.empty()) return PositionFix();
  const LocalFrame frame(aps[0].lat_deg, aps[0].lon_deg);
  double w = 0.0, east = 0.0, north = 0.0;
  for (const KnownAp& ap : aps) {
    const LocalPoint p = frame.ToLocal(ap.lat_deg, ap.lon_deg);
    const double s = SignalWeight(ap);
    w += s;
    east += s * p.east_m;
    north += s * p.north_m;
  }
  return FixAt(frame, {east / w, north / w}, 0.0, static_cast<int>(aps.size()));
}

}  // namespace positioning
}  // namespace telvar
