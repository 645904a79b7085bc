// The observation log reader: quoting, line ends, concatenated logs, cut
// lines, both column sets, and every reason a row is skipped.

#include "tools/positioning/wigle_log_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using telvar::positioning::RowVerdict;
using telvar::positioning::WigleLogReader;
using telvar::positioning::WigleRow;

const std::string kPre = "WigleWifi-1.4,appRelease=2.0,model=x\n";
// Eleven columns, in the order in which Row() writes its fields. The two must be changed together,
// or every case built from them shifts.
const std::string kHeader14 =
    "MAC,SSID,AuthMode,FirstSeen,Channel,RSSI,CurrentLatitude,"
    "CurrentLongitude,AltitudeMeters,AccuracyMeters,Type\n";
// Fourteen columns: Frequency stands between Channel and RSSI, and RCOIs and MfgrId come before
// Type. A reader going by the 1.4 positions would take the frequency, 2437, for the signal.
const std::string kHeader16 =
    "MAC,SSID,AuthMode,FirstSeen,Channel,Frequency,RSSI,CurrentLatitude,"
    "CurrentLongitude,AltitudeMeters,AccuracyMeters,RCOIs,MfgrId,Type\n";

// A 1.4 row with the given MAC, SSID field text, RSSI, fix and type.
std::string Row(const std::string& mac = "00:11:22:33:44:55",
                const std::string& ssid = "net",
                const std::string& rssi = "-70",
                const std::string& lat = "45.001",
                const std::string& lon = "7.002",
                const std::string& accuracy = "5",
                const std::string& type = "WIFI") {
  // Fields are joined as given, with no quoting added, so a caller can pass a quoted SSID, an open
  // quote or a bare comma. The time is fixed, so all rows made here fall in the same second.
  return mac + "," + ssid + ",[WPA2],2024-05-01 10:00:00,6," + rssi + "," +
         lat + "," + lon + ",250," + accuracy + "," + type + "\n";
}

// Gives back skipped rows as well as usable ones, each with its verdict. Each call makes a new
// reader, so neither a header nor a track carries over from one log to the next.
std::vector<WigleRow> ReadAll(const std::string& text, double max_acc = 50) {
  // The stream reads straight from the memory of `text`, which must outlive it. Passing the size,
  // not relying on a terminator, keeps the NUL bytes of gzip data. The cast is there because
  // fmemopen takes a non-const buffer; mode "r" does not write to it.
  std::FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  EXPECT_NE(in, nullptr);
  std::vector<WigleRow> rows;
  // EXPECT_NE records the failure but does not stop the function, so a null stream has to be
  // turned away here before the reader gets it.
  if (in == nullptr) return rows;
  WigleLogReader reader(in, max_acc);
  WigleRow row;
  while (reader.Next(&row)) rows.push_back(row);
  std::fclose(in);
  return rows;
}

// Comparing whole verdict lists checks the number of rows and their order along with each verdict.
std::vector<RowVerdict> Verdicts(const std::vector<WigleRow>& rows) {
  std::vector<RowVerdict> verdicts;
  for (const WigleRow& r : rows) verdicts.push_back(r.verdict);
  return verdicts;
}

struct Case {
  const char* name;
  std::string log;
  std::vector<RowVerdict> expected;
};

