// telvar_demo: one tile along the whole road of the tile layer.
//
// A tile is written, wrapped into its downloaded form (encrypted with a key
// drawn for this run), pre-processed into the stored form, stored, loaded
// with digest verification, searched, dumped as CSV and re-encoded; fixes
// and scans are recorded as usage and survive a save and a reload; finally
// the tile is removed before its time and the partial-tile trace answers for
// its area.
//
// Usage: telvar_demo [--keep] [--verbose]
//   --keep     keep the scratch directory with the files the demo made
//   --verbose  show the library's debug and verbose log lines too

#include <openssl/rand.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <telvar/asn1/AsnTileHeader.h>
#include <telvar/host/list.h>
#include <telvar/host/log.h>
#include <telvar/host/mac_address.h>
#include <telvar/host/point2d.h>
#include <telvar/host/scan.h>
#include <telvar/partial_tile.h>
#include <telvar/tile_file.h>
#include <telvar/tile_file_imp.h>
#include <telvar/tile_usage_record.h>
#include <telvar/tile_usage_recorder.h>

#include "tools/writer/download_writer.h"
#include "tools/writer/stored_tile_writer.h"
#include "util/angles.h"

namespace {

using telvar::writer::DownloadVariant;
using telvar::writer::DownloadWriter;
using telvar::writer::Mac;
using telvar::writer::StoredTileWriter;

using telvar::kDegreeToRadian;
using telvar::kRadianToDegree;
// The tile's origin. With the steps of 0.05 degrees set in WriteStoredTile, all the APs below lie
// between the origin and origin plus step on both axes.
constexpr double kOriginLat = 45.0;
constexpr double kOriginLon = 7.0;

struct DemoAp {
  Mac mac;
  double lat, lon;
  unsigned char errorCode;
  unsigned char hepeRelCode;
};

// Later steps pick entries by position: 0 and 2 are the known APs of the scan, and the fix of step
// 7 lies about 4 m from entry 0. Moving or reordering entries changes what those steps show.
const DemoAp kAps[] = {
    {{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x01}, 45.0089983, 7.0254509, 20, 0x37},
    {{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x02}, 45.0120000, 7.0100000, 12, 0x2a},
    {{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x03}, 45.0300000, 7.0400000, 35, 0x1f},
    {{0x9c, 0x5d, 0x12, 0x00, 0x00, 0x7e}, 45.0010000, 7.0010000, 8, 0x4c},
};

// Set by any failed check and never cleared, so the demo can carry on and still end with a failing
// exit code. Steps whose result the rest cannot do without return 1 from main at once.
bool g_failed = false;

void Step(const char* title) { std::printf("\n== %s\n", title); }

// Zero is the only result taken as success; the call's name and result are printed either way.
void Check(int result, const char* what) {
  std::printf("   %s: result %d\n", what, result);
  if (result != 0) g_failed = true;
}

telvar::MacAddress ToMacAddress(const Mac& mac) {
  telvar::MacAddress address;
  address.setMac(mac.data());
  return address;
}

bool WriteFile(const std::string& path, const void* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  // fclose comes first in the condition so that the file is closed even after a short write. Its
  // result counts too, since buffered data may fail to reach the disk only at that point.
  return std::fclose(f) == 0 && ok;
}

// A file that cannot be opened prints nothing and does not fail the demo. Lines longer than 255
// characters come out in pieces, each with its own prefix.
void PrintFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return;
  char line[256];
  while (std::fgets(line, sizeof(line), f) != nullptr) {
    std::printf("   | %s", line);
  }
  std::fclose(f);
}

void PrintHistory(const telvar::TileWithUsage& tile) {
  // A tile without a usage list is a normal state here, not an error; main itself sets the pointer
  // to null before the history is reloaded.
  if (tile.usageList == nullptr) {
    std::printf("   no history\n");
    return;
  }
  for (auto* node = tile.usageList->head(); node != nullptr;
       node = node->next) {
    const telvar::TileUsageRecord& r = node->value;
    std::printf(
        "   bucket from %d: visits %d, adjacent %d, hits %d, unconfirmed %d, "
        "outliers %d\n",
        r.timestamp, r.visitCount, r.adjacentCount, r.hitCount,
        r.unconfirmedHitCount, r.outlierCount);
  }
}

