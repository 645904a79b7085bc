#include <telvar/host/mac_address.h>

namespace telvar {

int MacAddress::setMac(const unsigned char* bytes) {
  if (bytes == nullptr) return 1;
  bool all_zero = true;
  bool all_ones = true;
  for (int i = 0; i < kLength; ++i) {
    all_zero = all_zero && bytes[i] == 0x00;
    all_ones = all_ones && bytes[i] == 0xFF;
  }
  if (all_zero || all_ones) return 1;
  for (int i = 0; i < kLength; ++i) bytes_[i] = bytes[i];
  flags_[kSetFlag] = 1;
  return 0;
}

int MacAddress::reverseCompareTo(const void* a, const void* b) {
  return compareReversed(*static_cast<const MacAddress*>(a),
                         *static_cast<const MacAddress*>(b));
}

}  // namespace telvar