TEST(WigleLogReader, VerdictPerRow) {
  using V = RowVerdict;
  const std::string h = kPre + kHeader14;
  // One verdict is expected per data row, malformed and cut ones included; pre-header, header and
  // empty lines give none. With "a,b" as SSID the row has twelve fields for eleven columns, so
  // Type would hold "5", yet the row is malformed and not kNotWifi. The first octets 02 and DA
  // both have the 0x02 bit set, which marks a locally administered address. The accuracy limit is
  // ReadAll's default of 50, and 50 itself still passes.
  const Case cases[] = {
      {"plain 1.4 row", h + Row(), {V::kUsable}},
      {"1.6 columns found by name",
       "WigleWifi-1.6,appRelease=2.6\n" + kHeader16 +
           "00:11:22:33:44:55,net,[WPA2],2024-05-01 10:00:00,6,2437,-61,"
           "45.001,7.002,250,4,,0x0010,WIFI\n",
       {V::kUsable}},
      {"unknown extra column before Type",
       kPre +
           "MAC,SSID,AuthMode,FirstSeen,Channel,RSSI,CurrentLatitude,"
           "CurrentLongitude,AltitudeMeters,AccuracyMeters,Extra,Type\n" +
           "00:11:22:33:44:55,net,[WPA2],t,6,-70,45.0,7.0,250,5,junk,WIFI\n",
       {V::kUsable}},
      {"quoted SSID with comma and quotes",
       h + Row("00:11:22:33:44:55", "\"Cafe \"\"Central\"\", free\""),
       {V::kUsable}},
      {"CRLF line ends",
       "WigleWifi-1.4,a=b\r\n" +
           std::string("MAC,SSID,AuthMode,FirstSeen,"
                       "Channel,RSSI,CurrentLatitude,"
                       "CurrentLongitude,AltitudeMeters,"
                       "AccuracyMeters,Type\r\n") +
           "00:11:22:33:44:55,n,[WPA2],t,6,-70,45.0,7.0,250,5,WIFI\r\n",
       {V::kUsable}},
      {"concatenated logs: pre-header and header again",
       h + Row() + kPre + kHeader16 +
           "00:11:22:33:44:56,n,[WPA2],t,6,2437,-61,45.0,7.0,250,4,,,WIFI\n",
       {V::kUsable, V::kUsable}},
      {"a new pre-header needs its header", h + kPre + Row(), {V::kMalformed}},
      {"rows before any header",
       Row() + h + Row(),
       {V::kMalformed, V::kUsable}},
      {"cut last line",
       h + Row() + "00:11:22:33:44:57,net,[WPA2],t,6,-7",
       {V::kUsable, V::kMalformed}},
      {"whole last line without line end",
       h + Row().substr(0, Row().size() - 1),
       {V::kUsable}},
      {"quote left open spoils one line only",
       h + Row("00:11:22:33:44:55", "\"open") + Row(),
       {V::kMalformed, V::kUsable}},
      {"unquoted comma shifts the columns",
       h + Row("00:11:22:33:44:55", "a,b"),
       {V::kMalformed}},
      {"bad MAC", h + Row("00:11:22:33:44:5G"), {V::kMalformed}},
      {"bad latitude",
       h + Row("00:11:22:33:44:55", "n", "-70", "x"),
       {V::kMalformed}},
      {"not Wi-Fi",
       h + Row("00:11:22:33:44:55", "", "-70", "45", "7", "5", "BLE") +
           Row("00:11:22:33:44:55", "", "-70", "45", "7", "5", "BT") +
           Row("00:11:22:33:44:55", "", "-70", "45", "7", "5", "GSM"),
       {V::kNotWifi, V::kNotWifi, V::kNotWifi}},
      {"locally administered",
       h + Row("02:11:22:33:44:55") + Row("DA:11:22:33:44:55"),
       {V::kLocallyAdministered, V::kLocallyAdministered}},
      {"opt-out SSIDs",
       h + Row("00:11:22:33:44:55", "home_nomap") +
           Row("00:11:22:33:44:55", "x_optout_y") +
           Row("00:11:22:33:44:55", "\"a, b_NoMap\"") +
           Row("00:11:22:33:44:55", "nomap_home"),
       {V::kOptOut, V::kOptOut, V::kOptOut, V::kUsable}},
      {"no fix",
       h + Row("00:11:22:33:44:55", "n", "-70", "0", "0") +
           Row("00:11:22:33:44:55", "n", "-70", "91", "7") +
           Row("00:11:22:33:44:55", "n", "-70", "45", "181") +
           Row("00:11:22:33:44:55", "n", "-70", "45", "7", "") +
           Row("00:11:22:33:44:55", "n", "-70", "45", "7", "0"),
       {V::kNoFix, V::kNoFix, V::kNoFix, V::kNoFix, V::kNoFix}},
      {"fix accuracy at and past the limit",
       h + Row("00:11:22:33:44:55", "n", "-70", "45", "7", "50") +
           Row("00:11:22:33:44:55", "n", "-70", "45", "7", "50.5"),
       {V::kUsable, V::kPoorFix}},
      {"no signal",
       h + Row("00:11:22:33:44:55", "n", "0") +
           Row("00:11:22:33:44:55", "n", ""),
       {V::kNoSignal, V::kNoSignal}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Verdicts(ReadAll(c.log)), c.expected) << c.name;
  }
}

