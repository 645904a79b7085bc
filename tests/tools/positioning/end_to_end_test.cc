// A synthetic town from drive log to fixes: learn the APs, build tiles,
// locate the walk, and hold the results against the truth.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unordered_map>
#include <vector>

#include <telvar/host/log.h>
#include <telvar/tile_file.h>

#include "tests/support/temp_dir.h"
#include "tools/demo/synthetic_city.h"
#include "tools/positioning/ap_learner.h"
#include "tools/positioning/local_frame.h"
#include "tools/positioning/scan_locator.h"
#include "tools/writer/tile_grid.h"

namespace {

using namespace telvar::positioning;
using telvar::common::ListedAp;
using telvar::common::MacKey;
using telvar::demo::CityOptions;
using telvar::demo::DriveStats;
using telvar::demo::SyntheticCity;
using telvar::demo::TrueAp;
using telvar::demo::WalkPoint;
using telvar::writer::BuildGridTiles;
using telvar::writer::GridTile;

double Metres(double lat_a, double lon_a, double lat_b, double lon_b) {
  const LocalFrame frame(lat_a, lon_a);
  return Distance({0, 0}, frame.ToLocal(lat_b, lon_b));
}

double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(q * (values.size() - 1))];
}

// The town's drive written to `dir` and learned.
void Learn(const SyntheticCity& city, const telvar_test::TempDir& dir,
           DriveStats* drive, LearnSummary* summary,
           std::vector<ListedAp>* learned) {
  const std::string log_path = dir.file("drive.csv");
  std::FILE* out = std::fopen(log_path.c_str(), "w");
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(city.WriteDrive(out, drive));
  std::fclose(out);

  ApLearner learner(LearnOptions{});
  std::FILE* in = std::fopen(log_path.c_str(), "r");
  ASSERT_NE(in, nullptr);
  learner.AddLog(in, "drive.csv");
  std::fclose(in);
  *learned = learner.Finish(summary);
}

// Tiles of `learned` stored in `dir` and loaded through TileFile.
void LoadTiles(const std::vector<ListedAp>& learned,
               const telvar_test::TempDir& dir,
               std::vector<std::unique_ptr<telvar::TileFile>>* files) {
  std::vector<GridTile> tiles;
  ASSERT_EQ(BuildGridTiles(learned, {}, &tiles), "");
  for (const GridTile& tile : tiles) {
    const std::string path = dir.file(tile.name);
    ASSERT_TRUE(telvar_test::WriteFileBytes(path, tile.stored));
    files->emplace_back(telvar::TileFile::createInstance());
    ASSERT_EQ(files->back()->setFileNameDup(path.c_str()), 0);
    ASSERT_EQ(files->back()->loadHeaderAndIndex(true), 0);
  }
}

