// Scan files: what WriteScans writes reads back through ReadScans,
// ReadScans finds its columns by name, and a survey and stream of a file
// hand over the scans ReadScans reads, in its order, without reading ahead
// of the scan they hand over.

#include "tools/positioning/scan_csv.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using telvar::positioning::HeardAp;
using telvar::positioning::ReadScans;
using telvar::positioning::Scan;
using telvar::positioning::ScanReadResult;
using telvar::positioning::ScanStream;
using telvar::positioning::ScanSurvey;
using telvar::positioning::SurveyScans;
using telvar::positioning::WriteScans;
using telvar_test::TemporaryFolder;

// Checks the scan reader and writer through in-memory streams, so no file is touched. One test
// writes scans into a growing memory buffer and feeds the text back through the reader, comparing
// ids, MACs and signal values. The other hands the reader literal CSV text with reordered, missing
// or headerless columns.
ScanReadResult ReadText(std::string text) {
  std::FILE* in = fmemopen(text.data(), text.size(), "r");
  EXPECT_NE(in, nullptr);
  ScanReadResult result = ReadScans(in);
  std::fclose(in);
  return result;
}

// The scans as "id:last MAC byte rssi ...|id:...".
std::string ScansText(const std::vector<Scan>& scans) {
  std::string text;
  for (const Scan& scan : scans) {
    if (!text.empty()) text += "|";
    text += scan.id + ":";
    for (const HeardAp& heard : scan.heard) {
      text += " " + std::to_string(heard.mac[5]) +
              (heard.has_rssi ? std::to_string(heard.rssi_dbm) : "");
    }
  }
  return text;
}

// Surveys `text`, then streams it from the start of the same stream.
std::vector<Scan> StreamText(std::string text, ScanSurvey* survey) {
  std::FILE* in = fmemopen(text.data(), text.size(), "r");
  EXPECT_NE(in, nullptr);
  *survey = SurveyScans(in);
  std::rewind(in);
  ScanStream stream(in, survey);
  std::vector<Scan> scans;
  Scan scan;
  while (stream.Next(&scan)) scans.push_back(scan);
  EXPECT_FALSE(stream.failed());
  std::fclose(in);
  return scans;
}

HeardAp Heard(unsigned char last, bool has_rssi, int rssi) {
  HeardAp heard;
  heard.mac = {0x00, 0x10, 0x20, 0x30, 0x40, last};
  heard.has_rssi = has_rssi;
  heard.rssi_dbm = rssi;
  return heard;
}

// Ids that hold a comma, a quote, a line end or a NUL byte come back whole.
TEST(ScanCsv, WrittenScansReadBackUnchanged) {
  const std::vector<Scan> scans = {
      {"plain", {Heard(1, true, -60), Heard(2, false, 0)}},
      {"a,b", {Heard(3, true, -71)}},
      {"say \"hi\"", {Heard(4, true, -80)}},
      {"two\nlines", {Heard(5, false, 0), Heard(6, true, -90)}},
      {std::string("nul\0byte", 8), {Heard(7, true, -50)}},
  };
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(WriteScans(out, scans));
  std::fclose(out);
  const ScanReadResult back = ReadText(std::string(text, size));
  std::free(text);
  EXPECT_EQ(back.bad_lines, 0u);
  ASSERT_EQ(back.scans.size(), scans.size());
  for (size_t i = 0; i < scans.size(); ++i) {
    EXPECT_EQ(back.scans[i].id, scans[i].id);
    ASSERT_EQ(back.scans[i].heard.size(), scans[i].heard.size());
    for (size_t k = 0; k < scans[i].heard.size(); ++k) {
      EXPECT_EQ(back.scans[i].heard[k].mac, scans[i].heard[k].mac);
      EXPECT_EQ(back.scans[i].heard[k].has_rssi, scans[i].heard[k].has_rssi);
      EXPECT_EQ(back.scans[i].heard[k].rssi_dbm, scans[i].heard[k].rssi_dbm);
    }
  }
}