TEST(WigleLogReader, ValuesAndLineNumbers) {
  // The SSID holds a comma and doubled quotes, so the later fields land in their columns only if
  // the quoting is undone properly. The first line ends in CRLF and the others in LF, which must
  // not upset the line count.
  const std::string log = "WigleWifi-1.4,a=b\r\n" + kHeader14 + "\n" +
                          Row("a8-bb-cc-dd-ee-f0", "\"x,\"\"y\"\"\"", "-63",
                              "45.5", "-7.25", "3.5");
  const std::vector<WigleRow> rows = ReadAll(log);
  // Fatal, because rows[0] below would be out of bounds on an empty result.
  ASSERT_EQ(rows.size(), 1u);
  const WigleRow& r = rows[0];
  EXPECT_EQ(r.verdict, RowVerdict::kUsable);
  EXPECT_EQ(r.line, 4u);  // the empty line 3 is skipped but counted
  // Lower case and dashes in the log come out as upper case and colons, since the text is made
  // from the parsed bytes.
  EXPECT_EQ(telvar::common::MacText(r.mac), "A8:BB:CC:DD:EE:F0");
  EXPECT_EQ(r.rssi_dbm, -63);
  EXPECT_DOUBLE_EQ(r.lat_deg, 45.5);
  EXPECT_DOUBLE_EQ(r.lon_deg, -7.25);
  EXPECT_DOUBLE_EQ(r.accuracy_m, 3.5);
}

// Every spelling of a number a log may hold reads as strtod and strtol
// read it, whichever way the reader takes to the value: the exact double,
// or the same verdict when it is not one.
TEST(WigleLogReader, NumbersReadAsTheCLibraryReadsThem) {
  // The long entries have more digits than a 64-bit integer holds, where a shortcut through
  // integer arithmetic could round differently from strtod. "89.99999999999999999" is nearer to 90
  // than to the double below it, so it reads as exactly 90 and is still a valid latitude. "0x2D"
  // is hexadecimal 45 to strtod, and so usable.
  const std::vector<std::string> decimals = {
      "45.1234567",
      "-45.1234567",
      "45",
      "-0",
      "-0.0",
      "00045.10",
      "45.",
      ".5",
      "+45.5",
      "4.5e1",
      " 45.5",
      "45.5 ",
      "0x2D",
      "45.1.2",
      "-",
      "--4",
      "45.12345678901234567890123",
      "45.123456789012345678901234",
      "0.1000000000000000055511151231257827",
      "89.99999999999999999",
      "1e400",
      "nan",
      "inf",
      "4,5"};
  for (const std::string& lat : decimals) {
    SCOPED_TRACE(lat);
    // "4,5" is quoted to stay one field. Bare, it would be malformed for having too many columns,
    // and the number itself would go untested.
    const std::string field =
        lat.find(',') == std::string::npos ? lat : "\"" + lat + "\"";
    const std::vector<WigleRow> rows =
        ReadAll(kPre + kHeader14 + Row("00:11:22:33:44:55", "n", "-70", field));
    ASSERT_EQ(rows.size(), 1u);
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a value left by
    // "1e400" would spoil the next entry.
    errno = 0;
    const double expected = std::strtod(lat.c_str(), &end);
    // strtod must consume the whole text: it skips the blank before " 45.5" but stops at the one
    // after "45.5 ", so only the first is readable. The finite check turns away "nan" and "inf",
    // which strtod accepts without an error.
    const bool readable = !lat.empty() && end == lat.c_str() + lat.size() &&
                          errno != ERANGE && std::isfinite(expected);
    if (!readable) {
      EXPECT_EQ(rows[0].verdict, RowVerdict::kMalformed);
    } else if (std::fabs(expected) <= 90.0) {
      EXPECT_EQ(rows[0].verdict, RowVerdict::kUsable);
      // Exact equality on purpose: a result one rounding step off must fail.
      EXPECT_EQ(rows[0].lat_deg, expected);
      // -0.0 and 0.0 compare equal, so the sign of "-0" needs a check of its own.
      EXPECT_EQ(std::signbit(rows[0].lat_deg), std::signbit(expected));
    } else {
      EXPECT_EQ(rows[0].verdict, RowVerdict::kNoFix);
    }
  }
  // Text that is no integer is malformed, while an integer outside the signal range is kNoSignal:
  // "-151" reads well but is too low, "-99999999999999999999" overflows. Length alone does not
  // matter, as the zero-padded -70 shows. The dbm of a row that is not usable is a filler and is
  // not compared.
  struct Rssi {
    const char* text;
    RowVerdict verdict;
    int dbm;
  } rssis[] = {{"-70", RowVerdict::kUsable, -70},
               {"-0070", RowVerdict::kUsable, -70},
               {"+-3", RowVerdict::kMalformed, 0},
               {" -70", RowVerdict::kUsable, -70},
               {"-70 ", RowVerdict::kMalformed, 0},
               {"-", RowVerdict::kMalformed, 0},
               {"-0", RowVerdict::kNoSignal, 0},
               {"-151", RowVerdict::kNoSignal, 0},
               {"-000000000000000000070", RowVerdict::kUsable, -70},
               {"-99999999999999999999", RowVerdict::kMalformed, 0},
               {"-1e1", RowVerdict::kMalformed, 0}};
  for (const Rssi& r : rssis) {
    SCOPED_TRACE(r.text);
    const std::vector<WigleRow> rows =
        ReadAll(kPre + kHeader14 + Row("00:11:22:33:44:55", "n", r.text));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].verdict, r.verdict);
    if (r.verdict == RowVerdict::kUsable) {
      EXPECT_EQ(rows[0].rssi_dbm, r.dbm);
    }
  }
}

