// Inputs of learn, locate and trace as a person meets them: a named input
// that is not there, a run that finds nothing to work with, and text fields
// that come back through the tool's own readers as they went in.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/cli/tool_runner.h"
#include "tools/common/csv_record_reader.h"

namespace {

using telvar_test::Bytes;
using telvar_test::FileExists;
using telvar_test::RunTool;
using telvar_test::TempDir;
using telvar_test::ToolRun;

constexpr char kWigleHeader[] =
    "WigleWifi-1.4,appRelease=1,model=x,release=1,device=x,display=x,"
    "board=x,brand=x\n"
    "MAC,SSID,AuthMode,FirstSeen,Channel,RSSI,CurrentLatitude,"
    "CurrentLongitude,AltitudeMeters,AccuracyMeters,Type\n";

class ToolInputs : public ::testing::Test {
 protected:
  std::string Put(const std::string& name, const std::string& text) {
    const std::string path = dir_.file(name);
    EXPECT_TRUE(
        telvar_test::WriteFileBytes(path, Bytes(text.begin(), text.end())));
    return path;
  }

  // A folder with one tile of three APs around 45.005, 7.005.
  std::string TilesFolder() {
    const std::string aps = Put("aps.csv",
                                "mac,lat,lon,mar_m,hepe_m,reliability\n"
                                "00:1D:7E:00:00:01,45.004,7.004,50,20,9\n"
                                "00:1D:7E:00:00:02,45.006,7.004,50,20,9\n"
                                "00:1D:7E:00:00:03,45.005,7.006,50,20,9\n");
    const std::string folder = dir_.file("tiles");
    mkdir(folder.c_str(), 0755);
    const ToolRun built =
        RunTool({"build", "--aps", aps, "-o", folder + "/a.tile", "--origin",
                 "45,7", "--step", "0.01,0.01"});
    EXPECT_EQ(0, built.exit_status) << built.err;
    return folder;
  }

  // Runs the tool with `text` given on standard input through a pipe,
  // which cannot be read twice.
  ToolRun RunOnPipe(const std::vector<std::string>& args,
                    const std::string& text) {
    const std::string fifo = dir_.file("fifo");
    unlink(fifo.c_str());
    EXPECT_EQ(0, mkfifo(fifo.c_str(), 0600));
    std::thread writer([&fifo, &text] {
      const int fd = open(fifo.c_str(), O_WRONLY);
      if (fd < 0) return;
      for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      close(fd);
    });
    ToolRun run = RunTool(args, fifo);
    writer.join();
    return run;
  }

