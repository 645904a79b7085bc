// SyntheticCity: a made-up town of access points, a drive through it logged
// as a WiGLE CSV, and a walk of scans at places the drive never passed, with
// the true positions kept aside, for measuring learning and locating.
//
// The town is a square street grid. Access points stand beside the streets,
// set back from the centre line as buildings are. Among them are opt-out
// SSIDs, locally administered MACs (hotspots), APs that move to the far
// side of town between the drive's two passes (learning sees both places)
// and, optionally, APs that move there after the drive (learned at the old
// place, heard at the new one by the walk). The log also carries Bluetooth
// rows and junk rows. Everything follows from the seed.
//
// Radio model. Received power at distance d metres (at least 1 m):
//   RSSI = kRssiAt1mDbm + tx_offset - 10 × kPathLossExponent × log10(d) + X
// (log-distance path loss) with X normal with kShadowingSigmaDb (shadowing),
// drawn anew for every reading, and tx_offset a fixed normal per AP with
// kTxSpreadSigmaDb (APs differ in power and antenna). An AP is heard when
// RSSI >= kSensitivityDbm. Walk scans may be taken indoors: each then loses
// a wall loss drawn evenly from 0 to walk_wall_loss_max_db on every AP, so
// that some scans hear many APs and some only one or two.
//
// GPS model. Each drive sample has a reported accuracy a (3 m plus an
// exponential of mean 5 m); the logged position is the true one plus normal
// noise of a / 1.5 metres on each axis, so that about 68 % of fixes lie
// within a. A few samples have no fix (0,0), a poor fix (60 to 120 m), or a
// gross jump (hundreds of metres off while claiming 8 m).

#ifndef TOOLS_DEMO_SYNTHETIC_CITY_H_
#define TOOLS_DEMO_SYNTHETIC_CITY_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/mac_text.h"
#include "tools/positioning/scan_csv.h"

namespace telvar {
namespace demo {

constexpr double kRssiAt1mDbm = -40.0;
constexpr double kPathLossExponent = 2.7;
constexpr double kShadowingSigmaDb = 5.0;
constexpr double kTxSpreadSigmaDb = 2.0;
constexpr double kSensitivityDbm = -95.0;

struct CityOptions {
  uint64_t seed = 1;
  double origin_lat_deg = 45.0;  // south-west corner of the town
  double origin_lon_deg = 7.0;
  double size_m = 2000.0;  // the town is size_m by size_m
  double street_spacing_m = 100.0;
  int ap_count = 3000;
  double opt_out_share = 0.03;
  double locally_administered_share = 0.04;
  double moved_share = 0.01;
  // APs that move after the drive; 0 leaves the town as without the option.
  double moved_after_drive_share = 0.0;
  double drive_step_m = 10.0;  // one scan every this many metres
  int walk_scans = 300;
  // Unknown MACs added to each walk scan (APs that came after the drive).
  int unknown_aps_per_scan = 2;
  double walk_wall_loss_max_db = 0.0;  // 0: every walk scan outdoors
};

struct TrueAp {
  common::MacBytes mac{};
  std::string ssid;
  double lat_deg = 0.0;
  double lon_deg = 0.0;
  double tx_offset_db = 0.0;
  bool opted_out = false;
  bool locally_administered = false;
  // Moved APs stand at lat/lon during the first pass of the drive and at
  // moved_lat/moved_lon afterwards (also during the walk); APs moved after
  // the drive stand at lat/lon for the whole drive and at moved_lat/moved_lon
  // for the walk.
  bool moved = false;
  bool moved_after_drive = false;
  double moved_lat_deg = 0.0;
  double moved_lon_deg = 0.0;
  // The same moves in epochs (see Town): the AP stands at moved_lat/lon from
  // epoch moved_in_epoch on (-1: never), and its SSID ends in "_nomap" from
  // epoch opt_out_from_epoch on (-1: never). Mobile APs ride a vehicle and
  // have no place; five_ghz marks the second radio of a dual-band AP.
  int moved_in_epoch = -1;
  int opt_out_from_epoch = -1;
  bool mobile = false;
  bool five_ghz = false;
};

// Where `ap` stood during `epoch`.
void TruePosition(const TrueAp& ap, int epoch, double* lat_deg,
                  double* lon_deg);

struct WalkPoint {
  positioning::Scan scan;
  double lat_deg = 0.0;  // the truth
  double lon_deg = 0.0;
};

struct DriveStats {
  uint64_t samples = 0;
  uint64_t rows = 0;
  uint64_t wifi_rows = 0;
  uint64_t junk_rows = 0;
};

// One file of a town's drive logs: the epochs it covers, and whether it is
// written gzip-compressed.
struct DriveFile {
  std::string name;
  bool gzip = false;
};

// What the demo needs of a synthetic town, whichever its scenario. Time is
// cut into epochs: the drive logs' epochs 0 .. walk_epoch() - 1, then the
// walk's.
class Town {
 public:
  virtual ~Town() = default;
  virtual const std::vector<TrueAp>& aps() const = 0;
  virtual const std::vector<WalkPoint>& walk() const = 0;
  virtual int walk_epoch() const = 0;
  virtual std::vector<DriveFile> drive_files() const = 0;
  // Writes drive file `index` uncompressed (the caller compresses it when
  // asked). The same town always writes the same bytes.
  virtual bool WriteDriveFile(size_t index, std::FILE* out,
                              DriveStats* stats) const = 0;
  // The town's south-west corner, its side in metres, one line about it.
  virtual double origin_lat_deg() const = 0;
  virtual double origin_lon_deg() const = 0;
  virtual double size_m() const = 0;
  virtual std::string Describe() const = 0;
};

class SyntheticCity : public Town {
 public:
  explicit SyntheticCity(const CityOptions& options);

  const CityOptions& options() const { return options_; }
  const std::vector<TrueAp>& aps() const override { return aps_; }
  const std::vector<WalkPoint>& walk() const override { return walk_; }
  // The two passes are epochs 0 and 1 of the one drive file.
  int walk_epoch() const override { return 2; }
  std::vector<DriveFile> drive_files() const override {
    return {{"drive.csv", false}};
  }
  bool WriteDriveFile(size_t index, std::FILE* out,
                      DriveStats* stats) const override;
  double origin_lat_deg() const override { return options_.origin_lat_deg; }
  double origin_lon_deg() const override { return options_.origin_lon_deg; }
  double size_m() const override { return options_.size_m; }
  std::string Describe() const override;

  // Writes the drive (two passes over every street) as a WiGLE 1.4 log.
  // The same city always writes the same bytes. Returns false on a write
  // error.
  bool WriteDrive(std::FILE* out, DriveStats* stats) const;

 private:
  void PlaceAps();
  void MakeWalk();

  CityOptions options_;
  std::vector<TrueAp> aps_;
  std::vector<WalkPoint> walk_;
};

}  // namespace demo
}  // namespace telvar

#endif  // TOOLS_DEMO_SYNTHETIC_CITY_H_