TEST(WigleLogReader, FixAccuracyLimitIsTheCallers) {
  // An accuracy of 20 would pass ReadAll's default of 50, so only the limit of 10 passed below can
  // make this fix poor.
  const std::string log =
      kPre + kHeader14 + Row("00:11:22:33:44:55", "n", "-70", "45", "7", "20");
  EXPECT_EQ(Verdicts(ReadAll(log, 10)),
            std::vector<RowVerdict>{RowVerdict::kPoorFix});
}

// However loose the caller's limit, a fix claimed worse than 100 km is poor.
TEST(WigleLogReader, FixAccuracyLimitHasABound) {
  const struct {
    const char* accuracy;
    RowVerdict verdict;
  } cases[] = {{"90000", RowVerdict::kUsable},
               {"100000", RowVerdict::kUsable},
               {"100001", RowVerdict::kPoorFix},
               {"1e200", RowVerdict::kPoorFix}};
  // The limit of 1e300 lets every accuracy here through, so the reader's own bound alone decides;
  // 100000 itself is still accepted.
  for (const auto& c : cases) {
    const std::string log =
        kPre + kHeader14 +
        Row("00:11:22:33:44:55", "n", "-70", "45", "7", c.accuracy);
    EXPECT_EQ(Verdicts(ReadAll(log, 1e300)), std::vector<RowVerdict>{c.verdict})
        << c.accuracy;
  }
}

