// make_fuzz_seeds DIR: writes a small seed corpus for each fuzz target into
// DIR/<target>/, built with the tile writer so that the fuzzers start from
// inputs that reach deep into each decoder. Creates the folders it needs;
// any seed it cannot write makes it say so and exit with status 1.

#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tools/writer/download_writer.h"
#include "tools/writer/stored_tile_writer.h"

namespace {

using Bytes = std::vector<unsigned char>;
using telvar::writer::DownloadVariant;
using telvar::writer::DownloadWriter;
using telvar::writer::StoredTileWriter;

// Must match the key of fuzz_pre_process.cc.
constexpr telvar::writer::AesKey kFuzzKey = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55,
                                             0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb,
                                             0xcc, 0xdd, 0xee, 0xff};

// Counts the seeds that could not be written; main fails when any was not.
int failed_seeds = 0;

void Save(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f != nullptr;
  if (ok) {
    ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
  }
  if (!ok) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(),
                 std::strerror(errno));
    ++failed_seeds;
  }
}

Bytes Tile(int nb, int aps, bool hepe) {
  StoredTileWriter writer;
  writer.setCopyright(nb == 1 ? "" : "seed");
  writer.header().latitude_deg = 45.0;
  writer.header().longitude_deg = 7.0;
  writer.header().num_bytes_for_distance = static_cast<uint8_t>(nb);
  for (int i = 0; i < aps; ++i) {
    telvar::writer::Mac mac = {0x00,
                               0x11,
                               0x22,
                               0x33,
                               static_cast<unsigned char>(i >> 8),
                               static_cast<unsigned char>(i + 1)};
    if (hepe) {
      writer.addApAtCodes(mac, 10u * i, 20u * i, static_cast<uint8_t>(i % 100),
                          static_cast<uint8_t>(0x10 + i));
    } else {
      writer.addApAtCodes(mac, 10u * i, 20u * i, static_cast<uint8_t>(i % 100));
    }
  }
  Bytes tile;
  writer.write(&tile);
  return tile;
}

void PutLittleEndian(Bytes* out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out->push_back((value >> (8 * i)) & 0xff);
}

void PutDouble(Bytes* out, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  PutLittleEndian(out, bits, 8);
}

void PutFloat(Bytes* out, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  PutLittleEndian(out, bits, 4);
}

// A usage history file from its tile count on (the harness adds the
// digest): two entries naming the harness's tiles, then one for no tile.
Bytes UsageHistoryBody() {
  Bytes body;
  PutLittleEndian(&body, 3, 4);
  const double origins[3][2] = {{37.5, -122.5}, {45.0, 7.0}, {10.0, 10.0}};
  for (int t = 0; t < 3; ++t) {
    PutLittleEndian(&body, 2, 4);
    PutDouble(&body, origins[t][0]);
    PutDouble(&body, origins[t][1]);
    PutFloat(&body, 0.5f);
    PutFloat(&body, 0.5f);
    for (int r = 0; r < 2; ++r) {
      PutLittleEndian(&body, 2000000000u - 86400u * r, 4);
      for (int c = 0; c < 5; ++c) PutLittleEndian(&body, c + r, 4);
    }
  }
  return body;
}

// ---- seeds of the trace file and header round-trip targets ----

// A trace record image: origin, creation time, maximum age.
Bytes TraceRecord(float lat, float lon, uint64_t file_msec, int32_t age) {
  Bytes image;
  PutFloat(&image, lat);
  PutFloat(&image, lon);
  PutLittleEndian(&image, file_msec, 8);
  PutLittleEndian(&image, static_cast<uint32_t>(age), 4);
  PutLittleEndian(&image, 0, 4);
  return image;
}

// A fuzz_trace_file input: operation count, current second, operations
// (code byte and record image each), then the initial file.
Bytes TraceInput(uint64_t now, const std::vector<Bytes>& operations,
                 const Bytes& file) {
  Bytes input = {static_cast<unsigned char>(operations.size())};
  PutLittleEndian(&input, now, 8);
  for (const Bytes& op : operations)
    input.insert(input.end(), op.begin(), op.end());
  input.insert(input.end(), file.begin(), file.end());
  return input;
}

