// WigleLogReader: the rows of a Wi-Fi observation log in the WiGLE CSV form,
// each with the verdict whether it may teach an access point's position.
//
// A log starts with a pre-header line ("WigleWifi-1.4,appRelease=...") and a
// column header ("MAC,SSID,AuthMode,FirstSeen,Channel,RSSI,CurrentLatitude,
// CurrentLongitude,AltitudeMeters,AccuracyMeters,Type", version 1.6 adding
// Frequency, RCOIs and MfgrId). Columns are found by name, so unknown or
// reordered columns do no harm. Logs may be concatenated: a pre-header or a
// header in the middle of the stream starts a new log. A gzip-compressed log
// is read through decompression, known by its first bytes, not its name.
// Type is matched in any letter case ("WIFI", "wifi", "WiFi"). FirstSeen,
// "YYYY-MM-DD HH:MM:SS" in UTC or milliseconds since 1970, gives each row
// its time; a row whose time cannot be read keeps time 0 (unknown). The
// fixes of otherwise usable rows go through the log's GPS track check
// (GpsTrackCheck, anew for each log), and those it drops are kOffTrack.
// A row whose fix is poor but no worse than kMaxRoughFixAccuracyM, with a
// signal and a track that does not contradict it, is kPoorFix with
// rough_fix set: it teaches no position, but still says the AP was heard
// within reach of that fix.

#ifndef TOOLS_POSITIONING_WIGLE_LOG_READER_H_
#define TOOLS_POSITIONING_WIGLE_LOG_READER_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "tools/common/csv_record_reader.h"
#include "tools/common/mac_text.h"
#include "tools/positioning/gps_track_check.h"
#include "tools/positioning/gzip_input.h"

namespace telvar {
namespace positioning {

// Why a row teaches nothing, checked in this order; kUsable when it does.
enum class RowVerdict {
  kUsable,
  kMalformed,            // no header yet, fields missing, a value unreadable
  kNotWifi,              // Type is not WIFI (Bluetooth, cell, ...)
  kLocallyAdministered,  // the MAC's bit 0x02 of octet 0 is set
  kOptOut,               // SSID ends in "_nomap" or contains "_optout"
  kNoFix,                // 0,0, out of range, or no accuracy given
  kPoorFix,              // accuracy worse than the limit
  kNoSignal,             // RSSI missing, 0 or positive
  kOffTrack,             // the log's GPS track shows the fix wrong
};
constexpr int kRowVerdictCount = 9;

// The name of a verdict in summaries: "usable", "malformed", "not_wifi",
// "locally_administered", "opt_out", "no_fix", "poor_fix", "no_signal",
// "off_track".
const char* RowVerdictName(RowVerdict verdict);

// True when `ssid` asks not to be mapped: it ends in "_nomap" or contains
// "_optout", in any letter case (the owner's intent counts, not the case).
bool IsOptOutSsid(std::string_view ssid);

// The worst claimed accuracy of a rough fix. Beyond a few hundred metres a
// fix comes from the cell network rather than from satellites, and a
// sighting there says too little of where the AP stood.
constexpr double kMaxRoughFixAccuracyM = 250.0;

// The worst claimed accuracy a usable row may have, whatever limit the
// reader is given: a fix claimed worse than 100 km says nothing of where an
// AP stands, and accuracies beyond about 1e154 m overflow the sums of
// squares that a learned AP's MAR and HEPE come from.
constexpr double kMaxUsableFixAccuracyM = 1e5;

struct WigleRow {
  RowVerdict verdict = RowVerdict::kMalformed;
  uint64_t line = 0;
  // Set from kLocallyAdministered on (the MAC was read).
  common::MacBytes mac{};
  // A kPoorFix row whose fields below are set: a sighting at a rough fix.
  bool rough_fix = false;
  // Set for kUsable rows and rough fixes.
  int rssi_dbm = 0;
  double lat_deg = 0.0;
  double lon_deg = 0.0;
  double accuracy_m = 0.0;
  int64_t time_s = 0;  // seconds since 1970 UTC; 0 when unknown
};

// Seconds since 1970 UTC of a FirstSeen value, 0 when it is not one.
int64_t ParseFirstSeen(std::string_view text);

class WigleLogReader {
 public:
  // Borrows `in`. Fixes with an accuracy above `max_fix_accuracy_m`, or
  // above kMaxUsableFixAccuracyM, are kPoorFix.
  WigleLogReader(std::FILE* in, double max_fix_accuracy_m);

  // The next data row; pre-header and header lines are consumed on the way.
  // Returns false at the end of the input.
  bool Next(WigleRow* row);

  bool failed() const { return records_.failed() || input_.failed(); }

 private:
  struct Columns {
    int mac = -1, ssid = -1, rssi = -1, lat = -1, lon = -1, accuracy = -1,
        type = -1, time = -1;
    int count = 0;       // columns the header names
    int last_used = -1;  // the highest index of the columns above
  };

  bool IsHeader(const common::CsvRecordView& record) const;
  void TakeHeader(const common::CsvRecordView& record);
  RowVerdict Judge(const common::CsvRecordView& record, WigleRow* row);

  GzipInput input_;
  GpsTrackCheck track_;
  common::CsvRecordReader records_;
  // Its fields are views into the reader: nothing is copied but the
  // FirstSeen text kept below.
  common::CsvRecordView record_;
  double max_fix_accuracy_m_;
  Columns columns_;
  bool have_header_ = false;
  // The last FirstSeen text read and its value: rows of one sample share it.
  std::string time_text_;
  int64_t time_s_ = 0;
};

}  // namespace positioning
}  // namespace telvar

#endif  // TOOLS_POSITIONING_WIGLE_LOG_READER_H_