TEST(EndToEnd, SyntheticTown) {
  ostrel::SetLogLevel(ostrel::kLogError);
  telvar_test::TempDir dir;
  CityOptions options;
  options.seed = 7;
  options.size_m = 1200;
  options.ap_count = 1200;
  options.walk_scans = 200;
  const SyntheticCity city(options);

  DriveStats drive;
  LearnSummary summary;
  std::vector<ListedAp> learned;
  ASSERT_NO_FATAL_FAILURE(Learn(city, dir, &drive, &summary, &learned));
  EXPECT_EQ(summary.rows_read, drive.rows);
  EXPECT_EQ(summary.skipped[static_cast<int>(RowVerdict::kMalformed)],
            drive.junk_rows);

  // Learned APs against the truth; none of the excluded kinds learned.
  std::unordered_map<uint64_t, const TrueAp*> truth;
  for (const TrueAp& ap : city.aps()) truth[MacKey(ap.mac)] = &ap;
  std::vector<double> ap_errors;
  int moved_total = 0, moved_learned = 0, within_hepe = 0;
  for (const TrueAp& ap : city.aps()) moved_total += ap.moved;
  for (const ListedAp& ap : learned) {
    const TrueAp* t = truth.at(MacKey(ap.mac));
    EXPECT_FALSE(t->opted_out);
    EXPECT_FALSE(t->locally_administered);
    if (t->moved) {
      ++moved_learned;
      continue;
    }
    const double e = Metres(t->lat_deg, t->lon_deg, ap.lat_deg, ap.lon_deg);
    ap_errors.push_back(e);
    within_hepe += e <= ap.hepe_m;
  }
  ASSERT_GT(moved_total, 0);
  EXPECT_EQ(moved_learned, 0);
  // Moved between the drive's two passes, hours apart: heard at two places
  // on one day, which the learner cannot tell from a mobile AP. A fixed AP
  // whose two loudest passes both met high fading may look mobile too, but
  // no more than one in a hundred.
  const uint64_t dropped = summary.aps_moved + summary.aps_mobile;
  EXPECT_GE(dropped, static_cast<uint64_t>(moved_total));
  EXPECT_LE(dropped, moved_total + city.aps().size() / 100);
  EXPECT_GT(learned.size(), city.aps().size() * 8 / 10);
  EXPECT_LT(Quantile(ap_errors, 0.5), 20.0);
  EXPECT_LT(Quantile(ap_errors, 0.95), 45.0);
  // The HEPE is meant to hold about two thirds of the learned APs.
  const double hepe_share = static_cast<double>(within_hepe) / ap_errors.size();
  EXPECT_GT(hepe_share, 0.55);
  EXPECT_LT(hepe_share, 0.85);

  std::vector<std::unique_ptr<telvar::TileFile>> files;
  ASSERT_NO_FATAL_FAILURE(LoadTiles(learned, dir, &files));
  std::vector<telvar::TileFile*> borrowed;
  for (const auto& file : files) borrowed.push_back(file.get());

  ScanLocator locator(borrowed);
  std::vector<double> fix_errors, centroid_errors;
  int within_accuracy = 0;
  for (const WalkPoint& point : city.walk()) {
    const ScanFix r = locator.Locate(point.scan);
    if (!r.fix.valid) continue;
    const double e =
        Metres(point.lat_deg, point.lon_deg, r.fix.lat_deg, r.fix.lon_deg);
    fix_errors.push_back(e);
    within_accuracy += e <= r.fix.accuracy_m;
    const PositionFix c = SignalWeightedCentroid(r.known);
    centroid_errors.push_back(
        Metres(point.lat_deg, point.lon_deg, c.lat_deg, c.lon_deg));
  }
  EXPECT_EQ(locator.lookup_failures(), 0u);
  ASSERT_GT(fix_errors.size(), city.walk().size() * 9 / 10);
  const double share = static_cast<double>(within_accuracy) / fix_errors.size();
  EXPECT_LT(Quantile(fix_errors, 0.5), 30.0);
  EXPECT_LT(Quantile(fix_errors, 0.95), 80.0);
  // Consensus and MAR/HEPE weights do no worse than the plain centroid. In
  // this small, even town the centroid already does well: over seeds 1 to 8
  // the two medians lie within 15 % of each other, either one ahead, so the
  // check leaves a few percent for the draw of the scans.
  EXPECT_LE(Quantile(fix_errors, 0.5), 1.05 * Quantile(centroid_errors, 0.5));
  EXPECT_GT(share, 0.55);
  EXPECT_LT(share, 0.85);
  ostrel::SetLogLevel(ostrel::kLogInfo);
}

// A dense block, learned from its own drive: scans there, indoors behind a
// few dB of wall, hear 150 to 250 APs. Their fixes are off by how unevenly
// the APs stand about the receiver and by the APs' shared learning errors,
// neither of which falls as fast as the number heard grows: the radius
// must still hold the truth for about two thirds of them, not shrink to a
// few metres.
TEST(EndToEnd, DenseScansKeepAnHonestRadius) {
  ostrel::SetLogLevel(ostrel::kLogError);
  telvar_test::TempDir dir;
  CityOptions options;
  options.seed = 17;
  options.size_m = 800;
  options.ap_count = 4000;
  options.walk_scans = 400;
  options.walk_wall_loss_max_db = 6.0;
  const SyntheticCity city(options);
  DriveStats drive;
  LearnSummary summary;
  std::vector<ListedAp> learned;
  ASSERT_NO_FATAL_FAILURE(Learn(city, dir, &drive, &summary, &learned));
  std::vector<std::unique_ptr<telvar::TileFile>> files;
  ASSERT_NO_FATAL_FAILURE(LoadTiles(learned, dir, &files));
  std::vector<telvar::TileFile*> borrowed;
  for (const auto& file : files) borrowed.push_back(file.get());

  ScanLocator locator(borrowed);
  int dense = 0, within = 0;
  for (const WalkPoint& point : city.walk()) {
    const ScanFix r = locator.Locate(point.scan);
    if (r.aps_known < 150 || r.aps_known > 250) continue;
    ASSERT_TRUE(r.fix.valid);
    ++dense;
    within += Metres(point.lat_deg, point.lon_deg, r.fix.lat_deg,
                     r.fix.lon_deg) <= r.fix.accuracy_m;
  }
  ASSERT_GT(dense, 50);
  const double share = static_cast<double>(within) / dense;
  EXPECT_GE(share, 0.60);
  EXPECT_LE(share, 0.76);
  ostrel::SetLogLevel(ostrel::kLogInfo);
}

}  // namespace