Bytes TraceOperation(unsigned char code, const Bytes& image) {
  Bytes op = {code};
  op.insert(op.end(), image.begin(), image.end());
  return op;
}

void WriteTraceSeeds(const std::string& dir) {
  mkdir((dir + "/fuzz_trace_file").c_str(), 0755);
  const uint64_t now = 1700000000;
  const Bytes live = TraceRecord(45.0f, 7.0f, 1699990000000, 720);
  const Bytes aged = TraceRecord(46.0f, 8.0f, 1600000000000, 1);
  const Bytes no_age = TraceRecord(45.0f, 7.0f, 1699990000000, 0);
  Bytes file;
  for (const Bytes* r : {&live, &aged, &no_age}) {
    file.insert(file.end(), r->begin(), r->end());
  }
  // Codes: 0 print, 1 point query, 2 delete, 3 purge, 4 append, 5 remove
  // the file; +8 takes the position near a record of the file.
  Bytes near_first = TraceRecord(0, 0, 0, 0);
  near_first[8] = 0;   // record 0
  near_first[9] = 10;  // offsets inside the square
  near_first[10] = 10;
  const std::vector<Bytes> queries = {
      TraceOperation(1, live), TraceOperation(9, near_first),
      TraceOperation(1, aged), TraceOperation(0, live)};
  const std::vector<Bytes> rewrites = {
      TraceOperation(3, live), TraceOperation(4, aged), TraceOperation(2, live),
      TraceOperation(4, live), TraceOperation(9, near_first)};
  const std::vector<Bytes> missing = {
      TraceOperation(5, live),      TraceOperation(0, live),
      TraceOperation(1, live),      TraceOperation(3, live),
      TraceOperation(2, live),      TraceOperation(4, live),
      TraceOperation(9, near_first)};
  Bytes torn = file;
  torn.resize(50);
  Save(dir + "/fuzz_trace_file/queries", TraceInput(now, queries, file));
  Save(dir + "/fuzz_trace_file/rewrites", TraceInput(now, rewrites, file));
  Save(dir + "/fuzz_trace_file/torn", TraceInput(now, rewrites, torn));
  Save(dir + "/fuzz_trace_file/empty", TraceInput(now, rewrites, Bytes()));
  Save(dir + "/fuzz_trace_file/missing", TraceInput(now, missing, file));
}

Bytes Load(const std::string& path) {
  Bytes bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  int c;
  while ((c = std::fgetc(f)) != EOF)
    bytes.push_back(static_cast<unsigned char>(c));
  std::fclose(f);
  return bytes;
}

// The seeds of the tile header target (written before), and the example
// header with an extension addition of two octets behind its fields.
void WriteRoundTripSeeds(const std::string& dir, int headers) {
  mkdir((dir + "/fuzz_header_round_trip").c_str(), 0755);
  for (int n = 0; n < headers; ++n) {
    const std::string name = "/header" + std::to_string(n);
    Save(dir + "/fuzz_header_round_trip" + name,
         Load(dir + "/fuzz_tile_header" + name));
  }
  const Bytes extended = {
      0xF8, 0x00, 0x01, 0x03, 0x80, 0xFF, 0x4B, 0x03, 0xC0, 0xFF, 0xF5, 0x03,
      0x80, 0xFF, 0x01, 0x03, 0x80, 0xFF, 0x01, 0xE0, 0x80, 0x00, 0x01, 0x45,
      0xF6, 0x80, 0xB0, 0x00, 0x00, 0x06, 0x02, 0xCF, 0x00, 0x00, 0x03, 0x40,
      0x01, 0x2C, 0x40, 0x01, 0x3E, 0x00, 0x01, 0x40, 0x40, 0x02, 0xAB, 0xCD};
  Save(dir + "/fuzz_header_round_trip/extended", extended);
}