// Builds the stored tile of the demo; empty on failure.
std::vector<unsigned char> WriteStoredTile() {
  // The creation time is taken from the clock, so the tile's bytes differ from run to run; checks
  // have to compare against this run's tile, not against fixed bytes. A writer error is printed
  // here, and main stops on the empty result.
  StoredTileWriter writer;
  writer.setCopyright("Demo tile data, free to use.");
  auto& header = writer.header();
  header.formatVersion = 2;
  header.latitude_deg = kOriginLat;
  header.longitude_deg = kOriginLon;
  header.step_in_latitude_deg = 0.05;
  header.step_in_longitude_deg = 0.05;
  header.time_of_file_creation_msec =
      static_cast<int64_t>(std::time(nullptr)) * 1000;
  header.contentVersion = 7;
  header.max_age_hour = 720;
  header.num_bytes_for_distance = 2;
  header.distance_unit_in_meters = 1;
  for (const DemoAp& ap : kAps) {
    writer.addApAtPosition(ap.mac, ap.lat, ap.lon, ap.errorCode,
                           ap.hepeRelCode);
  }
  std::vector<unsigned char> tile;
  std::string error = writer.write(&tile);
  if (!error.empty()) std::printf("   writer: %s\n", error.c_str());
  return tile;
}

// Swallows every log line while it is installed as the sink.
void DropLine(ostrel::LogLevel, const char*, const char*, void*) {}

}  // namespace

