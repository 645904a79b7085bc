/*
 * Out-of-line entry points that forward to MacAddress's inline setter and reversed comparison.
 */
#include <telvar/host/mac_address.h>

namespace telvar {

int MacAddress::setMac(const unsigned char* bytes) {
  return setMacInline(bytes);
}

// Matches the qsort comparator signature; both pointers must refer to MacAddress objects.
int MacAddress::reverseCompareTo(const void* a, const void* b) {
  return compareReversed(*static_cast<const MacAddress*>(a),
                         *static_cast<const MacAddress*>(b));
}

}  // namespace telvar