// ---- seeds of the tools' readers and the log formatter ----

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// `options` then `text`: the readers' targets take an option byte first.
Bytes WithOptions(unsigned char options, const Bytes& text) {
  Bytes input = {options};
  input.insert(input.end(), text.begin(), text.end());
  return input;
}

Bytes GzipOf(const Bytes& text) {
  z_stream z{};
  Bytes out;
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK)
    return out;
  out.resize(deflateBound(&z, text.size()) + 32);
  z.next_in = const_cast<Bytef*>(text.data());
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
  out.resize(done ? z.total_out : 0);
  deflateEnd(&z);
  return out;
}

void MakeFolder(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
}

// Two logs one after the other: the rows of every verdict, a quoted SSID
// holding a comma and a line end, CRLF, a byte-order mark, columns
// reordered in the second log and a cut last line.
void WriteWigleSeeds(const std::string& dir) {
  const std::string folder = dir + "/fuzz_wigle_log";
  MakeFolder(folder);
  const std::string header =
      "MAC,SSID,AuthMode,FirstSeen,Channel,RSSI,CurrentLatitude,"
      "CurrentLongitude,AltitudeMeters,AccuracyMeters,Type\n";
  const std::string first =
      "\xEF\xBB\xBFWigleWifi-1.4,appRelease=2.26,model=x\n" + header +
      "00:11:22:33:44:55,home,[WPA2],2024-05-01 10:00:00,6,-60,45.0703,"
      "7.6869,250,5,WIFI\n"
      "00:11:22:33:44:56,\"cafe, \"\"guest\"\"\nnet\",[],2024-05-01 "
      "10:00:01,6,-71,45.0704,7.6870,250,6,wifi\r\n"
      "02:11:22:33:44:57,local,[],2024-05-01 10:00:02,6,-60,45.07,7.68,"
      "250,5,WIFI\n"
      "00:11:22:33:44:58,x_nomap,[],2024-05-01 10:00:03,6,-60,45.07,7.68,"
      "250,5,WIFI\n"
      "00:11:22:33:44:59,far,[],1714557604000,6,-60,45.07,7.68,250,80,WIFI\n"
      "00:11:22:33:44:5A,zero,[],2024-05-01 10:00:05,6,-60,0,0,250,5,WIFI\n"
      "00:11:22:33:44:5B,loud,[],2024-05-01 10:00:06,6,0,45.07,7.68,250,5,"
      "WIFI\n"
      "00:11:22:33:44:5C,bt,[],2024-05-01 10:00:07,6,-60,45.07,7.68,250,5,"
      "BT\n"
      "00:11:22:33:44:5D,jump,[],2024-05-01 10:00:08,6,-60,46.07,8.68,250,"
      "5,WIFI\n";
  const std::string second =
      "WigleWifi-1.6,appRelease=2.70\n"
      "Type,MAC,RSSI,CurrentLatitude,CurrentLongitude,AccuracyMeters,SSID\n"
      "WIFI,AA:BB:CC:DD:EE:01,-55,-33.86,151.21,3.5,\"open\"\n"
      "WIFI,AA:BB:CC:DD:EE:02,-56,-33.86,151.21,3.5,x,extra\n"
      "WIFI,AA:BB:CC:DD:EE:03,-57,-33.86,151.2";
  const Bytes log = Text(first + second);
  Save(folder + "/logs", WithOptions(0x83, log));
  Save(folder + "/logs-small-buffer", WithOptions(0x00, log));
  Save(folder + "/logs-gzip", WithOptions(0x46, GzipOf(log)));
}