int main(int argc, char** argv) {
  // Keep the demo's lines and the library's log lines in order.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  bool keep = false;
  // Unknown arguments are ignored. The log level is raised during parsing, before the first tile
  // is written, so it covers all the steps.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--keep") == 0) keep = true;
    if (std::strcmp(argv[i], "--verbose") == 0) {
      ostrel::SetLogLevel(ostrel::kLogVerbose);
    }
  }

  // mkdtemp replaces the six X's in place, so this has to be a writable array rather than a
  // pointer to a literal.
  char dir_template[] = "/tmp/telvar_demo_XXXXXX";
  if (mkdtemp(dir_template) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = dir_template;
  const std::string tile_path = dir + "/tile_45.000_7.000.dat";
  const std::string csv_path = dir + "/tile.csv";
  const std::string history_path = dir + "/usage_history.dat";
  // Set before any tile exists, so that the trace questioned in step 8 has its file in the scratch
  // directory too.
  PartialTileSetFilePath((dir + "/partial_tile.dat").c_str());
  std::printf("telvar demo: scratch directory %s\n", dir.c_str());

  Step("1. A tile producer writes a tile");
  std::vector<unsigned char> stored = WriteStoredTile();
  if (stored.empty()) return 1;
  std::printf("   origin %.4f N %.4f E, %zu APs, stored form %zu bytes\n",
              kOriginLat, kOriginLon, sizeof(kAps) / sizeof(kAps[0]),
              stored.size());

  Step("2. ... and ships it in its downloaded form");
  telvar::writer::AesKey key;
  // RAND_bytes returns 1 on success only; after any other result the buffer must not be used as a
  // key. The same key goes to the download writer here and to preProcess in step 3.
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return 1;
  DownloadWriter download_writer(key);
  std::vector<unsigned char> download;
  if (!download_writer.write(stored, DownloadVariant::kCompressed, &download)) {
    return 1;
  }
  std::printf(
      "   AES-128-CBC over digest + zlib stream, %zu bytes (the key is drawn "
      "for this run and never shown)\n",
      download.size());

  Step("3. The device pre-processes the download and stores the tile");
  telvar::TileFile* loader = telvar::TileFile::createInstance();
  void* out = nullptr;
  unsigned out_size = 0;
  Check(loader->preProcess(
            true, key.data(), true, true, static_cast<unsigned>(stored.size()),
            download.data(), static_cast<unsigned>(download.size()), &out,
            &out_size),
        "preProcess");
  // Check only records a failure, so the null test is needed before the buffer is read.
  if (out == nullptr) return 1;
  // The stored form carries the download's IV block; all else is the
  // producer's tile byte for byte.
  int copyright_length = 0;
  telvar::TileFileImp::getCopyrightTextLength(copyright_length, out, out_size);
  const size_t iv_end = 4 + static_cast<size_t>(copyright_length) + 16;
  const unsigned char* result = static_cast<const unsigned char*>(out);
  // The size tests come first and guard the rest: with equal sizes of at least iv_end, neither
  // memcmp reads past a buffer and out_size - iv_end cannot wrap around.
  bool same = out_size == stored.size() && out_size >= iv_end &&
              std::memcmp(result, stored.data(), iv_end - 16) == 0 &&
              std::memcmp(result + iv_end, stored.data() + iv_end,
                          out_size - iv_end) == 0;
  std::printf(
      "   stored form %u bytes, the producer's tile apart from the IV "
      "block: %s\n",
      out_size, same ? "yes" : "NO");
  if (!same) g_failed = true;
  if (!WriteFile(tile_path, out, out_size)) return 1;
  // The comparison and the write to disk have to come before this; out and result must not be used
  // afterwards.
  delete loader;  // releases the result buffer

  Step("4. The tile is opened, verified and loaded");
  auto* tile = new telvar::TileWithUsage();
  // tile_file is a second name for the same object, used up to step 8 and not after the tile is
  // deleted there.
  tile->tileFile = telvar::TileFile::createInstance();
  telvar::TileFile* tile_file = tile->tileFile;
  Check(tile_file->setFileNameDup(tile_path.c_str()), "setFileNameDup");
  Check(tile_file->loadHeaderAndIndex(true),
        "loadHeaderAndIndex with digest check");
  // The header copy re-encodes to aligned PER; decoding that encoding
  // again and printing it shows the header as the codec sees it.
  auto* imp = static_cast<telvar::TileFileImp*>(tile_file);
  unsigned encoded_length = 0;
  const unsigned char* encoded = nullptr;
  // The calls are chained so that the length and buffer are fetched only after a successful
  // encode.
  if (imp->encode() == 0 && imp->getEncodedLength(&encoded_length) == 0 &&
      imp->getEncodedBuffer(&encoded) == 0) {
    std::printf("   header re-encodes to %u octets of aligned PER:\n",
                encoded_length);
    ASN1PERDecodeBuffer buffer(encoded, encoded_length, true);
    asn_header::ASN1T_TileHeader record;
    asn_header::ASN1C_TileHeader control(buffer, record);
    char text[2048] = "";
    if (control.Decode(0) == 0 && control.toString(text, sizeof(text)) == 0) {
      std::printf("%s\n", text);
    }
  }

  Step("5. Scanned APs are looked up");
  ostrel::List<telvar::LookupRecord> scan;
  const Mac unknown = {0x02, 0x00, 0x5e, 0x10, 0x20, 0x30};
  // Two APs of the tile and one that is not in it, so both outcomes of a lookup are shown. The
  // unknown MAC has the locally administered bit (0x02) set in its first octet, which none of the
  // tile's MACs has.
  std::vector<Mac> scanned = {kAps[0].mac, kAps[2].mac, unknown};
  for (const Mac& mac : scanned) {
    telvar::MacAddress address = ToMacAddress(mac);
    // The scan is built up along the way because step 7 passes it to the recorder. Inserting at
    // the front leaves it in reverse order of the lookups.
    scan.insertFront(telvar::LookupRecord(telvar::ScanRecord(address)));
    bool found = false;
    telvar::Point2DER where;
    unsigned entry = 0;
    int result = tile_file->lookup(found, address, where, &entry, 0);
    std::string text = telvar::writer::MacText(mac);
    // A non-zero result is an error and fails the demo; an AP that is merely absent comes back as
    // result 0 with found false.
    if (result != 0) {
      std::printf("   %s: lookup result %d\n", text.c_str(), result);
      g_failed = true;
    } else if (!found) {
      std::printf("   %s: not in this tile\n", text.c_str());
    } else {
      // The position comes back in radians and is converted to degrees for printing.
      std::printf(
          "   %s: entry %u at %.7f N %.7f E, MAR %.1f m, HEPE %.1f m, "
          "reliability %u\n",
          text.c_str(), entry, where.lat * kRadianToDegree,
          where.lon * kRadianToDegree, where.mar, where.error,
          where.reliability);
    }
  }

  Step("6. The tile is dumped as CSV");
  Check(tile_file->writeCsv(csv_path.c_str()), "writeCsv");
  PrintFile(csv_path);

  Step("7. Fixes and scans become usage statistics");
  ostrel::List<telvar::TileWithUsage*> tiles;
  tiles.insertFront(tile);
  telvar::TileUsageRecorder* recorder =
      telvar::TileUsageRecorder::createInstance();
  if (recorder == nullptr) return 1;
  Check(recorder->associateWithTileList(tiles), "associateWithTileList");
  // The fix is given in radians. It lies close to the first scanned AP but some 2.6 km from the
  // second, so the scan holds a near, a far and an unknown AP.
  telvar::LocationEstimation fix(
      true,
      telvar::Point2D(45.0090 * kDegreeToRadian, 7.0255 * kDegreeToRadian));
  Check(recorder->visit(fix), "visit with a fix inside the tile");
  Check(recorder->hit(fix, scan), "hit with the scan");
  // A default estimation stands for a scan without a fix; the recorder is expected to accept it
  // with result 0 as well.
  telvar::LocationEstimation no_fix;
  Check(recorder->hit(no_fix, scan), "hit with the scan but without a fix");
  PrintHistory(*tile);
  Check(recorder->saveToFileIfDirty(history_path.c_str()), "saveToFileIfDirty");
  delete recorder;

  std::printf("   after a restart, a new recorder loads the history:\n");
  // With the old list gone, whatever the second PrintHistory shows must come from the file. The
  // pointer is cleared because PrintHistory tests it and the tile lives on until step 8.
  delete tile->usageList;
  tile->usageList = nullptr;
  recorder = telvar::TileUsageRecorder::createInstance();
  if (recorder == nullptr) return 1;
  // The new recorder is given the tile list before it loads, so that the history read from the
  // file has tiles to go to.
  recorder->associateWithTileList(tiles);
  Check(recorder->loadFromFile(history_path.c_str()), "loadFromFile");
  PrintHistory(*tile);
  delete recorder;

  Step("8. The tile is removed before its time");
  // The request has to be made while the tile file object still exists, as it takes effect on
  // destruction. Both recorders are already gone by then, so neither is left with a deleted tile.
  tile_file->setUnlinkFileOnDestruction();
  delete tile;
  tiles.clear();
  std::printf("   tile file still there: %s\n",
              access(tile_path.c_str(), F_OK) == 0 ? "yes" : "no");
  // The trace functions log their progress at info level; the answer is
  // what counts here.
  ostrel::SetLogSink(&DropLine, nullptr);
  int inside = PartialTileContainsPoint(45.005f, 7.005f);
  int outside = PartialTileContainsPoint(46.0f, 7.005f);
  ostrel::SetLogSink(nullptr, nullptr);
  std::printf("   trace holds 45.005 N 7.005 E: %d; 46.000 N 7.005 E: %d\n",
              inside, outside);
  // The first point lies inside the tile's 0.05 degree square, the second almost a degree north of
  // it. Only exactly 1 and 0 pass, so any other return value also fails the demo.
  if (inside != 1 || outside != 0) g_failed = true;

  if (!keep) {
    // The overload with an error code does not throw for file system errors, so a failed clean-up
    // leaves the demo's result as it is.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::printf("\n%s\n", g_failed ? "demo FAILED" : "demo completed");
  return g_failed ? 1 : 0;
}
