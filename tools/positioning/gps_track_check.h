// GpsTrackCheck: drops the fixes of a log that its GPS track shows to be
// wrong, so that they teach no AP.
//
// A fix that lies farther from the one before it than kMaxSpeedMps allows
// in the time between them (with the two claimed accuracies as slack) is a
// jump; from a jump on the fixes are held suspect until one jumps back to
// where the track left off (the run was the error: a multipath run, a lost
// lock that still claims a good accuracy), or until the run has lasted
// kAdoptRunS (the earlier track was the error, or the receiver really was
// carried there). A suspect fix is dropped. The fixes of one second share
// the answer of its first. Fixes without a time pass unchecked, and a time
// going backwards starts a new track.

#ifndef TOOLS_POSITIONING_GPS_TRACK_CHECK_H_
#define TOOLS_POSITIONING_GPS_TRACK_CHECK_H_

#include <cstdint>

namespace telvar {
namespace positioning {

class GpsTrackCheck {
 public:
  static constexpr double kMaxSpeedMps = 50.0;
  static constexpr int64_t kAdoptRunS = 120;

  // True when the fix may be used.
  bool Accept(double lat_deg, double lon_deg, double accuracy_m,
              int64_t time_s);

  // True when a fix left out of the track (one of poor accuracy) agrees
  // with it: a fix held good came last, and the fix lies within reach of
  // it. Changes nothing.
  bool Plausible(double lat_deg, double lon_deg, double accuracy_m,
                 int64_t time_s) const;

 private:
  struct Fix {
    double lat_deg = 0.0, lon_deg = 0.0, accuracy_m = 0.0;
    int64_t time_s = 0;
  };
  static bool Reachable(const Fix& from, const Fix& to);
  bool Judge(const Fix& fix);

  bool have_previous_ = false;
  Fix previous_;   // the last fix seen, suspect or not
  Fix last_good_;  // the last fix before the suspect run
  bool suspect_ = false;
  int64_t run_start_s_ = 0;
  bool last_answer_ = true;
};

}  // namespace positioning
}  // namespace telvar

#endif  // TOOLS_POSITIONING_GPS_TRACK_CHECK_H_