// Scan files with and without a header, the columns reordered, scans
// interleaved and resumed, quoted ids, CRLF and bad lines.
void WriteScanSeeds(const std::string& dir) {
  const std::string folder = dir + "/fuzz_scan_csv";
  MakeFolder(folder);
  const Bytes rising = Text(
      "scan_id,mac,rssi\n"
      "1,00:11:22:33:44:55,-40\n1,00:11:22:33:44:56,\n"
      "2,00:11:22:33:44:55,-45\r\n10,001122334457,-50\n");
  const Bytes interleaved = Text(
      "\xEF\xBB\xBFrssi,note,mac,scan_id\n"
      "-41,x,00:11:22:33:44:55,b\n-42,\"y,z\",00:11:22:33:44:56,a\n"
      "-43,x,00:11:22:33:44:57,b\n,x,00:11:22:33:44:58,\"a\"\n"
      "-44,x,not-a-mac,c\n-45,x,00:11:22:33:44:59\n"
      "-46,x,00:11:22:33:44:5A,\"multi\nline\"\n");
  const Bytes headless = Text(
      "s1,00:11:22:33:44:55,-40\ns1,00:11:22:33:44:56\n"
      "s2,00:11:22:33:44:57,-151\ns2,00:11:22:33:44:57,-60\n"
      "s1,00:11:22:33:44:58,-61\n\"bad\"x,00:11:22:33:44:59,-1\n");
  Save(folder + "/rising", WithOptions(0, rising));
  Save(folder + "/interleaved", WithOptions(0, interleaved));
  Save(folder + "/interleaved-no-temporary", WithOptions(1, interleaved));
  Save(folder + "/headless", WithOptions(0, headless));
}

// AP lists: every column, columns reordered and some left out, quoted and
// padded fields, blank lines, duplicates and each kind of bad row.
void WriteApListSeeds(const std::string& dir) {
  const std::string folder = dir + "/fuzz_ap_list";
  MakeFolder(folder);
  Save(folder + "/list", Text("mac,lat,lon,mar_m,hepe_m,reliability\n"
                              "00:1A:2B:3C:4D:5E,45.0703,7.6869,12.5,30,9\n"
                              "00:1A:2B:3C:4D:5F,-45.07,+7.68,0,,\r\n"
                              "\"00:1A:2B:3C:4D:60\", 45 ,7,1e3,2,15\n"
                              "\n"
                              "00:1A:2B:3C:4D:5E,1,1,1,1,1\n"
                              "00:00:00:00:00:00,1,1,1,1,1\n"
                              "00:1A:2B:3C:4D:61,91,1,1,1,1\n"
                              "00:1A:2B:3C:4D:62,1,1,-1,1,1\n"
                              "00:1A:2B:3C:4D:63,1,1,1,1,16\n"
                              "00:1A:2B:3C:4D:64,1,1,1\n"));
  Save(folder + "/reordered",
       Text("reliability,note,mar_m,lon,lat,mac\n"
            "3,\"a, b\",100.25,-122.4194155,37.7749295,AA:BB:CC:DD:EE:FF\n"
            ",x,0.5,180,-90,aa:bb:cc:dd:ee:fe\n"));
}

