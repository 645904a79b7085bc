// HardTown: a synthetic town with what real logs meet, each phenomenon
// switchable, for measuring learning and locating away from the easy town
// they could be tuned on.
//
// Phenomena and their models (all drawn from the seed):
//  several_logs    two wardrives of the whole town 30 days apart: the first a
//                  WiGLE 1.4 log with LF line ends, the second a 1.6 log
//                  (Frequency, RCOIs, MfgrId columns) with CRLF line ends, a
//                  lower-case Type and gzip compression. Off: the first only.
//  warped_streets  two families of streets, the first turned 10 to 35 degrees
//                  from north, the second 80 to 100 degrees from the first;
//                  spacing 70 to 160 m, each street bent by a sine of up to
//                  25 m; each log leaves 15 % of 150 m stretches undriven and
//                  a tenth of the streets is never driven. Off: a square grid
//                  of 100 m, all driven.
//  density_gradient  AP density falls as 20^(-r / r_max) from the centre
//                  (r_max: centre to corner), so the suburbs hold a twentieth
//                  of the centre's density. Off: even density.
//  varied_radio    log-distance path loss whose exponent goes from 2.9 in the
//                  centre to 2.2 at the edge (at the AP's place), a wall loss
//                  per AP of 0 to 12 dB, and shadowing of 6 dB correlated
//                  over about 40 m (a field per AP over the receiver's place,
//                  the same for drive and scans) plus 2 dB of fading drawn per
//                  reading. Off: exponent 2.7, 5 dB shadowing drawn anew.
//  weak_scan_phones  scan phones 5 to 10 dB weaker than the wardriving phone
//                  and 70 % of scans indoors behind 0 to 20 dB more. Off: as
//                  strong as the wardriving phone, outdoors.
//  gps_errors      a GPS error that persists from fix to fix (a first-order
//                  autoregression with 0.97 per second, 4 m per axis) and runs
//                  of 15 to 60 consecutive fixes 150 to 250 m off that claim
//                  4 to 9 m. Off: independent errors within the claimed
//                  accuracy. Both keep the easy town's no-fix, poor-fix and
//                  jump samples.
//  moved_aps       of the APs, 1 % move 1.5 to 3 km and 1 % move 150 to 400 m
//                  between the logs, and as many again after them (the walk
//                  hears them at the new place).
//  renamed_aps     0.5 % of the APs take an "_nomap" SSID in the second log.
//  mobile_aps      14 hotspots on buses and vans (ordinary, globally
//                  administered MACs) going back and forth at 8 m/s on routes
//                  of 1.2 to 3.2 km, heard whenever the car comes near.
//  dual_band       a quarter of the APs have a 5 GHz radio with the next MAC,
//                  8 dB weaker, that stands and moves with it.
//  phone_hotspots  30 % of scans hear a phone hotspot close by (-40 to
//                  -55 dBm) that no drive ever heard.
//  awkward_places  the town lies by seed across the antimeridian at 60 N
//                  (seed % 3 == 1), across the equator west of Greenwich
//                  (2) or across the prime meridian at 51.5 N (0). Off: at
//                  45 N, 7 E.
// The drive samples once a second at 10 m/s; 300 walk scans stand anywhere
// in the town, as many more where APs are dense.

#ifndef TOOLS_DEMO_HARD_TOWN_H_
#define TOOLS_DEMO_HARD_TOWN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/demo/synthetic_city.h"
#include "tools/positioning/local_frame.h"

namespace telvar {
namespace demo {

using positioning::LocalFrame;
using positioning::LocalPoint;

struct HardPhenomena {
  bool several_logs = true;
  bool warped_streets = true;
  bool density_gradient = true;
  bool varied_radio = true;
  bool weak_scan_phones = true;
  bool gps_errors = true;
  bool moved_aps = true;
  bool renamed_aps = true;
  bool mobile_aps = true;
  bool dual_band = true;
  bool phone_hotspots = true;
  bool awkward_places = true;

  // Turns off the phenomenon of that name (as the members are spelled);
  // false when there is none.
  bool TurnOff(const std::string& name);
  // The names, separated by ", ".
  static std::string Names();
};

struct HardTownOptions {
  uint64_t seed = 1;
  HardPhenomena phenomena;
  double size_m = 3000.0;
  int ap_count = 4000;
  int walk_scans = 600;
};

class HardTown : public Town {
 public:
  explicit HardTown(const HardTownOptions& options);

  const std::vector<TrueAp>& aps() const override { return aps_; }
  const std::vector<WalkPoint>& walk() const override { return walk_; }
  int walk_epoch() const override { return logs(); }
  std::vector<DriveFile> drive_files() const override;
  bool WriteDriveFile(size_t index, std::FILE* out,
                      DriveStats* stats) const override;
  double origin_lat_deg() const override { return origin_lat_; }
  double origin_lon_deg() const override { return origin_lon_; }
  double size_m() const override { return options_.size_m; }
  std::string Describe() const override;

  // A street: points along it in the town's frame, and for each log which
  // of its 150 m stretches are driven.
  struct Street {
    std::vector<LocalPoint> points;  // 10 m apart
    std::vector<std::vector<bool>> driven;
  };
  // A vehicle's route, back and forth.
  struct Route {
    std::vector<LocalPoint> points;  // 10 m apart
    double phase_s = 0.0;
    size_t ap = 0;  // index into aps()
  };

 private:
  int logs() const { return options_.phenomena.several_logs ? 2 : 1; }
  void PlaceStreets();
  void PlaceAps();
  void PlaceVehicles();
  void MakeWalk();

  HardTownOptions options_;
  double origin_lat_ = 0.0;
  double origin_lon_ = 0.0;
  LocalFrame frame_;
  std::vector<Street> streets_;
  std::vector<TrueAp> aps_;
  // Per AP: its path-loss exponent and wall loss.
  std::vector<double> exponent_;
  std::vector<double> wall_loss_db_;
  std::vector<Route> routes_;
  std::vector<WalkPoint> walk_;
};

}  // namespace demo
}  // namespace telvar

#endif  // TOOLS_DEMO_HARD_TOWN_H_
