// Any bytes as one or two WiGLE logs (plain text), learned by ApLearner
// with the default options and with options taken from the input:
// - every learned AP lies on the globe, with a finite MAR and HEPE above 0
//   and within what the fixes it was learned from can span (kMaxFigureM),
//   a reliability of 0 to 15, a universal MAC heard in at least
//   min_observations usable rows and never in an opt-out row; the list is
//   in strictly rising MAC order;
// - the summary adds up: every row read is used or skipped for one reason,
//   the rows read and each reason's count are those of the reader's
//   verdicts, a usable row of an AP that never opted out is used, and the
//   APs counted are those listed;
// - learning is the same every time and whichever way the rows come:
//   AddLog over the logs, twice, and AddRow over the reader's rows with
//   each AP's rows in their order but the APs' rows regrouped, give the
//   very same list and counts;
// - the learned list, written as an AP list, reads back to the same APs.
//
// Input: four option bytes (min observations, max spread, max fix accuracy,
// where the bytes are split into two logs: 0 for one log), then the bytes.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input_file.h"
#include "tools/common/ap_list.h"
#include "tools/common/mac_text.h"
#include "tools/positioning/ap_learner.h"
#include "tools/positioning/wigle_log_reader.h"

namespace {

using telvar::common::ListedAp;
using telvar::positioning::ApLearner;
using telvar::positioning::kRowVerdictCount;
using telvar::positioning::LearnOptions;
using telvar::positioning::LearnSummary;
using telvar::positioning::RowVerdict;
using telvar::positioning::WigleRow;

// The most a MAR or HEPE can be for the longest fix accuracy allowed. An
// AP's figures come from distances between its fixes and weighted centres
// of them in a flat frame around its first fix, whose coordinates are at
// most half a turn of longitude east or west and a half turn of latitude
// north or south (2e7 m each way); any such distance is below 6e7 m. The
// MAR is at most 1.5 such distances plus the fixes' accuracy, the HEPE
// about one distance plus the accuracy: 2e8 m, plus the accuracy, bounds
// both with room (the accuracy at most kMaxUsableFixAccuracyM).
constexpr double kMaxFigureM = 2e8;

struct Log {
  const uint8_t* data;
  size_t size;
};

struct Learned {
  std::vector<ListedAp> aps;
  LearnSummary summary;
};

std::vector<WigleRow> ReadRows(const Log& log, double max_fix_accuracy_m,
                               bool* failed) {
  FuzzInputFile input(log.data, log.size);
  FUZZ_CHECK(input.ok(), "the input file is made");
  std::FILE* in = std::fopen(input.path(), "rb");
  FUZZ_CHECK(in != nullptr, "the input opens");
  std::vector<WigleRow> rows;
  {
    telvar::positioning::WigleLogReader reader(in, max_fix_accuracy_m);
    WigleRow row;
    while (reader.Next(&row)) rows.push_back(row);
    *failed = reader.failed();
  }
  std::fclose(in);
  return rows;
}

Learned LearnLogs(const std::vector<Log>& logs, const LearnOptions& options) {
  ApLearner learner(options);
  for (size_t i = 0; i < logs.size(); ++i) {
    FuzzInputFile input(logs[i].data, logs[i].size);
    FUZZ_CHECK(input.ok(), "the input file is made");
    std::FILE* in = std::fopen(input.path(), "rb");
    FUZZ_CHECK(in != nullptr, "the input opens");
    learner.AddLog(in, "log" + std::to_string(i));
    std::fclose(in);
  }
  Learned learned;
  learned.aps = learner.Finish(&learned.summary);
  return learned;
}

// The rows of every log, regrouped by MAC (each MAC's rows keep their
// order), through AddRow.
Learned LearnRegrouped(const std::vector<std::vector<WigleRow>>& logs,
                       const LearnOptions& options) {
  struct Tagged {
    WigleRow row;
    size_t log;
  };
  std::vector<Tagged> rows;
  for (size_t i = 0; i < logs.size(); ++i) {
    for (const WigleRow& row : logs[i]) rows.push_back({row, i});
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Tagged& a, const Tagged& b) {
                     return telvar::common::MacKey(a.row.mac) <
                            telvar::common::MacKey(b.row.mac);
                   });
  ApLearner learner(options);
  for (const Tagged& tagged : rows) {
    learner.AddRow(tagged.row, "log" + std::to_string(tagged.log));
  }
  Learned learned;
  learned.aps = learner.Finish(&learned.summary);
  return learned;
}