// Learner inputs (see fuzz_learn.cc): four option bytes, then one or two
// logs. Rows of one AP around a spot on several seconds, a second AP heard
// at two places a month apart, rough fixes, an opt-out AP heard before and
// after its opt-out row, and a track with a jump.
void WriteLearnSeeds(const std::string& dir) {
  const std::string folder = dir + "/fuzz_learn";
  MakeFolder(folder);
  const std::string header =
      "WigleWifi-1.4,appRelease=2.26\n"
      "MAC,SSID,AuthMode,FirstSeen,Channel,RSSI,CurrentLatitude,"
      "CurrentLongitude,AltitudeMeters,AccuracyMeters,Type\n";
  const std::string may =
      "00:11:22:33:44:55,home,[WPA2],2024-05-01 10:00:00,6,-60,45.07030,"
      "7.68690,250,5,WIFI\n"
      "00:11:22:33:44:55,home,[WPA2],2024-05-01 10:00:01,6,-64,45.07035,"
      "7.68700,250,4,WIFI\n"
      "00:11:22:33:44:66,cafe,[],2024-05-01 10:00:01,6,-80,45.07035,"
      "7.68700,250,4,WIFI\n"
      "00:11:22:33:44:55,home,[WPA2],2024-05-01 10:00:02,6,-71,45.07040,"
      "7.68710,250,6,WIFI\n"
      "00:11:22:33:44:66,cafe,[],2024-05-01 10:00:02,6,-75,45.07040,"
      "7.68710,250,6,WIFI\n"
      "00:11:22:33:44:55,home,[WPA2],2024-05-01 10:00:03,6,-58,45.07045,"
      "7.68720,250,120,WIFI\n"
      "00:11:22:33:44:77,x,[],2024-05-01 10:00:04,6,-70,45.07050,7.68730,"
      "250,5,WIFI\n"
      "00:11:22:33:44:77,x_nomap,[],2024-05-01 10:00:05,6,-70,45.07055,"
      "7.68740,250,5,WIFI\n"
      "00:11:22:33:44:77,x,[],2024-05-01 10:00:06,6,-70,45.07060,7.68750,"
      "250,5,WIFI\n"
      "00:11:22:33:44:55,home,[WPA2],2024-05-01 10:00:07,6,-66,46.07045,"
      "8.68720,250,5,WIFI\n"
      "00:11:22:33:44:55,home,[WPA2],2024-05-01 10:00:08,6,-67,45.07050,"
      "7.68725,250,5,WIFI\n";
  const std::string june =
      "00:11:22:33:44:66,cafe,[],2024-06-01 10:00:00,6,-62,45.08035,"
      "7.69700,250,4,WIFI\n"
      "00:11:22:33:44:66,cafe,[],2024-06-01 10:00:01,6,-63,45.08036,"
      "7.69702,250,4,WIFI\n"
      "00:11:22:33:44:66,cafe,[],2024-06-01 10:00:02,6,-64,45.08037,"
      "7.69704,250,4,WIFI\n"
      "00:11:22:33:44:55,home,[WPA2],2024-06-02 10:00:00,6,-50,45.09000,"
      "7.70000,250,200,WIFI\n";
  const Bytes one = Text(header + may + june);
  const Bytes two = Text(header + may + header + june);
  // Options: min observations, max spread, max fix accuracy, the split.
  Bytes single = {0x01, 0x13, 0x05, 0x00};
  single.insert(single.end(), one.begin(), one.end());
  Save(folder + "/one-log", single);
  Bytes split = {0x00, 0x04, 0x03,
                 static_cast<unsigned char>(255 * (header.size() + may.size()) /
                                            two.size())};
  split.insert(split.end(), two.begin(), two.end());
  Save(folder + "/two-logs", split);
}

// Locator inputs (see fuzz_locate.cc): an option byte, the base point's eight
// position bytes, for many APs their count, then seven bytes per record.
void WriteLocateSeeds(const std::string& dir) {
  const std::string folder = dir + "/fuzz_locate";
  MakeFolder(folder);
  // Three APs tens of metres apart, one far off, one heard without a level.
  const Bytes records = {0x00, 0x00, 0x00, 0x00, 40, 0x30, 60,   //
                         0x00, 0x20, 0x00, 0x10, 36, 0x20, 70,   //
                         0xff, 0xf0, 0x00, 0x30, 30, 0x41, 255,  //
                         0x10, 0x00, 0x10, 0x00, 50, 0x50, 40,   //
                         0x00, 0x05, 0xff, 0xfb, 20, 0x00, 90};
  const Bytes position = {0xa0, 0x00, 0x00, 0x00, 0x85, 0x00, 0x00, 0x00};
  for (const unsigned char options : {0x03, 0x13, 0xb4, 0x2b}) {
    Bytes input = {options};
    input.insert(input.end(), position.begin(), position.end());
    // Many APs: 3000 of them, the records repeated.
    if ((options & 8) != 0) input.insert(input.end(), {0x0b, 0xb8});
    input.insert(input.end(), records.begin(), records.end());
    char name[16];
    std::snprintf(name, sizeof(name), "scan-%02x", options);
    Save(folder + "/" + name, input);
  }
}

