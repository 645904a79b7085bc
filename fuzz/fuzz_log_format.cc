// The log text formatter gives what vsnprintf gives, byte for byte and with
// the same length, for formats built of the conversions log lines use and
// of others around them, at every output capacity, each output buffer
// exactly as large as its capacity so that a write past it is caught.
//
// Input: one byte picking the argument types of the six slots (one of the
// signatures below), then per slot a literal, a conversion and its value,
// and last a trailing literal. A literal is a length byte (up to 31) and
// its bytes, a '%' among them written as "%%" and a NUL dropped. A
// conversion byte below 0x80 picks one of the slot type's usual
// conversions; from 0x80 up, two more bytes build one: flags, width and
// precision. A value is four bytes for an int, eight for the wider
// integers, a length byte and up to 15 bytes for a string, and for a
// double a selector byte: an edge value, a binary fraction (four bytes
// over a power of two, where rounding ties are common) or eight raw bytes.
// Slots the input does not reach are left out of the format.

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "host/log_format.h"

// The format is built at run time; its arguments match it by construction.
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

namespace {

enum Kind { kInt, kLong, kLongLong, kSize, kDouble, kString };
constexpr int kSlots = 6;

// The argument types of the six slots; a call passes all six, the format
// reads a prefix of them.
constexpr Kind kSignatures[][kSlots] = {
    {kInt, kDouble, kString, kInt, kDouble, kInt},
    {kString, kInt, kInt, kInt, kInt, kInt},
    {kDouble, kDouble, kDouble, kLongLong, kSize, kString},
    {kSize, kLong, kLongLong, kInt, kString, kDouble},
};
constexpr size_t kSignatureCount = sizeof(kSignatures) / sizeof(kSignatures[0]);

// The usual conversions of each kind: those of the library's lines first.
const char* const kIntConversions[] = {
    "%d",  "%u",   "%02X", "%02x", "%c",   "%x",  "%X",   "%i",   "%hhu",
    "%hd", "%5d",  "%-8d", "%08X", "%.3d", "%+d", "% d",  "%03u", "%-2X",
    "%2d", "%.0d", "%hhx", "%#x",  "%05i", "%-c", "%.0u", "%2u"};
const char* const kLongConversions[] = {"%ld", "%lu", "%lx", "%-12ld",
                                        "%020lu"};
const char* const kLongLongConversions[] = {"%lld", "%llu", "%llx", "%+lld",
                                            "%.25llu"};
const char* const kSizeConversions[] = {"%zu",   "%zx",   "%08zx",
                                        "%-8zu", "%-6zu", "%3zu"};
const char* const kDoubleConversions[] = {
    "%f",    "%.4f",    "%.7f",    "%.3f",   "%2f",   "%.17g", "%.15g", "%.0f",
    "%.9f",  "%.1f",    "%.2f",    "%.5f",   "%.6f",  "%.8f",  "%lf",   "%e",
    "%F",    "%12.3f",  "%012.3f", "%+.2f",  "% .2f", "%.40f", "%.41f", "%.17f",
    "%.18f", "%-12.3f", "%+08.1f", "%10.7f", "%#.0f", "%.f"};
const char* const kStringConversions[] = {"%s",   "%-60s", "%-8s", "%-6s",
                                          "%.3s", "%10s",  "%.0s", "%-s"};

template <size_t N>
const char* Pick(const char* const (&table)[N], uint8_t byte) {
  return table[byte % N];
}

const double kEdgeDoubles[] = {
    0.0,
    -0.0,
    0.5,
    1.5,
    2.5,
    -2.5,
    0.05,
    0.15,
    0.25,
    0.35,
    0.125,
    0.0000005,
    0.00000005,
    9.9999999995,
    9999.99999995,
    99999.5,
    0.9999999999,
    45.0703,
    7.6869,
    -122.41941550000001,
    123456789.123456789,
    4294967295.5,
    9007199254740991.0,
    9007199254740992.0,
    9007199254740994.0,
    9223372036854775808.0,
    18446744073709549568.0,
    18446744073709551616.0,
    1e19,
    1e20,
    1e22,
    1e-300,
    4.9e-324,
    std::numeric_limits<double>::min(),
    std::numeric_limits<double>::max(),
    -std::numeric_limits<double>::max(),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),
};

