// What the fault tests share: a scratch directory with a usage history
// file of two tiles and a stored tile, and checks of what is on disk.

#ifndef TESTS_FAULT_FAULT_FIXTURE_H_
#define TESTS_FAULT_FAULT_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <telvar/partial_tile.h>

#include "tests/fault/fault_injection.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_clock.h"
#include "tests/support/temp_dir.h"
#include "tests/usage/usage_test_support.h"
#include "usage/tile_usage_recorder_impl.h"

namespace fault {

using telvar_test::Bytes;
using Names = std::vector<std::string>;

constexpr int32_t kNow = 1700000000;

// Adds `value` to the test's XML report (--gtest_output=xml) under a key
// that starts with `name`: how many failure points a sweep reached, how many
// kills a test survived.
void RecordFigure(const char* name, long value);

class FaultTest : public testing::Test {
 protected:
  FaultTest();
  ~FaultTest() override;

  // The history of `records` records stamped `stamp`, `stamp` - 1, ...
  static std::vector<telvar::TileUsageRecord> HistoryOf(int records,
                                                        int32_t stamp);
  // Two tiles, the first with the history HistoryOf(records, stamp); the
  // second without.
  void SetHistories(int records, int32_t stamp);
  // Saves the tiles' histories to history_; expects success.
  void SaveHistory();
  // Whether history_ loads into fresh tiles, giving the first the history
  // of SetHistories(records, stamp).
  bool HistoryLoads(int records, int32_t stamp);

  // A stored tile of three APs at tile_.
  void PutTile();

  // Trace records, all unexpired; `lat` sets them apart.
  static t_partial_tile_info_struct TraceRecord(float lat);
  static Bytes TraceImage(const std::vector<float>& lats);

  // The directory's entries other than `kept`.
  Names Leftovers(const Names& kept) const;

  telvar_test::TempDir dir_;
  std::string history_;
  std::string tile_;
  std::string trace_;
  telvar_test::LogCapture log_;
  telvar_test::ScopedController controller_;
  telvar_test::ScopedClock clock_{kNow};
  telvar_test::TileList tiles_;
};

}  // namespace fault

#endif  // TESTS_FAULT_FAULT_FIXTURE_H_
