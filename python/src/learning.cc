#include "python/src/learning.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "python/src/listed_aps.h"
#include "python/src/tile_failure.h"
#include "tools/common/ap_list.h"
#include "tools/common/mac_text.h"
#include "tools/common/output_file.h"
#include "tools/positioning/ap_learner.h"
#include "tools/positioning/wigle_log_reader.h"

namespace telvar {
namespace python {

namespace py = pybind11;

namespace {

using positioning::ApLearner;
using positioning::LearnOptions;
using positioning::LearnSummary;
using positioning::RowVerdict;
using positioning::WigleRow;

struct FileCloser {
  // Read only: nothing is lost if closing fails.
  void operator()(std::FILE* file) const { (void)std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenLog(const std::string& path) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) throw FileFailure(path, "cannot be opened");
  return file;
}

LearnOptions Options(int min_observations, double max_spread_m,
                     double max_fix_accuracy_m) {
  if (min_observations < 1 || !(max_spread_m > 0) ||
      !(max_fix_accuracy_m > 0)) {
    throw py::value_error(
        "min_observations, max_spread_m and max_fix_accuracy_m must be "
        "positive");
  }
  LearnOptions options;
  options.ap.min_observations = min_observations;
  options.ap.max_spread_m = max_spread_m;
  options.max_fix_accuracy_m = max_fix_accuracy_m;
  return options;
}

// The summary as `telvar-tile learn --json` prints it.
py::dict SummaryDict(const LearnSummary& s) {
  py::dict skipped;
  for (int v = 1; v < positioning::kRowVerdictCount; ++v) {
    skipped[positioning::RowVerdictName(static_cast<RowVerdict>(v))] =
        s.skipped[v];
  }
  py::dict dropped;
  dropped["moved"] = s.aps_moved;
  dropped["mobile"] = s.aps_mobile;
  dropped["too_few_observations"] = s.aps_too_few;
  dropped["opt_out"] = s.aps_opted_out;
  py::dict summary;
  summary["rows_read"] = s.rows_read;
  summary["rows_used"] = s.rows_used;
  summary["rows_skipped"] = skipped;
  summary["first_malformed_lines"] = s.first_malformed;
  summary["aps_learned"] = s.aps_learned;
  summary["aps_relocated"] = s.aps_relocated;
  summary["aps_dropped"] = dropped;
  summary["unreadable_logs"] = s.read_errors;
  return summary;
}

// Every log learned in one pass, as `telvar-tile learn` does; the AP list
// text it writes and its summary. Every log is opened before any is read,
// so that a missing one fails the call before the work.
py::tuple LearnLogs(const std::vector<std::string>& paths, int min_observations,
                    double max_spread_m, double max_fix_accuracy_m) {
  const LearnOptions options =
      Options(min_observations, max_spread_m, max_fix_accuracy_m);
  std::vector<File> files;
  for (const std::string& path : paths) files.push_back(OpenLog(path));
  LearnSummary summary;
  std::vector<common::ListedAp> aps;
  {
    py::gil_scoped_release unlocked;
    ApLearner learner(options);
    for (size_t i = 0; i < paths.size(); ++i) {
      learner.AddLog(files[i].get(), paths[i]);
    }
    aps = learner.Finish(&summary);
  }
  return py::make_tuple(ApListText(aps), SummaryDict(summary));
}

// Which partition an AP's rows go to: the MAC keys split into ranges in key
// order, so that the APs each partition learns are one contiguous stretch
// of the list in MAC order. The ranges end at split points taken from the
// logs' own keys, which bunch by vendor, so that each partition gets about
// as many rows; without them, `partitions` ranges of one width.
class Partitioning {
 public:
  // `splits` holds partitions - 1 keys in ascending order, or none.
  Partitioning(uint32_t partitions, std::vector<uint64_t> splits)
      : partitions_(partitions), splits_(std::move(splits)) {
    if (partitions_ == 0) throw py::value_error("partitions must be positive");
    if (!splits_.empty() && splits_.size() != partitions_ - 1) {
      throw py::value_error("expected one split point fewer than partitions");
    }
    if (!std::is_sorted(splits_.begin(), splits_.end())) {
      throw py::value_error("split points must ascend");
    }
  }

