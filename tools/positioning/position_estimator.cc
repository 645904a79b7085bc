#include "tools/positioning/position_estimator.h"

#include <algorithm>
#include <cmath>

#include "tools/positioning/local_frame.h"

namespace telvar {
namespace positioning {
namespace {

// A MAR below this is not believed: no AP is heard over only a few metres.
constexpr double kMinReachM = 20.0;
// dB of signal per factor ten of weight. Fitted on the demo's two towns:
// steeper (fewer dB per decade) trusts the loudest AP too much where walls
// and shadowing make a near AP sound far.
constexpr double kDbPerDecade = 17.0;
// Accuracy, fitted so that the truth lies within it for about 68 % of the
// fixes at every number of APs heard, from one to a few hundred, on more
// runs of the demo's towns and dense blocks than it was then checked on (see
// docs/ACCURACY.md). One AP: the receiver stands somewhere in its reach, and
// where the AP itself is is uncertain by its HEPE; heard loud, the receiver
// stands nearer to it than heard faintly, so the radius shrinks tenfold per
// kOneApDbPerDecade of level above a typical faint level, to which a missing
// level counts as equal. Several: three parts added in quadrature, each
// following the effective number of agreeing APs at its own rate. The
// reach falls fast, since APs on all sides pin the receiver between them.
// The spread of the agreeing APs about the fix falls slower: the receiver is
// rarely at the centre of the APs it hears (a room at the edge of a dense
// block hears the block on one side). The APs' HEPE does not fall: APs
// learned from the same drive share its errors, so they do not average out
// (fitted freely, its power came out at nought), which keeps a dense scan
// of hundreds of APs from a radius of a few metres.
// The reach here is one for every AP, not its MAR: the MAR spans every fix
// of an AP with a rough signal and only the strong ones of an AP with a
// smooth one, so APs heard from alike far carry MARs that differ by half,
// and a radius that followed them held the truth for 78 to 81 % of the
// fixes where the APs' signal is rough (the demo's default town) against
// 65 to 70 % where it is smooth (its hard town).
constexpr double kAccuracyReachM = 120.0;
constexpr double kOneApPerReach = 0.32;
constexpr double kOneApPerHepe = 0.81;
constexpr double kOneApTypicalDbm = -90.0;
constexpr double kOneApDbPerDecade = 37.0;
// Levels beyond these say no more: the faintest is about where phones stop
// hearing, and louder than the loudest the AP may as well be in the room.
constexpr double kOneApFaintestDbm = -95.0;
constexpr double kOneApLoudestDbm = -75.0;
constexpr double kManyPerReach = 0.46;
constexpr double kManyReachFallsWithApsPower = 3.1;
constexpr double kManyPerHepe = 0.56;
constexpr double kManyPerSpread = 1.17;
constexpr double kManySpreadFallsWithApsPower = 1.4;
constexpr double kMinAccuracyM = 10.0;
// The most a level counts below the scan's strongest: more than any radio
// hears between its loudest and faintest AP. Beyond it a weight would fall
// to nothing, and a consensus of weightless APs has no centre.
constexpr double kMaxBelowStrongestDb = 200.0;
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
  bool has_rssi = false;
  double rssi_dbm = 0.0;
};

// Signals count by how far below the scan's strongest they were heard: a
// scan's phone offset is unknown, so only the differences say anything. An
// AP heard with no signal strength counts as heard as weakly as the scan's
// weakest level: it was heard, and nothing says louder. Counting it lower
// still let one weak AP far off outweigh two unlevelled ones beside the
// receiver.
std::vector<Placed> Place(const std::vector<KnownAp>& aps,
                          const LocalFrame& frame) {
  int strongest = -200;
  int weakest = 0;
  bool any_rssi = false;
  for (const KnownAp& ap : aps) {
    if (!ap.has_rssi) continue;
    strongest = any_rssi ? std::max(strongest, ap.rssi_dbm) : ap.rssi_dbm;
    weakest = any_rssi ? std::min(weakest, ap.rssi_dbm) : ap.rssi_dbm;
    any_rssi = true;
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
    p.has_rssi = ap.has_rssi;
    p.rssi_dbm = ap.rssi_dbm;
    // In doubles, as a level may be any int; capped so that the weight
    // stays far from underflow.
    const double below =
        !any_rssi ? 0.0
                  : std::min(kMaxBelowStrongestDb,
                             static_cast<double>(strongest) -
                                 (ap.has_rssi ? ap.rssi_dbm : weakest));
    // By the root of the variance, not the variance: weighed by the
    // square of its reach, one AP whose MAR came out small (learned from
    // few or one-sided observations) outweighs all the others. The demo's
    // towns locate better with the root.
    p.weight = std::pow(10.0, -below / kDbPerDecade) / std::sqrt(p.variance);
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

// The radius of a fix from one AP (see the constants above).
double OneApAccuracy(const Placed& ap) {
  const double heard =
      ap.has_rssi ? std::clamp(ap.rssi_dbm, kOneApFaintestDbm, kOneApLoudestDbm)
                  : kOneApTypicalDbm;
  return std::hypot(kOneApPerReach * kAccuracyReachM, kOneApPerHepe * ap.hepe) *
         std::pow(10.0, (kOneApTypicalDbm - heard) / kOneApDbPerDecade);
}

// The radius around `centre` from the agreeing APs `in` alone (see the
// constants above). The HEPE and the spread are weighted means over those
// APs; the powers are of the variance, hence halved for the radius.
double AgreeingAccuracy(const std::vector<Placed>& aps,
                        const std::vector<bool>& in, const LocalPoint& centre,
                        int used) {
  double w = 0.0, w_sq = 0.0, w_distance_sq = 0.0, w_hepe = 0.0;
  const Placed* only = nullptr;
  for (size_t i = 0; i < aps.size(); ++i) {
    if (!in[i]) continue;
    const Placed& p = aps[i];
    const double d = Distance(p.at, centre);
    w += p.weight;
    w_sq += p.weight * p.weight;
    w_distance_sq += p.weight * d * d;
    w_hepe += p.weight * p.hepe;
    only = &p;
  }
  if (used == 1) return OneApAccuracy(*only);
  const double effective_n = w * w / w_sq;
  const double hepe = w_hepe / w;
  const double spread = std::sqrt(w_distance_sq / w);
  const double reach_part =
      kManyPerReach * kAccuracyReachM /
      std::pow(effective_n, kManyReachFallsWithApsPower / 2);
  const double hepe_part = kManyPerHepe * hepe;
  const double spread_part =
      kManyPerSpread * spread /
      std::pow(effective_n, kManySpreadFallsWithApsPower / 2);
  return std::sqrt(reach_part * reach_part + hepe_part * hepe_part +
                   spread_part * spread_part);
}

PositionFix FixAt(const LocalFrame& frame, const LocalPoint& at,
                  double accuracy_m, int used) {
  PositionFix fix;
  fix.valid = true;
  // A weighted centre of APs at a pole can round past it.
  fix.lat_deg = std::clamp(frame.LatOf(at), -90.0, 90.0);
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
  const int used = static_cast<int>(std::count(in.begin(), in.end(), true));
  double accuracy = AgreeingAccuracy(placed, in, centre, used);
  // A consensus of no more than half the APs may be the wrong half (of two
  // APs that disagree, either may have moved): the radius then reaches the
  // farthest AP left out, and beyond it as far as around the fix.
  if (2 * used <= static_cast<int>(placed.size())) {
    double farthest_left_out = 0.0;
    for (size_t i = 0; i < placed.size(); ++i) {
      if (in[i]) continue;
      farthest_left_out =
          std::max(farthest_left_out, Distance(placed[i].at, centre));
    }
    if (farthest_left_out > 0.0) accuracy += farthest_left_out;
  }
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