TEST(ScanCsv, ColumnsAreFoundByName) {
  // The header reverses the usual order and adds an unknown column. The second row has an empty
  // rssi, so its AP counts as heard without a signal.
  const ScanReadResult named = ReadText(
      "rssi,note,mac,scan_id\n"
      "-61,x,00:10:20:30:40:01,s1\n"
      ",\"y,z\",00:10:20:30:40:02,s2\n"
      "-63,x,00:10:20:30:40:03\n");  // a column short: line 4
  ASSERT_EQ(named.scans.size(), 2u);
  EXPECT_EQ(named.scans[0].id, "s1");
  EXPECT_EQ(named.scans[0].heard[0].rssi_dbm, -61);
  EXPECT_EQ(named.scans[1].id, "s2");
  EXPECT_FALSE(named.scans[1].heard[0].has_rssi);
  EXPECT_EQ(named.first_bad_lines, (std::vector<uint64_t>{4}));

  // Without RSSI column, and without a header at all.
  EXPECT_EQ(ReadText("mac,scan_id\n00:10:20:30:40:01,s\n").scans.size(), 1u);
  // Without a header the order is id, MAC, RSSI, and the RSSI may be left off. Both rows carry the
  // id s, so they join into one scan of two APs.
  const ScanReadResult headless =
      ReadText("s,00:10:20:30:40:01,-50\ns,00:10:20:30:40:02\n");
  ASSERT_EQ(headless.scans.size(), 1u);
  EXPECT_EQ(headless.scans[0].heard.size(), 2u);
  EXPECT_EQ(headless.bad_lines, 0u);
}

// The RSSI column takes what strtol takes whole in base 10 (white space
// before, a sign, digits), from 0 down to -150 dBm; anything else makes the
// line bad.
TEST(ScanCsv, RssiTextIsReadAsStrtolReadsIt) {
  struct RssiCase {
    const char* text;  // the field as written in the file
    bool good;
    int rssi;
  };
  const RssiCase cases[] = {
      {"-50", true, -50},
      {" -50", true, -50},
      {"\"\t\n-7\"", true, -7},
      {"+0", true, 0},
      {"-0", true, 0},
      {"0", true, 0},
      {"-150", true, -150},
      {"-00150", true, -150},
      {"-151", false, 0},
      {"-1500", false, 0},
      {"+5", false, 0},
      {"5", false, 0},
      {"- 5", false, 0},
      {"-5 ", false, 0},
      {"-", false, 0},
      {"--5", false, 0},
      {"+-5", false, 0},
      {"\" \"", false, 0},
      {"-99999999999999999999999", false, 0},
      {"-0x10", false, 0},
      {"-1e1", false, 0},
      {"-5.0", false, 0},
  };
  for (const RssiCase& c : cases) {
    SCOPED_TRACE(c.text);
    const ScanReadResult read =
        ReadText(std::string("scan_id,mac,rssi\n") + "s,00:10:20:30:40:01," +
                 c.text + "\n");
    EXPECT_EQ(read.bad_lines, c.good ? 0u : 1u);
    if (!c.good || read.scans.size() != 1) continue;
    EXPECT_TRUE(read.scans[0].heard[0].has_rssi);
    EXPECT_EQ(read.scans[0].heard[0].rssi_dbm, c.rssi);
  }
}

struct StreamCase {
  const char* name;
  std::string text;
  const char* scans;  // as ScansText writes them
  bool contiguous;
  uint64_t bad_lines;
};

