#include "tools/positioning/ap_learner.h"

#include <algorithm>

namespace telvar {
namespace positioning {
namespace {

constexpr uint64_t kProgressEveryRows = 1 << 20;

// common::MacKey, here where the sort of the learned list can inline it:
// a call per comparison cost the sort most of its time.
uint64_t KeyOf(const common::MacBytes& mac) {
  uint64_t key = 0;
  for (unsigned char byte : mac) key = key << 8 | byte;
  return key;
}
// Rows read before they are added: enough that the cache misses of their
// APs' slots and entries overlap, few enough that the rows stay in cache.
constexpr size_t kBatchRows = 16;

}  // namespace

void ApLearner::AddRow(const WigleRow& row, const std::string& name) {
  AddRow(row, common::MacKey(row.mac), name);
}

void ApLearner::AddRow(const WigleRow& row, uint64_t key,
                       const std::string& name) {
  ++summary_.rows_read;
  switch (row.verdict) {
    case RowVerdict::kUsable: {
      if (opted_out_.count(key) != 0) {
        // Skipped for its AP's opt-out: the summary has no usable reason.
        ++summary_.skipped[static_cast<size_t>(RowVerdict::kOptOut)];
        return;
      }
      ++summary_.rows_used;
      aps_[key].Add(row.lat_deg, row.lon_deg, row.accuracy_m, row.rssi_dbm,
                    row.time_s);
      return;
    }
    case RowVerdict::kPoorFix:
      // Counted as skipped: it teaches no position.
      if (row.rough_fix) AddRoughFix(row, key);
      break;
    case RowVerdict::kOptOut: {
      // One opt-out sighting is enough: what was gathered before goes too.
      opted_out_.insert(key);
      aps_.Erase(key);
      break;
    }
    case RowVerdict::kMalformed:
      if (summary_.first_malformed.size() < LearnSummary::kMaxReportedLines) {
        summary_.first_malformed.push_back(name + ":" +
                                           std::to_string(row.line));
      }
      break;
    default:
      break;
  }
  ++summary_.skipped[static_cast<size_t>(row.verdict)];
}

void ApLearner::AddRoughFix(const WigleRow& row, uint64_t key) {
  if (opted_out_.count(key) != 0) return;
  aps_[key].AddRoughFix(row.lat_deg, row.lon_deg, row.accuracy_m, row.rssi_dbm,
                        row.time_s);
}

void ApLearner::AddLog(std::FILE* in, const std::string& name,
                       const Progress& progress) {
  WigleLogReader reader(in, options_.max_fix_accuracy_m);
  WigleRow rows[kBatchRows];
  uint64_t keys[kBatchRows];
  for (bool more = true; more;) {
    size_t count = 0;
    while (count < kBatchRows && (more = reader.Next(&rows[count]))) {
      keys[count] = common::MacKey(rows[count].mac);
      if (rows[count].verdict == RowVerdict::kUsable) {
        aps_.PrefetchSlot(keys[count]);
      }
      ++count;
    }
    for (size_t i = 0; i < count; ++i) {
      if (rows[i].verdict == RowVerdict::kUsable) aps_.PrefetchEntry(keys[i]);
    }
    // In the order read: an AP's rows reach it as they stand in the log.
    for (size_t i = 0; i < count; ++i) {
      AddRow(rows[i], keys[i], name);
      if (progress && summary_.rows_read % kProgressEveryRows == 0) {
        progress(summary_.rows_read);
      }
    }
  }
  if (reader.failed()) summary_.read_errors.push_back(name);
}

std::vector<common::ListedAp> ApLearner::Finish(LearnSummary* summary) {
  *summary = summary_;
  summary->aps_opted_out = opted_out_.size();
  std::vector<common::ListedAp> learned;
  // Most APs are learned: one allocation of the right size, rather than a
  // doubling that holds twice the list at its last step.
  learned.reserve(aps_.size());
  aps_.Drain([&](uint64_t key, const TieredApAccumulator& accumulator) {
    common::ListedAp ap;
    switch (accumulator.Estimate(options_.ap, &ap)) {
      case ApVerdict::kRelocated:
        ++summary->aps_relocated;
        [[fallthrough]];
      case ApVerdict::kLearned:
        ap.mac = common::MacFromKey(key);
        learned.push_back(ap);
        break;
      case ApVerdict::kMoved:
        ++summary->aps_moved;
        break;
      case ApVerdict::kMobile:
        ++summary->aps_mobile;
        break;
      case ApVerdict::kTooFewObservations:
        // One heard at rough fixes only is no AP the summary counts.
        if (accumulator.observations() != 0) ++summary->aps_too_few;
        break;
    }
  });
  std::sort(learned.begin(), learned.end(),
            [](const common::ListedAp& a, const common::ListedAp& b) {
              return KeyOf(a.mac) < KeyOf(b.mac);
            });
  summary->aps_learned = learned.size();
  return learned;
}

}  // namespace positioning
}  // namespace telvar