// Reads the input front to back; past its end every read gives zeros and
// marks it exhausted.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool exhausted() const { return exhausted_; }
  uint8_t Byte() {
    if (at_ == size_) {
      exhausted_ = true;
      return 0;
    }
    return data_[at_++];
  }
  uint64_t Bytes(int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) value |= uint64_t{Byte()} << (8 * i);
    return value;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  bool exhausted_ = false;
};

void AppendLiteral(Input& in, std::string* format) {
  const int length = in.Byte() % 32;
  for (int i = 0; i < length; ++i) {
    const char c = static_cast<char>(in.Byte());
    if (c == '%') {
      *format += "%%";
    } else if (c != '\0') {
      *format += c;
    }
  }
}

// A conversion built from two bytes: flags "-+ 0#" from the bits of the
// first (the '#' rarely), a width and a precision from the second and a
// third, then the kind's length modifier and a conversion letter.
std::string BuiltConversion(Input& in, Kind kind, uint8_t pick) {
  const uint8_t flags = in.Byte();
  const uint8_t width = in.Byte();
  const uint8_t precision = in.Byte();
  std::string spec = "%";
  if (flags & 1) spec += '-';
  if (flags & 2) spec += '+';
  if (flags & 4) spec += ' ';
  if (flags & 8) spec += '0';
  if ((flags & 0xF0) == 0xF0) spec += '#';
  // Mostly small widths; now and then one far beyond the text.
  if (width != 0) {
    spec += std::to_string(width & 0x80 ? (width & 0x7F) * 5 : width);
  }
  if (precision & 0x80) {
    spec += '.';
    // Up to 66: across the fast paths' limits (40 for doubles, 64 for
    // integers) and for a string a cut anywhere in it.
    if ((precision & 0x7F) != 0x7F)
      spec += std::to_string((precision & 0x7F) % 67);
  }
  static const char* const kIntLengths[] = {"", "hh", "h", ""};
  switch (kind) {
    case kInt:
      spec += kIntLengths[(pick >> 3) % 4];
      spec += "diuxXc"[pick % 6];
      break;
    case kLong:
      spec += 'l';
      spec += "diuxX"[pick % 5];
      break;
    case kLongLong:
      spec += "ll";
      spec += "diuxX"[pick % 5];
      break;
    case kSize:
      spec += 'z';
      spec += "uxX"[pick % 3];
      break;
    case kDouble:
      if ((pick >> 4) & 1) spec += 'l';
      spec += "ffffFeEgG"[pick % 9];
      break;
    case kString:
      spec += 's';
      break;
  }
  return spec;
}

std::string Conversion(Input& in, Kind kind) {
  const uint8_t pick = in.Byte();
  if (pick & 0x80) return BuiltConversion(in, kind, pick);
  switch (kind) {
    case kInt:
      return Pick(kIntConversions, pick);
    case kLong:
      return Pick(kLongConversions, pick);
    case kLongLong:
      return Pick(kLongLongConversions, pick);
    case kSize:
      return Pick(kSizeConversions, pick);
    case kDouble:
      return Pick(kDoubleConversions, pick);
    case kString:
      return Pick(kStringConversions, pick);
  }
  return "";
}

