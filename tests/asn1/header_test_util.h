// Helpers for the tile header codec tests: hex text, the example header,
// a bit writer for hand-built encodings, encode and decode in one call.

#ifndef TESTS_ASN1_HEADER_TEST_UTIL_H_
#define TESTS_ASN1_HEADER_TEST_UTIL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <telvar/asn1/AsnTileHeader.h>

namespace asn1_test {

using Bytes = std::vector<uint8_t>;

// "78 00 01" -> {0x78, 0x00, 0x01}; spaces are ignored.
Bytes FromHex(const std::string& hex);
std::string ToHex(const Bytes& bytes);

// The 44-octet example header and the record it encodes.
Bytes ExampleEncoding();
asn_header::ASN1T_TileHeader ExampleRecord();
// Bits used by the example before its final fill.
constexpr size_t kExampleBits = 346;

// Writes bits most significant first (bits above 64 are zero); starts from
// existing bits.
class BitWriter {
 public:
  BitWriter() = default;
  BitWriter(const Bytes& bytes, size_t bits);
  BitWriter& Put(uint64_t value, unsigned nbits);
  BitWriter& Align();
  BitWriter& Octets(const Bytes& octets);
  void SetBit(size_t index, bool value);
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  size_t bits_ = 0;
};

// Encodes `record` with a fresh aligned encode buffer; `*status` gets the
// result of Encode(). Returns the octets written.
Bytes Encode(asn_header::ASN1T_TileHeader& record, int* status);

// Decodes `bytes` into `*record` through a fresh decode buffer and the
// control class; returns Decode()'s result.
int Decode(const Bytes& bytes, asn_header::ASN1T_TileHeader* record);

// Replaces `count` octets at `offset` of `bytes` with `hex`.
Bytes Splice(Bytes bytes, size_t offset, size_t count, const std::string& hex);

// Member-by-member equality of the root members and presence bits (NaN
// equals NaN, -0 differs from +0), plus the octets of extElem1.
bool SameRecord(const asn_header::ASN1T_TileHeader& a,
                const asn_header::ASN1T_TileHeader& b, std::string* why);

}  // namespace asn1_test

#endif  // TESTS_ASN1_HEADER_TEST_UTIL_H_
