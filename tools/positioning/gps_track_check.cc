#include "tools/positioning/gps_track_check.h"

#include <algorithm>

#include "tools/positioning/local_frame.h"

namespace telvar {
namespace positioning {
namespace {

// Two fixes in the same second may still be a metre or two apart.
constexpr double kSlackM = 10.0;

}  // namespace

bool GpsTrackCheck::Reachable(const Fix& from, const Fix& to) {
  const double seconds =
      std::max<double>(1.0, static_cast<double>(to.time_s - from.time_s));
  const LocalFrame frame(from.lat_deg, from.lon_deg);
  const double d = Distance({0.0, 0.0}, frame.ToLocal(to.lat_deg, to.lon_deg));
  return d <= kMaxSpeedMps * seconds + 2.0 * (from.accuracy_m + to.accuracy_m) +
                  kSlackM;
}

bool GpsTrackCheck::Judge(const Fix& fix) {
  if (fix.time_s == 0 || !have_previous_ || fix.time_s < previous_.time_s) {
    suspect_ = false;
    return true;
  }
  const bool jump = !Reachable(previous_, fix);
  if (!suspect_) {
    if (!jump) return true;
    suspect_ = true;
    last_good_ = previous_;
    run_start_s_ = fix.time_s;
    return false;
  }
  if (Reachable(last_good_, fix) && jump) {
    suspect_ = false;  // back where the track left off
    return true;
  }
  if (jump) run_start_s_ = fix.time_s;  // a new run, from elsewhere
  if (fix.time_s - run_start_s_ >= kAdoptRunS) {
    suspect_ = false;
    return true;
  }
  return false;
}

bool GpsTrackCheck::Accept(double lat_deg, double lon_deg, double accuracy_m,
                           int64_t time_s) {
  // Rows of one sample share its fix; other fixes within the same second
  // tell no speed and share the second's answer.
  if (have_previous_ && time_s != 0 && time_s == previous_.time_s) {
    return last_answer_;
  }
  const Fix fix{lat_deg, lon_deg, accuracy_m, time_s};
  last_answer_ = Judge(fix);
  previous_ = fix;
  have_previous_ = true;
  return last_answer_;
}

bool GpsTrackCheck::Plausible(double lat_deg, double lon_deg, double accuracy_m,
                              int64_t time_s) const {
  if (!have_previous_ || !last_answer_ || time_s == 0 ||
      time_s < previous_.time_s)
    return false;
  return Reachable(previous_, Fix{lat_deg, lon_deg, accuracy_m, time_s});
}

}  // namespace positioning
}  // namespace telvar