  uint32_t partitions() const { return partitions_; }

  // Partition p holds the keys from split p - 1 up to, not including,
  // split p: a key equal to a split point goes above it.
  uint32_t Of(uint64_t key) const {
    if (splits_.empty()) {
      constexpr uint64_t kKeys = uint64_t{1} << 48;
      const uint64_t width = (kKeys + partitions_ - 1) / partitions_;
      return static_cast<uint32_t>(key / width);
    }
    return static_cast<uint32_t>(
        std::upper_bound(splits_.begin(), splits_.end(), key) -
        splits_.begin());
  }

 private:
  uint32_t partitions_;
  std::vector<uint64_t> splits_;
};

// The rows dealt to one partition, in a mapping of their own: it grows by
// doubling in place or moves without a copy (mremap), with only the pages
// written resident; it becomes the partition's array as it stands; and it
// goes back to the system as soon as that array is freed, where heap blocks
// copied into an array would stay with the process after the copy.
class DealtRows {
 public:
  DealtRows() = default;
  DealtRows(const DealtRows&) = delete;
  DealtRows& operator=(const DealtRows&) = delete;
  ~DealtRows() {
    if (rows_ != nullptr) munmap(rows_, capacity_ * sizeof(ScatteredRow));
  }

  // Throws std::bad_alloc when the mapping cannot grow.
  void Add(const ScatteredRow& row) {
    if (count_ == capacity_) Grow();
    rows_[count_++] = row;
  }

  // The rows as an array that owns the mapping; this is left empty.
  py::array_t<ScatteredRow> TakeArray() {
    if (count_ == 0) return py::array_t<ScatteredRow>(0);
    auto* mapping = new Mapping{rows_, capacity_ * sizeof(ScatteredRow)};
    py::capsule owner(mapping, [](void* pointer) {
      const auto* freed = static_cast<Mapping*>(pointer);
      munmap(freed->base, freed->bytes);
      delete freed;
    });
    py::array_t<ScatteredRow> array({static_cast<py::ssize_t>(count_)},
                                    {py::ssize_t{sizeof(ScatteredRow)}}, rows_,
                                    owner);
    rows_ = nullptr;
    count_ = capacity_ = 0;
    return array;
  }

 private:
  struct Mapping {
    void* base;
    size_t bytes;
  };
  // 48 KiB, a whole number of pages, as every doubling of it is.
  static constexpr size_t kFirstRows = 2048;
  static_assert(kFirstRows * sizeof(ScatteredRow) % 4096 == 0,
                "the first mapping is whole pages");

  void Grow() {
    const size_t rows = capacity_ == 0 ? kFirstRows : 2 * capacity_;
    const size_t bytes = rows * sizeof(ScatteredRow);
    void* grown = rows_ == nullptr
                      ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                      : mremap(rows_, capacity_ * sizeof(ScatteredRow), bytes,
                               MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) throw std::bad_alloc();
    rows_ = static_cast<ScatteredRow*>(grown);
    capacity_ = rows;
  }