TEST(ScanStream, HandsOverTheScansOfReadScansInItsOrder) {
  const std::string h = "scan_id,mac,rssi\n";
  const std::string m = "00:10:20:30:40:0";
  const StreamCase cases[] = {
      {"contiguous", h + "a," + m + "1,-50\na," + m + "2,\nb," + m + "3,-60\n",
       "a: 1-50 2|b: 3-60", true, 0},
      // Adjacent, but the ids do not rise: the survey takes its second way.
      {"adjacent, ids falling",
       h + "b," + m + "1,-50\nb," + m + "2,\na," + m + "3,-60\naa," + m +
           "4,-1\n",
       "b: 1-50 2|a: 3-60|aa: 4-1", true, 0},
      {"interleaved",
       h + "a," + m + "1,-1\nb," + m + "2,-2\na," + m + "3,-3\nc," + m +
           "4,-4\nb," + m + "5,-5\n",
       "a: 1-1 3-3|b: 2-2 5-5|c: 4-4", false, 0},
      // A scan that ends first still waits for the one begun before it.
      {"later scan ends first",
       h + "a," + m + "1,-1\nb," + m + "2,-2\nc," + m + "3,-3\na," + m +
           "4,-4\n",
       "a: 1-1 4-4|b: 2-2|c: 3-3", false, 0},
      {"id repeated after a long gap",
       h + "x," + m + "1,-1\ny," + m + "2,-2\nz," + m + "3,-3\nw," + m +
           "4,-4\nx," + m + "5,-5\n",
       "x: 1-1 5-5|y: 2-2|z: 3-3|w: 4-4", false, 0},
      {"empty", "", "", true, 0},
      {"header only", h, "", true, 0},
      {"malformed lines",
       h + "a," + m + "1,-1\nnot a line\na,zz,-3\n\"b," + m + "2\nb," + m +
           "3,+5\nb," + m + "4,-4\n",
       "a: 1-1|b: 4-4", true, 4},
      {"bad line between a scan's lines",
       h + "a," + m + "1,-1\n,,\na," + m + "2,-2\n", "a: 1-1 2-2", true, 1},
      {"BOM and CRLF",
       "\xEF\xBB\xBF"
       "scan_id,mac,rssi\r\nq," +
           m + "1,-9\r\nr," + m + "2,-8\r\nq," + m + "3,\r\n",
       "q: 1-9 3|r: 2-8", false, 0},
      {"no header", "s," + m + "1,-7\ns," + m + "2\nt," + m + "3,-6\n",
       "s: 1-7 2|t: 3-6", true, 0},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScanSurvey survey;
    const std::vector<Scan> streamed = StreamText(c.text, &survey);
    EXPECT_EQ(ScansText(streamed), c.scans);
    const ScanReadResult whole = ReadText(c.text);
    EXPECT_EQ(ScansText(whole.scans), c.scans);
    EXPECT_EQ(survey.contiguous, c.contiguous);
    EXPECT_EQ(survey.bad_lines, c.bad_lines);
    EXPECT_EQ(survey.first_bad_lines, whole.first_bad_lines);
  }
}

// The first scan is handed over long before the end of a file of many
// (the stream has read at most its reader's buffer past it), whether the
// scans are adjacent or only the first ends early.
TEST(ScanStream, HandsOverAScanBeforeReadingTheRest) {
  for (const bool interleaved : {false, true}) {
    SCOPED_TRACE(interleaved ? "interleaved" : "contiguous");
    std::string text = "scan_id,mac,rssi\nfirst,00:10:20:30:40:01,-50\n";
    for (int i = 0; i < 40000; ++i) {
      const std::string id = "s" + std::to_string(i / 4);
      text += id + ",00:10:20:30:40:02,-60\n";
      if (interleaved && i % 4 == 3) text += "s0,00:10:20:30:40:03,-61\n";
    }
    std::FILE* in = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(in, nullptr);
    const ScanSurvey survey = SurveyScans(in);
    EXPECT_EQ(survey.contiguous, !interleaved);
    std::rewind(in);
    ScanStream stream(in, &survey);
    Scan scan;
    ASSERT_TRUE(stream.Next(&scan));
    EXPECT_EQ(scan.id, "first");
    EXPECT_LT(ftell(in), static_cast<long>(text.size() / 4));
    size_t scans = 1;
    while (stream.Next(&scan)) ++scans;
    EXPECT_EQ(scans, 10001u);
    std::fclose(in);
  }
}