bool SameAp(const ListedAp& a, const ListedAp& b) {
  return a.mac == b.mac && a.lat_deg == b.lat_deg && a.lon_deg == b.lon_deg &&
         a.mar_m == b.mar_m && a.has_hepe == b.has_hepe &&
         (!a.has_hepe || a.hepe_m == b.hepe_m) &&
         a.has_reliability == b.has_reliability &&
         (!a.has_reliability || a.reliability == b.reliability);
}

bool SameAps(const std::vector<ListedAp>& a, const std::vector<ListedAp>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!SameAp(a[i], b[i])) return false;
  }
  return true;
}

bool SameCounts(const LearnSummary& a, const LearnSummary& b) {
  return a.rows_read == b.rows_read && a.rows_used == b.rows_used &&
         a.skipped == b.skipped && a.aps_learned == b.aps_learned &&
         a.aps_moved == b.aps_moved && a.aps_relocated == b.aps_relocated &&
         a.aps_mobile == b.aps_mobile && a.aps_too_few == b.aps_too_few &&
         a.aps_opted_out == b.aps_opted_out;
}

// What the reader's rows say of each MAC.
struct MacRows {
  uint64_t usable = 0;
  bool opted_out = false;
};

void CheckAps(const Learned& learned, const LearnOptions& options,
              const std::map<uint64_t, MacRows>& macs) {
  const double bound =
      kMaxFigureM + std::fmin(options.max_fix_accuracy_m,
                              telvar::positioning::kMaxUsableFixAccuracyM);
  uint64_t previous = 0;
  for (size_t i = 0; i < learned.aps.size(); ++i) {
    const ListedAp& ap = learned.aps[i];
    const uint64_t key = telvar::common::MacKey(ap.mac);
    FUZZ_CHECK(i == 0 || key > previous, "the APs come in rising MAC order");
    previous = key;
    FUZZ_CHECK(std::isfinite(ap.lat_deg) && std::isfinite(ap.lon_deg) &&
                   std::fabs(ap.lat_deg) <= 90.0 &&
                   std::fabs(ap.lon_deg) <= 180.0,
               "a learned AP lies on the globe");
    FUZZ_CHECK(std::isfinite(ap.mar_m) && ap.mar_m > 0.0 && ap.mar_m <= bound,
               "a learned AP's MAR is finite, above 0 and bounded");
    FUZZ_CHECK(ap.has_hepe && std::isfinite(ap.hepe_m) && ap.hepe_m > 0.0 &&
                   ap.hepe_m <= bound,
               "a learned AP's HEPE is finite, above 0 and bounded");
    FUZZ_CHECK(ap.has_reliability && ap.reliability <= 15,
               "a learned AP's reliability is 0 to 15");
    FUZZ_CHECK(!telvar::common::IsLocallyAdministered(ap.mac),
               "a learned AP's MAC is universal");
    const auto found = macs.find(key);
    FUZZ_CHECK(found != macs.end() && !found->second.opted_out,
               "a learned AP was heard and never opted out");
    FUZZ_CHECK(found->second.usable >=
                   static_cast<uint64_t>(options.ap.min_observations),
               "a learned AP was heard in enough usable rows");
  }
}

void CheckSummary(const Learned& learned,
                  const std::vector<std::vector<WigleRow>>& logs,
                  const std::map<uint64_t, MacRows>& macs) {
  const LearnSummary& s = learned.summary;
  std::array<uint64_t, kRowVerdictCount> verdicts{};
  uint64_t rows = 0, usable_kept = 0;
  for (const std::vector<WigleRow>& log : logs) {
    for (const WigleRow& row : log) {
      ++rows;
      ++verdicts[static_cast<size_t>(row.verdict)];
      if (row.verdict == RowVerdict::kUsable &&
          !macs.at(telvar::common::MacKey(row.mac)).opted_out)
        ++usable_kept;
    }
  }
  FUZZ_CHECK(s.rows_read == rows, "every row the reader gives is read");
  uint64_t skipped = 0;
  for (int v = 1; v < kRowVerdictCount; ++v) skipped += s.skipped[v];
  FUZZ_CHECK(s.skipped[static_cast<size_t>(RowVerdict::kUsable)] == 0,
             "no row is skipped as usable");
  FUZZ_CHECK(s.rows_read == s.rows_used + skipped,
             "every row read is used or skipped for a reason");
  FUZZ_CHECK(s.rows_used >= usable_kept && s.rows_used <= verdicts[0],
             "the usable rows of APs that never opted out are used");
  // A usable row of an AP that has opted out is skipped as opt-out.
  const size_t opt_out = static_cast<size_t>(RowVerdict::kOptOut);
  for (size_t v = 1; v < kRowVerdictCount; ++v) {
    const uint64_t expected =
        verdicts[v] + (v == opt_out ? verdicts[0] - s.rows_used : 0);
    FUZZ_CHECK(s.skipped[v] == expected,
               "a reason's count is the reader's rows of that verdict");
  }
  uint64_t opted_out = 0;
  for (const auto& [key, mac] : macs) opted_out += mac.opted_out ? 1 : 0;
  FUZZ_CHECK(s.aps_opted_out == opted_out, "each opted-out MAC counted once");
  FUZZ_CHECK(
      s.aps_learned == learned.aps.size() && s.aps_relocated <= s.aps_learned,
      "the APs learned are those listed");
  FUZZ_CHECK(s.first_malformed.size() ==
                 std::min<uint64_t>(
                     LearnSummary::kMaxReportedLines,
                     verdicts[static_cast<size_t>(RowVerdict::kMalformed)]),
             "the first malformed rows are named");
}

