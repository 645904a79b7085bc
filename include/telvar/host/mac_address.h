// telvar::MacAddress: the host's MAC type, 8 bytes in memory.

#ifndef TELVAR_HOST_MAC_ADDRESS_H_
#define TELVAR_HOST_MAC_ADDRESS_H_

#include <cstdint>
#include <cstring>

#include <telvar/host/host_export.h>

namespace telvar {

class OSTREL_EXPORT MacAddress {
 public:
  static constexpr int kLength = 6;
  // The six MAC bytes of a 64-bit load of the object.
  static constexpr uint64_t kKeyMask = (uint64_t{1} << 48) - 1;

  // An empty MAC: six zero bytes, not set.
  MacAddress() : bytes_{0, 0, 0, 0, 0, 0}, flags_{0, 0} {}

  // Takes the six bytes at `bytes`, byte 0 first. Returns 0 when accepted,
  // 1 for a null pointer, for 00:00:00:00:00:00 and for ff:ff:ff:ff:ff:ff
  // (neither names an access point); a refused MAC leaves this one as it was.
  int setMac(const unsigned char* bytes);

  // setMac, inline: the same checks and the same result, for loops that
  // convert many MACs at once.
  int setMacInline(const unsigned char* bytes) {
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

  bool isSet() const { return flags_[kSetFlag] != 0; }

  // Byte 0 to 5, byte 0 printed first. Other indexes yield 0.
  unsigned char operator[](int index) const {
    return index >= 0 && index < kLength ? bytes_[index] : 0;
  }

  // Orders two MacAddress objects (`a` the searched one, `b` the element)
  // by their bytes from byte 5 down to byte 0, each unsigned: byte 5 is the
  // most significant. Negative when a sorts before b, 0 when equal,
  // positive after. Tile producers and readers use this one order.
  static int reverseCompareTo(const void* a, const void* b);

  // reverseCompareTo's order for two MacAddress objects, inline so that a
  // binary search over many of them compiles to plain integer compares.
  static int compareReversed(const MacAddress& a, const MacAddress& b) {
    const uint64_t ka = a.orderKey();
    const uint64_t kb = b.orderKey();
    return ka < kb ? -1 : (ka > kb ? 1 : 0);
  }

  // The six bytes as one 48-bit number, byte 5 most significant: two MACs
  // compare as their keys do in reverseCompareTo's order. A search compares
  // keys in one instruction instead of up to six bytes one by one.
  uint64_t orderKey() const {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The object's 8 bytes in one load, the two flag bytes masked off.
    uint64_t key;
    std::memcpy(&key, this, sizeof(key));
    return key & kKeyMask;
#else
    uint64_t key = 0;
    for (int i = kLength - 1; i >= 0; --i) key = key << 8 | bytes_[i];
    return key;
#endif
  }

 private:
  uint8_t bytes_[kLength];
  // flags_[kSetFlag] tells whether setMac accepted bytes; the other byte
  // is spare and keeps the object at 8 bytes.
  static constexpr int kSetFlag = 0;
  uint8_t flags_[2];
};

static_assert(sizeof(MacAddress) == 8, "MacAddress is 8 bytes in memory");

}  // namespace telvar

#endif  // TELVAR_HOST_MAC_ADDRESS_H_