double DoubleValue(Input& in) {
  const uint8_t selector = in.Byte();
  if (selector < 0x80) {
    return kEdgeDoubles[selector % (sizeof(kEdgeDoubles) / sizeof(double))];
  }
  if (selector < 0xC0) {
    // A binary fraction: ties of the decimal rounding are frequent.
    const auto numerator = static_cast<int32_t>(in.Bytes(4));
    return std::ldexp(static_cast<double>(numerator), -(selector & 0x3F));
  }
  const uint64_t bits = in.Bytes(8);
  double value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

struct Values {
  int ints[kSlots] = {};
  long longs[kSlots] = {};
  long long long_longs[kSlots] = {};
  size_t sizes[kSlots] = {};
  double doubles[kSlots] = {};
  std::string strings[kSlots];
};

void ReadValue(Input& in, Kind kind, int slot, Values* values) {
  switch (kind) {
    case kInt:
      values->ints[slot] = static_cast<int>(static_cast<uint32_t>(in.Bytes(4)));
      break;
    case kLong:
      values->longs[slot] = static_cast<long>(in.Bytes(sizeof(long)));
      break;
    case kLongLong:
      values->long_longs[slot] = static_cast<long long>(in.Bytes(8));
      break;
    case kSize:
      values->sizes[slot] = static_cast<size_t>(in.Bytes(sizeof(size_t)));
      break;
    case kDouble:
      values->doubles[slot] = DoubleValue(in);
      break;
    case kString: {
      const int length = in.Byte() % 16;
      for (int i = 0; i < length; ++i) {
        const char c = static_cast<char>(in.Byte());
        if (c != '\0') values->strings[slot] += c;
      }
      break;
    }
  }
}

// Formats with both at `capacity` and checks that they agree.
void CompareAt(size_t capacity, size_t full_length, const char* format, ...) {
  // Exactly `capacity` bytes each: the sanitizer sees a write past them.
  std::vector<char> fast(capacity), slow(capacity);
  va_list args;
  va_start(args, format);
  const size_t length =
      ostrel::FormatLogText(fast.data(), capacity, format, args);
  va_end(args);
  va_start(args, format);
  std::vsnprintf(slow.data(), capacity, format, args);
  va_end(args);
  const size_t expected = full_length < capacity ? full_length : capacity - 1;
  FUZZ_CHECK(length == expected, "the length is vsnprintf's, cut at capacity");
  // A "%c" of 0 puts a NUL inside the text: compare bytes, not strings.
  FUZZ_CHECK(std::memcmp(fast.data(), slow.data(), expected + 1) == 0,
             "the text is vsnprintf's");
}

// The capacities to try: all of them for a short text, else those near
// either end and a spread between.
std::vector<size_t> Capacities(size_t full_length) {
  std::vector<size_t> capacities;
  const size_t last = full_length + 2;
  for (size_t c = 1; c <= last; ++c) {
    if (full_length <= 256 || c <= 64 || c + 64 >= last || c % 29 == 0) {
      capacities.push_back(c);
    }
  }
  return capacities;
}

template <typename... Args>
void CompareEverywhere(const std::string& format, Args... args) {
  char probe[1];
  const int full = std::snprintf(probe, sizeof(probe), format.c_str(), args...);
  if (full < 0) return;  // no text vsnprintf would give (e.g. too long)
  for (size_t capacity : Capacities(static_cast<size_t>(full))) {
    CompareAt(capacity, static_cast<size_t>(full), format.c_str(), args...);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const size_t signature = in.Byte() % kSignatureCount;
  const Kind* kinds = kSignatures[signature];
  std::string format;
  Values v;
  for (int slot = 0; slot < kSlots; ++slot) {
    AppendLiteral(in, &format);
    const std::string conversion = Conversion(in, kinds[slot]);
    ReadValue(in, kinds[slot], slot, &v);
    if (in.exhausted()) break;
    format += conversion;
  }
  AppendLiteral(in, &format);
  const char* s[kSlots];
  for (int i = 0; i < kSlots; ++i) s[i] = v.strings[i].c_str();
  switch (signature) {
    case 0:
      CompareEverywhere(format, v.ints[0], v.doubles[1], s[2], v.ints[3],
                        v.doubles[4], v.ints[5]);
      break;
    case 1:
      CompareEverywhere(format, s[0], v.ints[1], v.ints[2], v.ints[3],
                        v.ints[4], v.ints[5]);
      break;
    case 2:
      CompareEverywhere(format, v.doubles[0], v.doubles[1], v.doubles[2],
                        v.long_longs[3], v.sizes[4], s[5]);
      break;
    default:
      CompareEverywhere(format, v.sizes[0], v.longs[1], v.long_longs[2],
                        v.ints[3], s[4], v.doubles[5]);
      break;
  }
  return 0;
}
