// Byte strings for tests that build and take apart files and messages.

#ifndef TESTS_SUPPORT_BYTES_H_
#define TESTS_SUPPORT_BYTES_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace telvar_test {

using Bytes = std::vector<unsigned char>;

// `a` followed by `b`.
inline Bytes Concat(const Bytes& a, const Bytes& b) {
  Bytes out(a);
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Bytes [begin, end) of `bytes`; REQUIRES begin <= end <= bytes.size().
inline Bytes Slice(const Bytes& bytes, size_t begin, size_t end) {
  return Bytes(bytes.begin() + begin, bytes.begin() + end);
}

// Lower-case hex digits without separators, as the openssl command line
// takes keys and IVs.
inline std::string Hex(const unsigned char* bytes, size_t size) {
  std::string hex;
  char two[3];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(two, sizeof(two), "%02x", bytes[i]);
    hex += two;
  }
  return hex;
}

}  // namespace telvar_test

#endif  // TESTS_SUPPORT_BYTES_H_
