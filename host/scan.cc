/*
 * Copies out a record's MAC address, reporting whether one was set.
 */
#include <telvar/host/scan.h>

namespace telvar {

int ScanRecord::getMac(MacAddress* out) const {
  // On failure the caller's object stays unchanged.
  if (out == nullptr || !mac.isSet()) return 1;
  *out = mac;
  return 0;
}

}  // namespace telvar