  ScatteredRow* rows_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};

constexpr uint64_t kKeyBits = 0xFFFFFFFFFFFFULL;
constexpr int kVerdictShift = 48;
constexpr uint64_t kWideRow = uint64_t{1} << 56;

// The second record of a wide row.
struct WideTail {
  double accuracy_m;
  int64_t time_s;
  int32_t rssi_dbm;
  int32_t unused;
};
static_assert(sizeof(ScatteredRow) == 24 && sizeof(WideTail) == 24,
              "a wide row is two records");

double FromE7(int32_t e7) { return e7 / 1e7; }
double FromDm(uint16_t dm) { return dm / 10.0; }

bool SameDouble(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Whether `value` is a whole number of `1 / scale` within [low, high] that
// `decode` gives back exactly; the number in `*scaled`.
template <typename Int, typename Decode>
bool PackScaled(double value, double scale, Int* scaled, Decode decode) {
  const double product = value * scale;
  if (!(product >= std::numeric_limits<Int>::min() &&
        product <= std::numeric_limits<Int>::max())) {
    return false;
  }
  *scaled = static_cast<Int>(std::llround(product));
  return SameDouble(decode(*scaled), value);
}

// Whether `row` goes to its AP's partition: it teaches the AP, opts it
// out, or is a sighting at a rough fix.
bool Dealt(const WigleRow& row) {
  return row.verdict == RowVerdict::kUsable ||
         row.verdict == RowVerdict::kOptOut || row.rough_fix;
}

// Deals `row`, whose MAC key is `key`, to `rows`: one record, or two when
// its fix does not pack exactly.
void DealRow(const WigleRow& row, uint64_t key, DealtRows* rows) {
  ScatteredRow record{};
  record.mac_verdict = key | uint64_t{static_cast<uint8_t>(row.verdict)}
                                 << kVerdictShift;
  const bool packed =
      PackScaled(row.lat_deg, 1e7, &record.lat_e7, FromE7) &&
      PackScaled(row.lon_deg, 1e7, &record.lon_e7, FromE7) &&
      PackScaled(row.accuracy_m, 10.0, &record.accuracy_dm, FromDm) &&
      row.time_s >= 0 && row.time_s <= std::numeric_limits<uint32_t>::max() &&
      row.rssi_dbm >= std::numeric_limits<int16_t>::min() &&
      row.rssi_dbm <= std::numeric_limits<int16_t>::max();
  if (packed) {
    record.time_s = static_cast<uint32_t>(row.time_s);
    record.rssi_dbm = static_cast<int16_t>(row.rssi_dbm);
    rows->Add(record);
    return;
  }
  record.mac_verdict |= kWideRow;
  std::memcpy(&record.lat_e7, &row.lat_deg, sizeof row.lat_deg);
  std::memcpy(&record.time_s, &row.lon_deg, sizeof row.lon_deg);
  const WideTail tail{row.accuracy_m, row.time_s, row.rssi_dbm, 0};
  ScatteredRow second;
  std::memcpy(&second, &tail, sizeof second);
  rows->Add(record);
  rows->Add(second);
}

// Reads one log to its end, dealing the rows that Dealt() names to
// `dealt`; returns the summary of the other rows (rows_read and skipped
// counts, malformed lines, a read error).
LearnSummary DealLog(std::FILE* file, const std::string& path,
                     const LearnOptions& options,
                     const Partitioning& partitioning,
                     std::vector<DealtRows>* dealt) {
  LearnSummary summary;
  ApLearner others(options);
  positioning::WigleLogReader reader(file, options.max_fix_accuracy_m);
  WigleRow row;
  while (reader.Next(&row)) {
    if (!Dealt(row)) {
      others.AddRow(row, path);
      continue;
    }
    const uint64_t key = common::MacKey(row.mac);
    DealRow(row, key, &(*dealt)[partitioning.Of(key)]);
  }
  others.Finish(&summary);
  if (reader.failed()) summary.read_errors.push_back(path);
  return summary;
}

// Logs read to their end, one after the other: the rows that teach or opt
// out an AP, dealt to the partitions' lists in log order, and each log's
// summary of the other rows. Every log is opened before any is read.
std::pair<py::list, py::list> DealLogs(const std::vector<std::string>& paths,
                                       const Partitioning& partitioning,
                                       double max_fix_accuracy_m) {
  const LearnOptions options = Options(1, 1.0, max_fix_accuracy_m);
  std::vector<File> files;
  for (const std::string& path : paths) files.push_back(OpenLog(path));
  std::vector<DealtRows> dealt(partitioning.partitions());
  std::vector<LearnSummary> summaries;
  {
    py::gil_scoped_release unlocked;
    for (size_t i = 0; i < paths.size(); ++i) {
      summaries.push_back(
          DealLog(files[i].get(), paths[i], options, partitioning, &dealt));
    }
  }
  py::list lists;
  for (DealtRows& rows : dealt) lists.append(rows.TakeArray());
  py::list summary_dicts;
  for (const LearnSummary& summary : summaries) {
    summary_dicts.append(SummaryDict(summary));
  }
  return {lists, summary_dicts};
}

py::tuple ScatterLog(const std::string& path, uint32_t partitions,
                     double max_fix_accuracy_m, std::vector<uint64_t> splits) {
  const auto dealt = DealLogs(
      {path}, Partitioning(partitions, std::move(splits)), max_fix_accuracy_m);
  return py::make_tuple(dealt.first, dealt.second[0]);
}

py::tuple ScatterLogs(const std::vector<std::string>& paths,
                      uint32_t partitions, double max_fix_accuracy_m,
                      std::vector<uint64_t> splits) {
  const auto dealt = DealLogs(
      paths, Partitioning(partitions, std::move(splits)), max_fix_accuracy_m);
  return py::make_tuple(dealt.first, dealt.second);
}

// Adds the MAC keys of the rows of `in` that would be dealt (see Dealt()),
// at most `rows` rows read.
void AddDealtKeys(std::FILE* in, size_t rows, double max_fix_accuracy_m,
                  std::vector<uint64_t>* keys) {
  positioning::WigleLogReader reader(in, max_fix_accuracy_m);
  WigleRow row;
  for (size_t read = 0; read < rows && reader.Next(&row); ++read) {
    if (Dealt(row)) keys->push_back(common::MacKey(row.mac));
  }
}

// Adds the keys of the rows of `text`, a log's header lines and whole rows.
void AddTextKeys(std::string* text, double max_fix_accuracy_m,
                 std::vector<uint64_t>* keys) {
  if (text->empty()) return;
  File in(fmemopen(text->data(), text->size(), "rb"));
  if (!in) throw std::bad_alloc();
  AddDealtKeys(in.get(), std::numeric_limits<size_t>::max(), max_fix_accuracy_m,
               keys);
}

// The whole lines of `bytes`, read at a log's offset `at`: those after its
// first line break, unless it is the log's start, up to its last.
std::string WholeLines(const std::string& bytes, bool at_start) {
  const size_t first = at_start ? 0 : bytes.find('\n');
  const size_t last = bytes.rfind('\n');
  if (first == std::string::npos || last == std::string::npos ||
      (!at_start && last <= first)) {
    return std::string();
  }
  const size_t begin = at_start ? 0 : first + 1;
  return bytes.substr(begin, last + 1 - begin);
}

// Adds the keys of a sample of one log: `pieces` pieces of `piece_bytes`
// at even spacing over it, each read after the log's two header lines, so
// that the sample holds APs of the whole log rather than of its first
// stretch. A compressed log, which cannot be entered in the middle, gives
// the rows of about as many bytes from its start.
void AddSampleKeys(std::FILE* file, size_t pieces, size_t piece_bytes,
                   double max_fix_accuracy_m, std::vector<uint64_t>* keys) {
  std::string head(piece_bytes, '\0');
  head.resize(std::fread(head.data(), 1, head.size(), file));
  if (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x1f &&
      static_cast<unsigned char>(head[1]) == 0x8b) {
    // A row of a log takes about 100 bytes.
    std::rewind(file);
    AddDealtKeys(file, pieces * piece_bytes / 100, max_fix_accuracy_m, keys);
    return;
  }
  const size_t headers_end = head.find('\n', head.find('\n') + 1);
  std::string lines = WholeLines(head, true);
  AddTextKeys(&lines, max_fix_accuracy_m, keys);
  if (headers_end == std::string::npos || std::fseek(file, 0, SEEK_END) != 0) {
    return;
  }
  const long size = std::ftell(file);
  if (size < 0) return;
  const std::string headers = head.substr(0, headers_end + 1);
  // Pieces that would overlap would read rows twice.
  const size_t count =
      std::min(pieces, static_cast<size_t>(size) / piece_bytes);
  for (size_t k = 1; k < count; ++k) {
    const long at = static_cast<long>(k * static_cast<size_t>(size) / count);
    if (at < static_cast<long>(head.size()) ||
        std::fseek(file, at, SEEK_SET) != 0) {
      continue;
    }
    std::string piece(piece_bytes, '\0');
    piece.resize(std::fread(piece.data(), 1, piece.size(), file));
    std::string text = WholeLines(piece, false);
    if (text.empty()) continue;
    text.insert(0, headers);
    AddTextKeys(&text, max_fix_accuracy_m, keys);
  }
}

// The MAC keys of the rows that would be dealt in a sample of each log
// (AddSampleKeys), in log order: where the logs' keys lie, to split them by.
py::array_t<uint64_t> SampleKeys(const std::vector<std::string>& paths,
                                 size_t pieces, size_t piece_bytes,
                                 double max_fix_accuracy_m) {
  if (pieces == 0 || piece_bytes == 0) {
    throw py::value_error("pieces and piece_bytes must be positive");
  }
  std::vector<File> files;
  for (const std::string& path : paths) files.push_back(OpenLog(path));
  std::vector<uint64_t> keys;
  {
    py::gil_scoped_release unlocked;
    for (const File& file : files) {
      AddSampleKeys(file.get(), pieces, piece_bytes, max_fix_accuracy_m, &keys);
    }
  }
  py::array_t<uint64_t> array(static_cast<py::ssize_t>(keys.size()));
  std::copy(keys.begin(), keys.end(), array.mutable_data());
  return array;
}

// Where one list of dealt rows lies, read in place: an array from another
// process may hold its rows unaligned, so each is copied out byte-wise.
struct RowSpan {
  const unsigned char* base;
  py::ssize_t stride;
  py::ssize_t count;
};

// One partition learned from its rows, the lists of every log in log
// order: its APs in MAC order, and their summary in `*summary`.
std::vector<common::ListedAp> LearnRows(
    const std::vector<py::array_t<ScatteredRow>>& lists,
    const LearnOptions& options, LearnSummary* summary) {
  std::vector<RowSpan> spans;
  for (const py::array_t<ScatteredRow>& list : lists) {
    if (list.ndim() != 1) {
      throw py::value_error("expected an array of one dimension");
    }
    const py::array& untyped = list;
    spans.push_back(RowSpan{static_cast<const unsigned char*>(untyped.data()),
                            list.strides(0), list.shape(0)});
  }
  py::gil_scoped_release unlocked;
  ApLearner learner(options);
  const std::string no_name;
  for (const RowSpan& span : spans) {
    for (py::ssize_t i = 0; i < span.count; ++i) {
      ScatteredRow record;
      std::memcpy(&record, span.base + i * span.stride, sizeof record);
      WigleRow row;
      row.verdict = static_cast<RowVerdict>(
          static_cast<uint8_t>(record.mac_verdict >> kVerdictShift));
      // Of the rows with a poor fix only the rough fixes are dealt.
      row.rough_fix = row.verdict == RowVerdict::kPoorFix;
      if (!Dealt(row)) {
        throw std::invalid_argument(
            "a dealt row neither usable, opt-out nor a rough fix");
      }
      row.mac = common::MacFromKey(record.mac_verdict & kKeyBits);
      if ((record.mac_verdict & kWideRow) == 0) {
        row.lat_deg = FromE7(record.lat_e7);
        row.lon_deg = FromE7(record.lon_e7);
        row.accuracy_m = FromDm(record.accuracy_dm);
        row.rssi_dbm = record.rssi_dbm;
        row.time_s = record.time_s;
      } else {
        if (++i == span.count) {
          throw std::invalid_argument("a wide row's second record is missing");
        }
        WideTail tail;
        std::memcpy(&tail, span.base + i * span.stride, sizeof tail);
        std::memcpy(&row.lat_deg, &record.lat_e7, sizeof row.lat_deg);
        std::memcpy(&row.lon_deg, &record.time_s, sizeof row.lon_deg);
        row.accuracy_m = tail.accuracy_m;
        row.rssi_dbm = tail.rssi_dbm;
        row.time_s = tail.time_s;
      }
      learner.AddRow(row, no_name);
    }
  }
  return learner.Finish(summary);
}

py::tuple LearnPartition(const std::vector<py::array_t<ScatteredRow>>& lists,
                         int min_observations, double max_spread_m) {
  LearnSummary summary;
  const std::vector<common::ListedAp> aps =
      LearnRows(lists, Options(min_observations, max_spread_m, 1.0), &summary);
  return py::make_tuple(ListedApArray(aps), SummaryDict(summary));
}

// As LearnPartition, with the APs as the lines of the AP list they make
// (no header line): the partition's stretch of the list, ready to write.
py::tuple LearnPartitionLines(
    const std::vector<py::array_t<ScatteredRow>>& lists, int min_observations,
    double max_spread_m) {
  LearnSummary summary;
  const std::vector<common::ListedAp> aps =
      LearnRows(lists, Options(min_observations, max_spread_m, 1.0), &summary);
  std::string lines;
  {
    py::gil_scoped_release unlocked;
    for (const common::ListedAp& ap : aps) {
      lines += common::FormatApRow(ap, common::ApRowDigits::kFixed);
      lines += '\n';
    }
  }
  return py::make_tuple(py::bytes(lines), SummaryDict(summary));
}

// An AP list written as it comes, part after part, as an output of the
// tool is written: complete or not at all (see output_file.h).
class ApListOutput {
 public:
  // Opens the output and writes the header line.
  explicit ApListOutput(const std::string& path)
      : path_(path), file_(new common::OutputFile) {
    std::string error;
    if (!file_->Open(path, &error)) throw FileFailure(path, error);
    const std::string header = std::string(common::kApListHeader) + "\n";
    WriteBytes(header.data(), header.size());
  }

  // Writes lines of the list after those written so far.
  void Write(const py::bytes& lines) {
    char* data = nullptr;
    py::ssize_t size = 0;
    if (PyBytes_AsStringAndSize(lines.ptr(), &data, &size) != 0) {
      throw py::error_already_set();
    }
    WriteBytes(data, static_cast<size_t>(size));
  }

  // Puts the list in place.
  void Commit() {
    std::string error;
    bool committed;
    {
      py::gil_scoped_release unlocked;
      committed = file_->Commit(&error);
    }
    file_.reset();
    if (!committed) throw FileFailure(path_, error);
  }

  // Gives the list up, leaving a replaced file as it was.
  void Abandon() { file_.reset(); }

 private:
  void WriteBytes(const char* data, size_t size) {
    if (!file_) throw py::value_error("the AP list is already closed");
    std::string error;
    bool written;
    {
      py::gil_scoped_release unlocked;
      written = file_->Write(data, size, &error);
    }
    if (!written) {
      file_.reset();
      throw FileFailure(path_, error);
    }
  }

  std::string path_;
  std::unique_ptr<common::OutputFile> file_;
};

py::bytes ApListTextFromArray(const py::array_t<ListedApRow>& rows) {
  return ApListText(ListedApsFromArray(rows));
}

}  // namespace

void BindLearning(py::module_& module) {
  PYBIND11_NUMPY_DTYPE(ScatteredRow, mac_verdict, lat_e7, lon_e7, time_s,
                       accuracy_dm, rssi_dbm);
  module.def("learn_logs", &LearnLogs, py::arg("paths"),
             py::arg("min_observations"), py::arg("max_spread_m"),
             py::arg("max_fix_accuracy_m"));
  module.def("scatter_log", &ScatterLog, py::arg("path"), py::arg("partitions"),
             py::arg("max_fix_accuracy_m"),
             py::arg("splits") = std::vector<uint64_t>());
  module.def("scatter_logs", &ScatterLogs, py::arg("paths"),
             py::arg("partitions"), py::arg("max_fix_accuracy_m"),
             py::arg("splits") = std::vector<uint64_t>());
  module.def("sample_keys", &SampleKeys, py::arg("paths"), py::arg("pieces"),
             py::arg("piece_bytes"), py::arg("max_fix_accuracy_m"));
  module.def("learn_partition", &LearnPartition, py::arg("lists"),
             py::arg("min_observations"), py::arg("max_spread_m"));
  module.def("learn_partition_lines", &LearnPartitionLines, py::arg("lists"),
             py::arg("min_observations"), py::arg("max_spread_m"));
  py::class_<ApListOutput>(module, "ApListOutput",
                           "An AP list written part after part, complete "
                           "or not at all.")
      .def(py::init<const std::string&>(), py::arg("path"))
      .def("write", &ApListOutput::Write, py::arg("lines"))
      .def("commit", &ApListOutput::Commit)
      .def("abandon", &ApListOutput::Abandon);
  module.def("ap_list_text", &ApListTextFromArray, py::arg("aps"),
             "The AP list text `telvar-tile learn` writes for these APs.");
}

}  // namespace python
}  // namespace telvar
