#include "tools/positioning/position_estimator.h"

#include <algorithm>
#include <cmath>

#include "tools/positioning/local_frame.h"

namespace telvar {
namespace positioning {
namespace {

// A MAR below this is not believed: no AP is heard over only a few metres.
constexpr double kMinReachM = 20.0;
// Extra distance allowed when testing whether reaches overlap: fixes and
// AP positions are both noisy.
constexpr double kAgreementSlackM = 50.0;
// An AP heard with no signal strength counts as heard weakly.
constexpr int kDefaultRssiDbm = -85;
// Accuracy per unit of the root-mean-square error model below. With one AP
// the receiver lies anywhere on the AP's MAR disc, and the radius holding
// 68 % of such a disc is 1.17 times its rms radius. With many, the model
// overstates the error, as the APs around a receiver surround it and their
// errors partly cancel: 0.55 puts about two thirds to four fifths of fixes
// within their accuracy in the synthetic towns (see the end-to-end test and
// the demo). Between the two the factor falls as 1 / APs used squared: with
// two or three APs the surrounding already shows.
constexpr double kAccuracyPerRmsOne = 1.17;
constexpr double kAccuracyPerRmsMany = 0.55;
constexpr double kMinAccuracyM = 10.0;

struct Placed {
  LocalPoint at;
  double reach = 0.0;
  double variance = 0.0;
  double weight = 0.0;
};

double SignalWeight(const KnownAp& ap) {
  return std::pow(10.0, (ap.has_rssi ? ap.rssi_dbm : kDefaultRssiDbm) / 20.0);
}

std::vector<Placed> Place(const std::vector<KnownAp>& aps,
                          const LocalFrame& frame) {
  std::vector<Placed> placed;
  placed.reserve(aps.size());
  for (const KnownAp& ap : aps) {
    Placed p;
    p.at = frame.ToLocal(ap.lat_deg, ap.lon_deg);
    const double mar = std::max(ap.mar_m, kMinReachM);
    p.reach = mar + ap.hepe_m;
    p.variance = mar * mar / 2.0 + ap.hepe_m * ap.hepe_m;
    p.weight = SignalWeight(ap) / p.variance;
    placed.push_back(p);
  }
  return placed;
}

bool Agree(const Placed& a, const Placed& b) {
  return Distance(a.at, b.at) <= a.reach + b.reach + kAgreementSlackM;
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

// Which APs form the consensus.
std::vector<bool> Consensus(const std::vector<Placed>& aps) {
  // The seed is the AP the most others agree with; among equals the
  // heaviest. Counting APs, not weights, keeps one loud AP from winning.
  size_t seed = 0;
  int best_support = -1;
  for (size_t i = 0; i < aps.size(); ++i) {
    int support = 0;
    for (const Placed& other : aps) support += Agree(aps[i], other) ? 1 : 0;
    if (support > best_support ||
        (support == best_support && aps[i].weight > aps[seed].weight)) {
      best_support = support;
      seed = i;
    }
  }
  std::vector<bool> in(aps.size());
  for (size_t i = 0; i < aps.size(); ++i) in[i] = Agree(aps[seed], aps[i]);
  const LocalPoint centre = WeightedCentre(aps, in);
  std::vector<bool> kept(aps.size());
  bool any = false;
  for (size_t i = 0; i < aps.size(); ++i) {
    kept[i] =
        in[i] && Distance(aps[i].at, centre) <= aps[i].reach + kAgreementSlackM;
    any = any || kept[i];
  }
  if (!any) kept[seed] = true;
  return kept;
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

}  // namespace

PositionFix EstimatePosition(const std::vector<KnownAp>& aps) {
  if (aps.empty()) return PositionFix();
  const LocalFrame frame(aps[0].lat_deg, aps[0].lon_deg);
  const std::vector<Placed> placed = Place(aps, frame);
  const std::vector<bool> in = Consensus(placed);
  const LocalPoint centre = WeightedCentre(placed, in);

  double w = 0.0, w_sq = 0.0, w_sq_variance = 0.0, w_sq_distance = 0.0;
  int used = 0;
  for (size_t i = 0; i < placed.size(); ++i) {
    if (!in[i]) continue;
    const Placed& p = placed[i];
    const double d = Distance(p.at, centre);
    w += p.weight;
    w_sq += p.weight * p.weight;
    w_sq_variance += p.weight * p.weight * p.variance;
    w_sq_distance += p.weight * d * d;
    ++used;
  }
  const double independent = w_sq_variance / (w * w);
  const double effective_n = w * w / w_sq;
  const double disagreement = w_sq_distance / w / effective_n;
  const double rms = std::sqrt(independent + disagreement);
  return FixAt(frame, centre,
               (kAccuracyPerRmsMany +
                (kAccuracyPerRmsOne - kAccuracyPerRmsMany) / (used * used)) *
                   rms,
               used);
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