void CheckWrittenList(const std::vector<ListedAp>& aps) {
  char* text = nullptr;
  size_t length = 0;
  std::FILE* out = open_memstream(&text, &length);
  FUZZ_CHECK(out != nullptr, "the output stream opens");
  FUZZ_CHECK(telvar::common::WriteApList(out, aps), "the list is written");
  std::fclose(out);
  FuzzInputFile written(reinterpret_cast<const uint8_t*>(text), length);
  std::free(text);
  telvar::common::ApList list;
  FUZZ_CHECK(telvar::common::ReadApList(written.path(), false, &list).empty(),
             "a written list reads");
  FUZZ_CHECK(list.unparsable.count == 0 && list.duplicates.count == 0,
             "a written list reads with no row skipped");
  FUZZ_CHECK(SameAps(list.aps, aps), "a written list reads back unchanged");
}

void LearnAndCheck(const std::vector<Log>& logs, const LearnOptions& options) {
  std::vector<std::vector<WigleRow>> rows;
  std::map<uint64_t, MacRows> macs;
  for (const Log& log : logs) {
    bool failed = false;
    rows.push_back(ReadRows(log, options.max_fix_accuracy_m, &failed));
    FUZZ_CHECK(!failed, "a plain log reads");
    for (const WigleRow& row : rows.back()) {
      if (row.verdict == RowVerdict::kUsable) {
        ++macs[telvar::common::MacKey(row.mac)].usable;
      } else if (row.verdict == RowVerdict::kOptOut) {
        macs[telvar::common::MacKey(row.mac)].opted_out = true;
      }
    }
  }
  const Learned learned = LearnLogs(logs, options);
  FUZZ_CHECK(learned.summary.read_errors.empty(), "every log reads");
  CheckAps(learned, options, macs);
  CheckSummary(learned, rows, macs);

  const Learned again = LearnLogs(logs, options);
  FUZZ_CHECK(
      SameAps(again.aps, learned.aps) &&
          SameCounts(again.summary, learned.summary) &&
          again.summary.first_malformed == learned.summary.first_malformed,
      "the same logs learned again teach the same");
  const Learned regrouped = LearnRegrouped(rows, options);
  FUZZ_CHECK(SameAps(regrouped.aps, learned.aps),
             "rows regrouped by AP teach the same APs");
  FUZZ_CHECK(SameCounts(regrouped.summary, learned.summary),
             "rows regrouped by AP give the same counts");
  CheckWrittenList(learned.aps);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  // Each within what the learn command accepts (any positive figure),
  // from the small to beyond the defaults.
  static const double kSpreads[8] = {1, 50, 150, 300, 1000, 5000, 1e5, 1e8};
  static const double kAccuracies[8] = {0.5, 5,   50,  249.9,
                                        250, 1e4, 1e5, 1e300};
  LearnOptions chosen;
  chosen.ap.min_observations = 1 + data[0] % 8;
  chosen.ap.max_spread_m = kSpreads[data[1] & 7] * (1 + (data[1] >> 3) / 8.0);
  chosen.max_fix_accuracy_m = kAccuracies[data[2] & 7];
  const size_t text_size = size - 4;
  const size_t split = data[3] * text_size / 255;
  data += 4;

  // Bytes that start like gzip are read through decompression, whose own
  // target fuzzes it.
  if (text_size >= 2 && data[0] == 0x1f && data[1] == 0x8b) return 0;
  if (split > 0 && split + 1 < text_size && data[split] == 0x1f &&
      data[split + 1] == 0x8b)
    return 0;
  std::vector<Log> logs;
  if (split == 0 || split == text_size) {
    logs.push_back({data, text_size});
  } else {
    logs.push_back({data, split});
    logs.push_back({data + split, text_size - split});
  }
  LearnAndCheck(logs, LearnOptions());
  LearnAndCheck(logs, chosen);
  return 0;
}