// A log formatter input (see fuzz_log_format.cc): the signature, then per
// slot a literal, a conversion (a pick, and for a built one its flags,
// width and precision bytes) and the value.
class FormatSeed {
 public:
  explicit FormatSeed(unsigned char signature) : bytes_{signature} {}
  FormatSeed& Integer(const std::string& literal, const Bytes& conversion,
                      uint64_t value, int width) {
    Put(literal, conversion);
    PutLittleEndian(&bytes_, value, width);
    return *this;
  }
  // An edge value by its index in the target's table.
  FormatSeed& Edge(const std::string& literal, const Bytes& conversion,
                   unsigned char index) {
    Put(literal, conversion);
    bytes_.push_back(index);
    return *this;
  }
  FormatSeed& Double(const std::string& literal, const Bytes& conversion,
                     double value) {
    Put(literal, conversion);
    bytes_.push_back(0xC0);
    PutDouble(&bytes_, value);
    return *this;
  }
  FormatSeed& String(const std::string& literal, const Bytes& conversion,
                     const std::string& text) {
    Put(literal, conversion);
    PutText(text);
    return *this;
  }
  Bytes Finish(const std::string& literal) {
    PutText(literal);
    return bytes_;
  }

 private:
  void PutText(const std::string& text) {
    bytes_.push_back(static_cast<unsigned char>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
  }
  void Put(const std::string& literal, const Bytes& conversion) {
    PutText(literal);
    bytes_.insert(bytes_.end(), conversion.begin(), conversion.end());
  }
  Bytes bytes_;
};

void WriteLogFormatSeeds(const std::string& dir) {
  const std::string folder = dir + "/fuzz_log_format";
  MakeFolder(folder);
  // int, double, string, int, double, int: "%d %.4f %s %u %.7f %02X".
  Save(folder + "/tile", FormatSeed(0)
                             .Integer("Tile ", {0}, uint32_t{0} - 7, 4)
                             .Double(": lat ", {1}, 45.0703125)
                             .String(" name ", {0}, "seed")
                             .Integer(" aps ", {1}, 4000000000u, 4)
                             .Double(" lon ", {2}, -122.41941550000001)
                             .Integer(" byte ", {2}, 0xAB, 4)
                             .Finish(" done 100%\n"));
  // A string and five ints: "%s %02X:%02X:%02X:%02X:%02X".
  FormatSeed mac(1);
  mac.String("MAC ", {0}, "00");
  for (int i = 0; i < 5; ++i) mac.Integer(":", {2}, 0x10 * i, 4);
  Save(folder + "/mac", mac.Finish(""));
  // Doubles, long long, size_t, string: "%f %.3f %2f %llu %zu %-60s".
  Save(folder + "/figures", FormatSeed(2)
                                .Edge("f ", {0}, 13)
                                .Edge(" g ", {3}, 4)
                                .Edge(" h ", {4}, 35)
                                .Integer(" n ", {1}, 18446744073709551615ull, 8)
                                .Integer(" z ", {0}, 12345, sizeof(size_t))
                                .String(" s ", {1}, "left")
                                .Finish("|"));
  // size_t, long, long long, int, string, double, some conversions built
  // (0x80 and up: flags, width, precision follow).
  Save(folder + "/built",
       FormatSeed(3)
           .Integer("", {0x80, 0x0F, 0x08, 0x85}, 77, sizeof(size_t))
           .Integer(" ", {0}, uint64_t{0} - 5, sizeof(long))
           .Integer(" ", {0x81, 0x09, 0x90, 0xC0}, uint64_t{1} << 63, 8)
           .Integer(" ", {4}, 0x7FFFFFFF, 4)
           .String(" ", {4}, "abcdef")
           .Edge(" ", {0x80, 0x0A, 0x14, 0x89}, 0)
           .Finish(""));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  for (const char* target : {"fuzz_tile_header", "fuzz_tile_file",
                             "fuzz_pre_process", "fuzz_usage_history"}) {
    std::error_code error;
    std::filesystem::create_directories(dir + "/" + target, error);
    if (error) {
      std::fprintf(stderr, "cannot create %s/%s: %s\n", dir.c_str(), target,
                   error.message().c_str());
      return 1;
    }
  }

  const Bytes tiles[] = {Tile(1, 0, false), Tile(1, 3, false), Tile(2, 5, true),
                         Tile(4, 9, true)};
  DownloadWriter download(kFuzzKey);
  int n = 0;
  for (const Bytes& tile : tiles) {
    std::string id = std::to_string(n++);
    Save(dir + "/fuzz_tile_file/tile" + id, tile);
    // The header sits behind the four-byte length at offset P + 44.
    size_t p =
        4 + static_cast<size_t>((tile[0] - '0') * 1000 + (tile[1] - '0') * 100 +
                                (tile[2] - '0') * 10 + (tile[3] - '0'));
    size_t length = (size_t{tile[p + 44]} << 24) |
                    (size_t{tile[p + 45]} << 16) | (size_t{tile[p + 46]} << 8) |
                    tile[p + 47];
    Save(dir + "/fuzz_tile_header/header" + id,
         Bytes(tile.begin() + p + 48, tile.begin() + p + 48 + length));
    // Selector byte and expected size (four bytes, big-endian), then the
    // download as it is, or the stored tile from its digest on for the
    // harness to encrypt (and compress).
    const uint32_t expected = static_cast<uint32_t>(tile.size() + 4);
    const Bytes size_bytes = {static_cast<unsigned char>(expected >> 24),
                              static_cast<unsigned char>(expected >> 16),
                              static_cast<unsigned char>(expected >> 8),
                              static_cast<unsigned char>(expected)};
    for (DownloadVariant variant :
         {DownloadVariant::kCompressed, DownloadVariant::kUncompressed}) {
      Bytes bytes;
      if (!download.write(tile, variant, &bytes)) {
        std::fprintf(stderr, "cannot make the download of tile %s\n",
                     id.c_str());
        ++failed_seeds;
        continue;
      }
      unsigned char selector =
          variant == DownloadVariant::kCompressed ? 0x03 : 0x02;
      bytes.insert(bytes.begin(), size_bytes.begin(), size_bytes.end());
      bytes.insert(bytes.begin(), selector);
      Save(dir + "/fuzz_pre_process/download" + id +
               (variant == DownloadVariant::kCompressed ? "z" : "u"),
           bytes);
    }
    Bytes plain(tile.begin() + p + 16, tile.end());
    Bytes encrypted = {0x06};
    encrypted.insert(encrypted.end(), size_bytes.begin(), size_bytes.end());
    encrypted.insert(encrypted.end(), plain.begin(), plain.end());
    Save(dir + "/fuzz_pre_process/plain" + id, encrypted);
    Bytes deflated = {0x0b};
    deflated.insert(deflated.end(), size_bytes.begin(), size_bytes.end());
    deflated.insert(deflated.end(), plain.begin(), plain.end());
    Save(dir + "/fuzz_pre_process/deflate" + id, deflated);
  }
  Save(dir + "/fuzz_usage_history/history", UsageHistoryBody());
  WriteTraceSeeds(dir);
  WriteRoundTripSeeds(dir, n);
  WriteWigleSeeds(dir);
  WriteScanSeeds(dir);
  WriteApListSeeds(dir);
  WriteLearnSeeds(dir);
  WriteLocateSeeds(dir);
  WriteLogFormatSeeds(dir);
  if (failed_seeds != 0) {
    std::fprintf(stderr, "%d seeds not written\n", failed_seeds);
    return 1;
  }
  std::printf("seeds written to %s\n", dir.c_str());
  return 0;
}