  TempDir dir_;
};

TEST_F(ToolInputs, MissingInputsAreErrorsThatNameTheCause) {
  const std::string missing = dir_.file("missing.csv");
  const std::string out = dir_.file("learned.csv");
  const std::string tiles = TilesFolder();
  const std::string scans = Put("scans.csv", "s,00:1D:7E:00:00:01,-50\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"learn", missing, "-o", out},
       missing + ": cannot open: No such file or directory"},
      {{"learn", dir_.path(), "-o", out},
       dir_.path() + ": cannot read: Is a directory"},
      {{"locate", "--tiles", tiles, missing},
       missing + ": cannot open: No such file or directory"},
      {{"locate", "--tiles", tiles, dir_.path()},
       dir_.path() + ": cannot read: Is a directory"},
      {{"locate", "--tiles", dir_.file("no-tiles"), scans},
       dir_.file("no-tiles") +
           ": cannot read the folder: No such file or directory"},
      {{"trace", "list", "--file", missing},
       missing + ": cannot open: No such file or directory"},
      {{"trace", "purge", "--file", missing},
       missing + ": cannot open: No such file or directory"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(1, run.exit_status) << c.args[0];
    EXPECT_NE(std::string::npos, run.err.find("telvar-tile: " + c.err + "\n"))
        << run.err;
    EXPECT_EQ("", run.out) << c.args[0];
  }
  EXPECT_FALSE(FileExists(out));
}

TEST_F(ToolInputs, RunsThatFindNothingSaySoAndFail) {
  const std::string empty_folder = dir_.file("empty");
  mkdir(empty_folder.c_str(), 0755);
  const std::string scans = Put("scans.csv", "s,00:1D:7E:00:00:01,-50\n");
  const ToolRun located = RunTool({"locate", "--tiles", empty_folder, scans});
  EXPECT_EQ(1, located.exit_status);
  EXPECT_EQ(
      "telvar-tile: " + empty_folder + ": no tiles (*.tile) in the folder\n",
      located.err);
  EXPECT_EQ("", located.out);

  // A log of the right form whose rows teach nothing, and one of another
  // form: no list is written over the output.
  const std::string out = Put("keep.csv", "kept\n");
  const std::string unusable =
      Put("bt.csv", std::string(kWigleHeader) +
                        "00:11:22:33:44:55,,Misc,2024-01-01 "
                        "10:00:00,0,-60,45.0,7.0,200,5,BT\n");
  const std::string other = Put("other.csv", "not,a,wardriving,log\n");
  for (const std::string& log : {unusable, other}) {
    const ToolRun learned = RunTool({"learn", log, "-o", out});
    EXPECT_EQ(1, learned.exit_status) << log;
    EXPECT_NE(std::string::npos,
              learned.err.find(out + ": not written: no AP learned from"))
        << learned.err;
    EXPECT_EQ(Bytes({'k', 'e', 'p', 't', '\n'}),
              telvar_test::ReadFileBytes(out));
  }
}

// Scan ids holding a comma, a quote or a line end come out as one field
// each: the output reads back through the tool's CSV reader with seven
// fields a row and the ids unchanged; positions to 1e-7 degrees.
TEST_F(ToolInputs, LocateOutputQuotesScanIds) {
  const std::string tiles = TilesFolder();
  const std::vector<std::string> ids = {"a,b", "say \"hi\"", "two\nlines",
                                        "plain"};
  std::string text = "scan_id,mac,rssi\n";
  for (const std::string& id : ids) {
    std::string quoted = "\"";
    for (char c : id)
      quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += "\"";
    for (int ap = 1; ap <= 3; ++ap) {
      text += quoted + ",00:1D:7E:00:00:0" + std::to_string(ap) + ",-60\n";
    }
  }
  const ToolRun run = RunTool({"locate", "--tiles", tiles, Put("s.csv", text)});
  ASSERT_EQ(0, run.exit_status) << run.err;
  telvar::common::CsvRecordReader reader{std::string_view(run.out)};
  telvar::common::CsvRecord record;
  ASSERT_TRUE(reader.Next(&record));
  EXPECT_EQ(7u, record.count);
  for (const std::string& id : ids) {
    ASSERT_TRUE(reader.Next(&record)) << id;
    EXPECT_TRUE(record.well_formed);
    ASSERT_EQ(7u, record.count) << id;
    EXPECT_EQ(id, record[0]);
    const std::string& lat = record[1];
    ASSERT_NE(std::string::npos, lat.find('.')) << lat;
    EXPECT_EQ(7u, lat.size() - lat.find('.') - 1) << lat;
  }
  EXPECT_FALSE(reader.Next(&record));
}

// A scan's rows come out in the order of the scans' first lines, as if each
// scan's lines were adjacent, wherever the lines lie: in a file or on a
// pipe, as CSV or JSON, with the same report of the bad lines.
TEST_F(ToolInputs, LocateRowsDoNotDependOnWhereAScansLinesLie) {
  const std::string tiles = TilesFolder();
  const std::string header = "scan_id,mac,rssi\n";
  const std::string a1 = "a,00:1D:7E:00:00:01,-50\n";
  const std::string a2 = "a,00:1D:7E:00:00:02,-70\n";
  const std::string b1 = "b,00:1D:7E:00:00:03,-60\n";
  const std::string b2 = "b,00:1D:7E:00:00:01,-80\n";
  const std::string c1 = "c,00:1D:7E:00:00:09,-40\n";  // an unknown AP
  const std::string d1 = "d,00:1D:7E:00:00:02,-55\n";
  const std::string bad = "a,not a mac,-50\n";
  const std::string adjacent = header + a1 + a2 + bad + b1 + b2 + c1 + d1;
  struct Layout {
    std::string text;
    std::string bad_line;
  };
  const Layout layouts[] = {
      {header + a1 + b1 + bad + c1 + a2 + d1 + b2, "4"},
      {header + a1 + b1 + c1 + b2 + d1 + bad + a2, "7"},
  };
  for (const bool json : {false, true}) {
    std::vector<std::string> args = {"locate", "--tiles", tiles};
    if (json) args.push_back("--json");
    const auto with = [&args](const std::string& scans) {
      std::vector<std::string> all = args;
      all.push_back(scans);
      return all;
    };
    const ToolRun expected = RunTool(with(Put("adjacent.csv", adjacent)));
    ASSERT_EQ(0, expected.exit_status) << expected.err;
    ASSERT_NE(std::string::npos, expected.out.find(json ? "\"c\"" : "\nc,"));
    for (const Layout& layout : layouts) {
      const std::string skipped =
          ": 1 lines skipped, not scan_id,mac,rssi (first: " + layout.bad_line +
          ")\n";
      const std::string path = Put("layout.csv", layout.text);
      const ToolRun from_file = RunTool(with(path));
      EXPECT_EQ(expected.out, from_file.out) << layout.text;
      EXPECT_EQ("telvar-tile: " + path + skipped, from_file.err);
      // The pipe's copy goes to a temporary file, or to memory when none
      // can be made.
      const char* tmpdir = std::getenv("TMPDIR");
      const std::string kept = tmpdir != nullptr ? tmpdir : "";
      for (const bool temporary_folder : {true, false}) {
        if (!temporary_folder) setenv("TMPDIR", dir_.file("none").c_str(), 1);
        const ToolRun from_pipe = RunOnPipe(with("-"), layout.text);
        if (tmpdir != nullptr) setenv("TMPDIR", kept.c_str(), 1);
        if (tmpdir == nullptr) unsetenv("TMPDIR");
        EXPECT_EQ(0, from_pipe.exit_status);
        EXPECT_EQ(expected.out, from_pipe.out) << layout.text;
        EXPECT_EQ("telvar-tile: -" + skipped, from_pipe.err);
      }
    }
  }
}

}  // namespace