TEST(WigleLogReader, PoorFixNearTheTrackIsARoughFix) {
  // After a good fix at 45.001, 7.002, rows of the same second: a poor fix
  // beside the track still places the reading roughly; one past the rough
  // limit, without a signal, off the track or with no track before it
  // does not.
  const std::string good = Row();
  // An accuracy of 94 is past ReadAll's limit of 50, which makes the fix poor in the first place.
  // Latitude 45.0015 is 0.0005 degrees from the good fix, about 55 m; 45.03 is 0.029 degrees away,
  // about 3.2 km.
  struct Case {
    const char* name;
    std::string rows;
    bool rough;
  } const cases[] = {
      {"94 m, 55 m from the track",
       good + Row("00:11:22:33:44:66", "n", "-80", "45.0015", "7.002", "94"),
       true},
      {"past the rough limit",
       good + Row("00:11:22:33:44:66", "n", "-80", "45.0015", "7.002", "300"),
       false},
      {"no signal",
       good + Row("00:11:22:33:44:66", "n", "0", "45.0015", "7.002", "94"),
       false},
      {"3 km off the track",
       good + Row("00:11:22:33:44:66", "n", "-80", "45.03", "7.002", "94"),
       false},
      {"no track before it",
       Row("00:11:22:33:44:66", "n", "-80", "45.0015", "7.002", "94"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<WigleRow> rows = ReadAll(kPre + kHeader14 + c.rows);
    ASSERT_FALSE(rows.empty());
    // The row under test is the last in every case; the good row, where there is one, only lays
    // the track.
    const WigleRow& r = rows.back();
    EXPECT_EQ(r.verdict, RowVerdict::kPoorFix);
    EXPECT_EQ(r.rough_fix, c.rough);
    // A rough row must carry its own values: 45.0015 is the position in the poor row, not the
    // track's 45.001. For the other cases nothing is asked of these fields.
    if (c.rough) {
      EXPECT_EQ(r.rssi_dbm, -80);
      EXPECT_EQ(r.lat_deg, 45.0015);
      EXPECT_EQ(r.accuracy_m, 94.0);
      EXPECT_EQ(r.time_s, 1714557600);
    }
  }
}

}  // namespace

namespace {

// `text` gzip-compressed, as one member.
std::string Gzip(const std::string& text) {
  // Zeroing the struct leaves the allocator hooks null, which tells zlib to use its own.
  z_stream z{};
  // A window of 15 bits plus 16 asks for a gzip header and trailer in place of the zlib ones.
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY),
            Z_OK);
  // compressBound allows for the smaller zlib wrapper, so 64 bytes are added for the gzip one. The
  // single deflate call below needs room for the whole output.
  std::string out(compressBound(text.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // Z_STREAM_END means all input was taken and the trailer written; a buffer too small would give
  // another code.
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  // Without this the unused zero bytes would follow the member, and joining two members would put
  // them in between.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

bool ReadFails(const std::string& text) {
  std::FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  WigleLogReader reader(in, 50);
  WigleRow row;
  // Next() returns false both at the end and on a read error, so the rows are drained first and
  // failed() then tells the two apart.
  while (reader.Next(&row)) {
  }
  const bool failed = reader.failed();
  std::fclose(in);
  return failed;
}

// The cut of 12 bytes takes the 8-byte gzip trailer and the last 4 bytes of compressed data, so
// the stream cannot end properly.
TEST(WigleLogReader, GzipLogIsKnownByItsFirstBytes) {
  // The second row has another MAC, so comparing it below shows that the last row came through
  // unpacking too.
  const std::string log = kPre + kHeader14 + Row() + Row("00:11:22:33:44:56");
  const std::vector<WigleRow> plain = ReadAll(log);
  const std::string packed = Gzip(log);
  const std::vector<WigleRow> unpacked = ReadAll(packed);
  ASSERT_EQ(unpacked.size(), 2u);
  EXPECT_EQ(Verdicts(unpacked), Verdicts(plain));
  EXPECT_EQ(unpacked[1].mac, plain[1].mac);
  EXPECT_FALSE(ReadFails(packed));
  // Two members one after the other read as one log.
  EXPECT_EQ(ReadAll(Gzip(kPre + kHeader14 + Row()) + Gzip(Row())).size(), 2u);
  // Cut short: the rows before the cut, and a read error.
  EXPECT_TRUE(ReadFails(packed.substr(0, packed.size() - 12)));
  // A plain log that happens to start with the first magic byte stays plain
  // (its damaged first line a malformed row).
  EXPECT_EQ(
      Verdicts(ReadAll("\x1f" + kPre + kHeader14 + Row())),
      (std::vector<RowVerdict>{RowVerdict::kMalformed, RowVerdict::kUsable}));
}

TEST(WigleLogReader, TypeInAnyCaseAndTimes) {
  const std::vector<WigleRow> rows = ReadAll(
      kPre + kHeader14 +
      Row("00:11:22:33:44:55", "net", "-70", "45.001", "7.002", "5", "wifi") +
      Row("00:11:22:33:44:55", "net", "-70", "45.001", "7.002", "5", "WiFi") +
      Row("00:11:22:33:44:55", "net", "-70", "45.001", "7.002", "5", "BLE"));
  EXPECT_EQ(Verdicts(rows),
            (std::vector<RowVerdict>{RowVerdict::kUsable, RowVerdict::kUsable,
                                     RowVerdict::kNotWifi}));
  EXPECT_EQ(rows[0].time_s, 1714557600);  // 2024-05-01 10:00:00 UTC

  // Zero stands for a time that cannot be used, so the second before 1970 gives 0 and not -1. A
  // bare number is taken as milliseconds: 1714557600000 becomes 1714557600. 29 February 2000
  // checks that a century divisible by 400 is a leap year. A bad time does not spoil its row: rows
  // with "t" are usable in VerdictPerRow.
  struct TimeCase {
    const char* text;
    int64_t seconds;
  } const cases[] = {
      {"2024-05-01 10:00:00", 1714557600},
      {"2024-05-01T10:00:00", 1714557600},
      {"2000-02-29 23:59:59", 951868799},
      {"1714557600000", 1714557600},
      {"2024-13-01 10:00:00", 0},
      {"2024-05-01 10:00", 0},
      {"", 0},
      {"t", 0},
      {"1969-12-31 23:59:59", 0},
  };
  for (const TimeCase& c : cases) {
    EXPECT_EQ(telvar::positioning::ParseFirstSeen(c.text), c.seconds) << c.text;
  }
}

}  // namespace
