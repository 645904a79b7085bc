// The cost of one fix as a scan grows: the consensus judges a bounded set of
// seed candidates against every AP heard, so a fix is linear in the scan's
// size; collapsing repeated MACs first is n log n.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "tools/positioning/local_frame.h"
#include "tools/positioning/position_estimator.h"
#include "tools/positioning/scan_locator.h"

namespace {

using telvar::positioning::KnownAp;

// `n` APs on a disc of 300 m, their signals falling with distance.
std::vector<KnownAp> DiscScan(int n) {
  const telvar::positioning::LocalFrame frame(45.0, 7.0);
  std::vector<KnownAp> aps(n);
  for (int i = 0; i < n; ++i) {
    const double r = 300.0 * std::sqrt((i % 997) / 997.0);
    const double angle = 2.399963 * i;  // the golden angle spreads them
    aps[i].lat_deg = frame.LatOf({r * std::cos(angle), r * std::sin(angle)});
    aps[i].lon_deg = frame.LonOf({r * std::cos(angle), r * std::sin(angle)});
    aps[i].mar_m = 80.0;
    aps[i].hepe_m = 15.0;
    aps[i].has_rssi = true;
    aps[i].rssi_dbm = -40 - static_cast<int>(r / 6.0);
  }
  return aps;
}

void BM_EstimatePosition(benchmark::State& state) {
  const std::vector<KnownAp> aps = DiscScan(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(telvar::positioning::EstimatePosition(aps));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_EstimatePosition)
    ->ArgName("aps")
    ->RangeMultiplier(10)
    ->Range(10, 100000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity();

void BM_DistinctHeard(benchmark::State& state) {
  std::vector<telvar::positioning::HeardAp> heard(state.range(0));
  for (size_t i = 0; i < heard.size(); ++i) {
    const size_t mac = (i * 2654435761u) % (heard.size() / 2 + 1);
    for (int b = 0; b < 6; ++b) heard[i].mac[b] = (mac >> (8 * b)) & 0xff;
    heard[i].has_rssi = true;
    heard[i].rssi_dbm = -50 - static_cast<int>(i % 40);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(telvar::positioning::DistinctHeard(heard));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DistinctHeard)
    ->ArgName("heard")
    ->RangeMultiplier(10)
    ->Range(10, 100000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oNLogN);

}  // namespace