// As above, for the runs the survey keeps: the stream has read at most its
// buffer of them when it hands over the first scan.
TEST(ScanStream, HandsOverAScanBeforeReadingTheRestOfTheRuns) {
  for (const bool interleaved : {false, true}) {
    SCOPED_TRACE(interleaved ? "interleaved" : "contiguous");
    std::string text = "scan_id,mac,rssi\nfirst,00:10:20:30:40:01,-50\n";
    for (int i = 0; i < 100000; ++i) {
      text += "s" + std::to_string(i / 4) + ",00:10:20:30:40:02,-60\n";
      if (interleaved && i % 4 == 3) text += "s0,00:10:20:30:40:03,-61\n";
    }
    std::FILE* in = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(in, nullptr);
    const ScanSurvey survey = SurveyScans(in);
    ASSERT_TRUE(survey.runs.is_open());
    ASSERT_EQ(0, std::fseek(survey.runs.file(), 0, SEEK_END));
    const long runs_size = std::ftell(survey.runs.file());
    ScanStream stream(nullptr, &survey);
    Scan scan;
    ASSERT_TRUE(stream.Next(&scan));
    EXPECT_EQ(scan.id, "first");
    EXPECT_LT(std::ftell(survey.runs.file()), runs_size / 4);
    size_t scans = 1;
    while (stream.Next(&scan)) ++scans;
    EXPECT_EQ(scans, 25001u);
    EXPECT_FALSE(stream.failed());
    std::fclose(in);
  }
}

// A file of many scans, some of them resumed long after they began, with
// bad lines among them and ids of every length.
std::string ManyScans() {
  std::string text = "scan_id,mac,rssi\n";
  for (int i = 0; i < 30000; ++i) {
    const int scan = i % 7 == 0 ? i / 700 : i / 5;
    const std::string id =
        std::string(static_cast<size_t>(scan % 40), 'x') + std::to_string(scan);
    text += id + ",00:10:20:30:40:" + (i % 2 ? "0A" : "0B") + "," +
            (i % 9 == 0 ? "" : std::to_string(-(i % 151))) + "\n";
    if (i % 1000 == 0) text += id + ",not a mac,-50\n";
  }
  return text;
}

// Sets RLIMIT_FSIZE for the life of the object: writes past it fail
// (EFBIG, with SIGXFSZ ignored) as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &kept_);
    signal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = kept_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &kept_);
    std::signal(SIGXFSZ, signal_);
  }

 private:
  rlimit kept_;
  void (*signal_)(int);
};

// Whether the survey keeps the runs, finds no temporary folder for them,
// or loses them to a failed write, the stream hands over what ReadScans
// reads, with the same bad lines.
TEST(ScanStream, GivesReadScansScansWhereverTheRunsGo) {
  const std::string text = ManyScans();
  const ScanReadResult whole = ReadText(text);
  ASSERT_GT(whole.scans.size(), 5000u);
  ASSERT_EQ(whole.bad_lines, 30u);
  enum class Runs { kKept, kNoFolder, kWriteFails };
  for (const Runs runs : {Runs::kKept, Runs::kNoFolder, Runs::kWriteFails}) {
    SCOPED_TRACE(static_cast<int>(runs));
    std::unique_ptr<TemporaryFolder> folder;
    std::unique_ptr<FileSizeLimit> limit;
    if (runs == Runs::kNoFolder) {
      folder = std::make_unique<TemporaryFolder>("/nonexistent/folder");
    }
    if (runs == Runs::kWriteFails) {
      limit = std::make_unique<FileSizeLimit>(100 * 1024);
    }
    ScanSurvey survey;
    const std::vector<Scan> streamed = StreamText(text, &survey);
    EXPECT_EQ(survey.runs.is_open(), runs == Runs::kKept);
    EXPECT_FALSE(survey.contiguous);
    EXPECT_EQ(survey.bad_lines, whole.bad_lines);
    EXPECT_EQ(survey.first_bad_lines, whole.first_bad_lines);
    EXPECT_EQ(ScansText(streamed), ScansText(whole.scans));
  }
}

}  // namespace
