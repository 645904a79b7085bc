#include "host/log_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace ostrel {
namespace {

// The fixed-point text of a double has at most 309 integer digits; the fast
// path takes precisions up to 40 and leaves larger ones to vsnprintf.
constexpr int kMaxFastPrecision = 40;
// Integer precisions beyond this are left to vsnprintf.
constexpr int kMaxIntegerPrecision = 64;
constexpr size_t kNumberCapacity = 320 + kMaxFastPrecision;

#if defined(__SIZEOF_INT128__)
// 128-bit arithmetic, a GCC and Clang extension on 64-bit targets; where it
// is missing (32-bit targets) std::to_chars prints every value, with the
// same digits.
#define TELVAR_HAVE_UINT128 1
__extension__ typedef unsigned __int128 Uint128;
#else
#define TELVAR_HAVE_UINT128 0
#endif

constexpr uint64_t kPowersOfTen[18] = {1ULL,
                                       10ULL,
                                       100ULL,
                                       1000ULL,
                                       10000ULL,
                                       100000ULL,
                                       1000000ULL,
                                       10000000ULL,
                                       100000000ULL,
                                       1000000000ULL,
                                       10000000000ULL,
                                       100000000000ULL,
                                       1000000000000ULL,
                                       10000000000000ULL,
                                       100000000000000ULL,
                                       1000000000000000ULL,
                                       10000000000000000ULL,
                                       100000000000000000ULL};

// "00" to "99": decimal digits are made two per division.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536"
    "37383940414243444546474849"
    "50515253545556575859606162636465666768697071727374757677787980818283848586"
    "87888990919293949596979899";

// "00" to "FF" and "00" to "ff": a byte's two hex digits in one load.
struct HexPairs {
  char upper[512];
  char lower[512];
};

constexpr HexPairs MakeHexPairs() {
  HexPairs pairs{};
  for (size_t i = 0; i < 256; ++i) {
    pairs.upper[2 * i] = "0123456789ABCDEF"[i >> 4];
    pairs.upper[2 * i + 1] = "0123456789ABCDEF"[i & 15];
    pairs.lower[2 * i] = "0123456789abcdef"[i >> 4];
    pairs.lower[2 * i + 1] = "0123456789abcdef"[i & 15];
  }
  return pairs;
}

constexpr HexPairs kHexPairs = MakeHexPairs();

// Writes the decimal digits of `value` so that they end just before `end`;
// returns where they start.
char* DecimalDigitsEndingAt(uint64_t value, char* end) {
  while (value >= 100) {
    const size_t pair = static_cast<size_t>(value % 100);
    value /= 100;
    end -= 2;
    end[0] = kDigitPairs[2 * pair];
    end[1] = kDigitPairs[2 * pair + 1];
  }
  if (value >= 10) {
    end -= 2;
    end[0] = kDigitPairs[2 * value];
    end[1] = kDigitPairs[2 * value + 1];
  } else {
    *--end = static_cast<char>('0' + value);
  }
  return end;
}

struct Spec {
  bool left = false;   // '-'
  bool plus = false;   // '+'
  bool space = false;  // ' '
  bool zero = false;   // '0'
  int width = 0;
  int precision = -1;  // -1: none given
  int length = 0;      // -2 hh, -1 h, 0 none, 1 l, 2 ll, 3 z
};

// Appends to a bounded buffer; counts what would have been written.
class Output {
 public:
  Output(char* out, size_t capacity)
      : out_(out), cursor_(out), end_(out + capacity - 1) {}

  void Put(const char* text, size_t length) {
    size_t room = static_cast<size_t>(end_ - cursor_);
    size_t copied = length < room ? length : room;
    // Most pieces are a few characters: a loop beats a call of memcpy.
    if (copied <= 16) {
      for (size_t i = 0; i < copied; ++i) cursor_[i] = text[i];
    } else {
      std::memcpy(cursor_, text, copied);
    }
    cursor_ += copied;
  }
  // Room left before the terminating NUL's place.
  size_t Room() const { return static_cast<size_t>(end_ - cursor_); }
  // REQUIRES: Room() >= length. For pieces written in place.
  char* Reserve(size_t length) {
    char* place = cursor_;
    cursor_ += length;
    return place;
  }
  void Repeat(char c, size_t count) {
    size_t room = static_cast<size_t>(end_ - cursor_);
    size_t filled = count < room ? count : room;
    if (filled == 0) return;
    std::memset(cursor_, c, filled);
    cursor_ += filled;
  }
  size_t Finish() {
    *cursor_ = '\0';
    return static_cast<size_t>(cursor_ - out_);
  }

 private:
  char* out_;
  char* cursor_;
  char* end_;  // the place of the terminating NUL at the latest
};

// Pads `body` (after a sign or prefix `sign`) to the conversion's width: spaces
// on the left or right, or zeros between sign and digits.
void PutPadded(Output& output, const Spec& spec, const char* sign,
               size_t sign_length, const char* body, size_t body_length,
               bool zero_pad_allowed) {
  size_t length = sign_length + body_length;
  size_t pad = spec.width > 0 && static_cast<size_t>(spec.width) > length
                   ? spec.width - length
                   : 0;
  if (spec.left) {
    output.Put(sign, sign_length);
    output.Put(body, body_length);
    output.Repeat(' ', pad);
  } else if (spec.zero && zero_pad_allowed) {
    output.Put(sign, sign_length);
    output.Repeat('0', pad);
    output.Put(body, body_length);
  } else {
    output.Repeat(' ', pad);
    output.Put(sign, sign_length);
    output.Put(body, body_length);
  }
}

// REQUIRES: spec.precision <= kMaxIntegerPrecision.
void PutInteger(Output& output, const Spec& spec, bool is_signed, bool negative,
                unsigned long long magnitude, int base, bool upper) {
  // Digits from the right end: zeros for the precision, then the sign.
  char body[kMaxIntegerPrecision + 32];
  char* const end = body + sizeof(body);
  char* first = end;
  // A precision of 0 prints no digit for the value 0.
  if (!(spec.precision == 0 && magnitude == 0)) {
    if (base == 16) {
      const char* hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
      do {
        *--first = hex[magnitude & 15];
        magnitude >>= 4;
      } while (magnitude != 0);
    } else {
      first = DecimalDigitsEndingAt(magnitude, first);
    }
  }
  while (end - first < spec.precision) *--first = '0';

  char sign = 0;
  if (negative) {
    sign = '-';
  } else if (is_signed && spec.plus) {
    sign = '+';
  } else if (is_signed && spec.space) {
    sign = ' ';
  }
  // With a precision the '0' flag is ignored for integers.
  PutPadded(output, spec, &sign, sign != 0 ? 1 : 0, first,
            static_cast<size_t>(end - first), spec.precision < 0);
}

// The digits of |value| rounded to `precision` decimals, as printf rounds
// them: the exact binary value, ties to even. Works in 128-bit integers for
// values below 2^53 and precisions up to 17, where value × 10^precision
// and its remainder fit; returns 0 for other values and without 128-bit
// integers.
size_t SmallFixedDigits(double value, int precision, char* out) {
#if TELVAR_HAVE_UINT128
  if (precision > 17 || !(std::fabs(value) < 9007199254740992.0)) return 0;
  // |value| = mantissa × 2^-shift, read off the IEEE 754 bits.
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  int biased_exponent = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  int shift = 1074;
  if (biased_exponent != 0) {
    mantissa |= uint64_t{1} << 52;
    shift = 1075 - biased_exponent;
  }
  Uint128 scaled = static_cast<Uint128>(mantissa) * kPowersOfTen[precision];
  Uint128 quotient;
  if (mantissa == 0 || shift >= 120) {
    quotient = 0;  // zero, or below half a unit of the last decimal
  } else if (shift <= 0) {
    quotient = scaled << -shift;
  } else {
    quotient = scaled >> shift;
    Uint128 remainder = scaled - (quotient << shift);
    Uint128 half = static_cast<Uint128>(1) << (shift - 1);
    if (remainder > half || (remainder == half && (quotient & 1) != 0)) {
      ++quotient;
    }
  }
  // Digits are printed from 64 bits; larger results take the slow path.
  if ((quotient >> 64) != 0) return 0;
  // At least one integer digit, then `precision` decimals.
  char text[32];
  char* const end = text + sizeof(text);
  char* first = DecimalDigitsEndingAt(static_cast<uint64_t>(quotient), end);
  while (end - first < precision + 1) *--first = '0';
  const size_t decimals = static_cast<size_t>(precision);
  const size_t integer_digits = static_cast<size_t>(end - first) - decimals;
  std::memcpy(out, first, integer_digits);
  size_t length = integer_digits;
  if (precision > 0) {
    out[length++] = '.';
    std::memcpy(out + length, first + integer_digits, decimals);
    length += decimals;
  }
  return length;
#else
  (void)value;
  (void)precision;
  (void)out;
  return 0;
#endif
}

// Returns false when the value needs the slow path.
bool PutFixed(Output& output, const Spec& spec, double value) {
  int precision = spec.precision < 0 ? 6 : spec.precision;
  if (precision > kMaxFastPrecision) return false;
  char number[kNumberCapacity];
  const char* body = number;
  size_t body_length = 0;
  bool negative = std::signbit(value);
  if (std::isfinite(value)) {
    body_length = SmallFixedDigits(value, precision, number);
  }
  if (body_length == 0) {
    auto result = std::to_chars(number, number + sizeof(number), value,
                                std::chars_format::fixed, precision);
    if (result.ec != std::errc()) return false;
    body_length = result.ptr - number;
    if (number[0] == '-') {
      ++body;
      --body_length;
    }
  }
  // Infinities and NaNs: printf's "inf" and "nan", never zero-padded.
  bool finite = body[0] >= '0' && body[0] <= '9';
  char sign = 0;
  if (negative) {
    sign = '-';
  } else if (spec.plus) {
    sign = '+';
  } else if (spec.space) {
    sign = ' ';
  }
  PutPadded(output, spec, &sign, sign != 0 ? 1 : 0, body, body_length, finite);
  return true;
}

// Fixed-point text written in place needs at most a sign, 20 digits (of a
// 64-bit number) and the point, and the fixed-size copies below write up
// to 16 bytes past the piece.
constexpr size_t kFixedRoom = 64;

// "%.Nf" with N of 0 to 9, no flags and no width, the conversion of the
// position and error figures of the lines: the exact digits of a double
// below 2^53, rounded as printf rounds them (the exact binary value, ties
// to even), written straight into the output. The decimals are made from
// the integer value × 10^N with a divisor known here, two at a time and
// without a loop. Returns false, having written nothing, for the values
// and places that need the general path.
template <int kPrecision>
bool PutPlainFixed(Output& output, double value) {
  static_assert(kPrecision >= 0 && kPrecision <= 9, "one decimal digit");
#if TELVAR_HAVE_UINT128
  if (!(std::fabs(value) < 9007199254740992.0) || output.Room() < kFixedRoom) {
    return false;
  }
  // |value| = mantissa × 2^-shift, read off the IEEE 754 bits.
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  const int biased_exponent = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  int shift = 1074;
  if (biased_exponent != 0) {
    mantissa |= uint64_t{1} << 52;
    shift = 1075 - biased_exponent;
  }
  constexpr uint64_t kScale = kPowersOfTen[kPrecision];
  // mantissa × 10^9 fits 83 bits.
  const Uint128 scaled = static_cast<Uint128>(mantissa) * kScale;
  const uint64_t high = static_cast<uint64_t>(scaled >> 64);
  const uint64_t low = static_cast<uint64_t>(scaled);
  uint64_t quotient;
  if (shift > 0 && shift < 64) {
    // The common case, |value| from 2^-11 up: the remainder is the low
    // word's last `shift` bits.
    if ((high >> shift) != 0) return false;  // digits beyond 64 bits
    quotient = static_cast<uint64_t>(scaled >> shift);
    const uint64_t remainder = low & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    // Without a branch: whether a value rounds up is a coin toss that a
    // branch would mispredict half of the time.
    quotient += static_cast<uint64_t>(remainder > half) |
                (static_cast<uint64_t>(remainder == half) & quotient);
  } else if (mantissa == 0 || shift >= 120) {
    quotient = 0;  // zero, or below half a unit of the last decimal
  } else if (shift == 0) {
    if (high != 0) return false;
    quotient = low;
  } else {
    const Uint128 whole = scaled >> shift;
    const Uint128 remainder = scaled - (whole << shift);
    const Uint128 half = static_cast<Uint128>(1) << (shift - 1);
    quotient = static_cast<uint64_t>(whole);  // below 2^64: shift >= 64
    if (remainder > half || (remainder == half && (quotient & 1) != 0)) {
      ++quotient;
    }
  }
  const uint64_t integer = quotient / kScale;
  // Below 10^9: the decimals' arithmetic runs in 32 bits.
  uint32_t fraction = static_cast<uint32_t>(quotient - integer * kScale);
  const bool negative = std::signbit(value);
  char* place = output.Reserve(0);
  *place = '-';
  place += negative ? 1 : 0;
  // Fixed-size copies and stores: a move or two instead of a call; what
  // they write past the digits lies within kFixedRoom and is overwritten
  // by what follows or cut off by the terminating NUL.
  size_t integer_digits;
  if (integer < 10000) {
    // Degrees and metres: four digits made at once, the leading zeros
    // shifted out, without a branch on the count.
    integer_digits = 1 + (integer >= 10 ? 1 : 0) + (integer >= 100 ? 1 : 0) +
                     (integer >= 1000 ? 1 : 0);
    char four[4];
    std::memcpy(four, &kDigitPairs[2 * (integer / 100)], 2);
    std::memcpy(four + 2, &kDigitPairs[2 * (integer % 100)], 2);
    uint32_t word;
    std::memcpy(&word, four, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    word >>= 8 * (4 - integer_digits);
#else
    word <<= 8 * (4 - integer_digits);
#endif
    std::memcpy(place, &word, 4);
  } else {
    // Up to 20 digits, right-aligned so that the two copies stay within
    // the buffer.
    char integer_text[40];
    char* const integer_end = integer_text + 24;
    const char* const first = DecimalDigitsEndingAt(integer, integer_end);
    integer_digits = static_cast<size_t>(integer_end - first);
    std::memcpy(place, first, 16);
    if (integer_digits > 16) std::memcpy(place + 16, first + 16, 16);
  }
  place += integer_digits;
  output.Reserve((negative ? 1 : 0) + integer_digits +
                 (kPrecision > 0 ? 1 + static_cast<size_t>(kPrecision) : 0));
  if (kPrecision > 0) {
    *place = '.';
    char* decimal = place + 1 + kPrecision;
    for (int i = 0; i < kPrecision / 2; ++i) {
      const size_t pair = fraction % 100;
      fraction /= 100;
      decimal -= 2;
      std::memcpy(decimal, &kDigitPairs[2 * pair], 2);
    }
    if (kPrecision % 2 != 0) decimal[-1] = static_cast<char>('0' + fraction);
  }
  return true;
#else
  (void)output;
  (void)value;
  return false;
#endif
}

// The plain "%.Nf" of a digit N.
bool PutPlainFixed(Output& output, char precision_digit, double value) {
  switch (precision_digit) {
    case '0':
      return PutPlainFixed<0>(output, value);
    case '1':
      return PutPlainFixed<1>(output, value);
    case '2':
      return PutPlainFixed<2>(output, value);
    case '3':
      return PutPlainFixed<3>(output, value);
    case '4':
      return PutPlainFixed<4>(output, value);
    case '5':
      return PutPlainFixed<5>(output, value);
    case '6':
      return PutPlainFixed<6>(output, value);
    case '7':
      return PutPlainFixed<7>(output, value);
    case '8':
      return PutPlainFixed<8>(output, value);
    case '9':
      return PutPlainFixed<9>(output, value);
    default:
      return false;
  }
}

// Copies the text from `p` up to the next '%' or the end of the format at
// `format_end`; returns where it stopped.
const char* CopyLiteral(Output& output, const char* p, const char* format_end) {
  // Conversions next to each other, as the six of a MAC: no text between.
  if (p != format_end && *p == '%') return p;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Eight bytes at a time while they lie within the format: the first '%'
  // among them is the lowest zero byte of the word xor "%%%%%%%%".
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  constexpr uint64_t kPercents = 0x2525252525252525ULL;
  // With room for all of the format's bytes the loop asks nothing else.
  const bool roomy = output.Room() >= static_cast<size_t>(format_end - p) + 8;
  while (format_end - p >= 8 && (roomy || output.Room() >= 8)) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    const uint64_t x = word ^ kPercents;
    const uint64_t percents = (x - kOnes) & ~x & kHighs;
    char* place = output.Reserve(0);
    std::memcpy(place, p, 8);
    if (percents != 0) {
      const size_t before = static_cast<size_t>(__builtin_ctzll(percents)) / 8;
      output.Reserve(before);
      return p + before;
    }
    output.Reserve(8);
    p += 8;
  }
#endif
  const char* percent = static_cast<const char*>(
      std::memchr(p, '%', static_cast<size_t>(format_end - p)));
  const char* stop = percent != nullptr ? percent : format_end;
  output.Put(p, static_cast<size_t>(stop - p));
  return stop;
}

const char* ParseSpec(const char* p, Spec& spec, bool& ok) {
  for (;; ++p) {
    if (*p == '-') {
      spec.left = true;
    } else if (*p == '+') {
      spec.plus = true;
    } else if (*p == ' ') {
      spec.space = true;
    } else if (*p == '0') {
      spec.zero = true;
    } else {
      break;
    }
  }
  if (*p == '#' || *p == '*') {
    ok = false;
    return p;
  }
  while (*p >= '0' && *p <= '9') {
    if (spec.width > 100000) {
      ok = false;
      return p;
    }
    spec.width = spec.width * 10 + (*p++ - '0');
  }
  if (*p == '.') {
    ++p;
    if (*p == '*') {
      ok = false;
      return p;
    }
    spec.precision = 0;
    while (*p >= '0' && *p <= '9') {
      if (spec.precision > 100000) {
        ok = false;
        return p;
      }
      spec.precision = spec.precision * 10 + (*p++ - '0');
    }
  }
  if (*p == 'h') {
    spec.length = p[1] == 'h' ? -2 : -1;
    p += p[1] == 'h' ? 2 : 1;
  } else if (*p == 'l') {
    spec.length = p[1] == 'l' ? 2 : 1;
    p += p[1] == 'l' ? 2 : 1;
  } else if (*p == 'z') {
    spec.length = 3;
    ++p;
  }
  return p;
}

// The analyser takes a va_list reached through a reference for one that
// va_start never started; every caller passes its started list.
// NOLINTBEGIN(clang-analyzer-valist.Uninitialized)
long long SignedArgument(const Spec& spec, va_list& args) {
  switch (spec.length) {
    case -2:
      return static_cast<signed char>(va_arg(args, int));
    case -1:
      return static_cast<short>(va_arg(args, int));
    case 1:
      return va_arg(args, long);
    case 2:
      return va_arg(args, long long);
    case 3:
      return static_cast<long long>(va_arg(args, size_t));
    default:
      return va_arg(args, int);
  }
}

unsigned long long UnsignedArgument(const Spec& spec, va_list& args) {
  switch (spec.length) {
    case -2:
      return static_cast<unsigned char>(va_arg(args, unsigned));
    case -1:
      return static_cast<unsigned short>(va_arg(args, unsigned));
    case 1:
      return va_arg(args, unsigned long);
    case 2:
      return va_arg(args, unsigned long long);
    // Not a clone of the case above: the argument is read as a size_t.
    // NOLINTNEXTLINE(bugprone-branch-clone)
    case 3:
      return va_arg(args, size_t);
    default:
      return va_arg(args, unsigned);
  }
}

// One conversion at `p` (just past '%'). Returns the position after it, or
// null when the conversion needs the slow path.
const char* Convert(const char* p, Output& output, va_list& args) {
  // "%02X" and "%02x", the MAC bytes of the lines: a byte's two digits
  // without the general parse.
  if (p[0] == '0' && p[1] == '2' && (p[2] == 'X' || p[2] == 'x')) {
    const bool upper = p[2] == 'X';
    const unsigned value = va_arg(args, unsigned);
    if (value < 256) {
      const char* digits =
          (upper ? kHexPairs.upper : kHexPairs.lower) + size_t{2} * value;
      if (output.Room() >= 2) {
        std::memcpy(output.Reserve(2), digits, 2);
      } else {
        output.Put(digits, 2);
      }
    } else {
      Spec wide;
      wide.zero = true;
      wide.width = 2;
      PutInteger(output, wide, false, false, value, 16, upper);
    }
    return p + 3;
  }
  // "%.7f" and its kin, "%u", "%d" and "%s" without flags or width: the
  // other conversions of the lines, without the general parse.
  if (p[0] == '.' && p[1] >= '0' && p[1] <= '9' && p[2] == 'f') {
    const int precision = p[1] - '0';
    const double value = va_arg(args, double);
    if (!PutPlainFixed(output, p[1], value)) {
      Spec plain;
      plain.precision = precision;
      if (!PutFixed(output, plain, value)) return nullptr;
    }
    return p + 3;
  }
  if (p[0] == 'u' || p[0] == 'd') {
    char digits[24];
    char* const end = digits + sizeof(digits);
    char* first;
    if (p[0] == 'u') {
      first = DecimalDigitsEndingAt(va_arg(args, unsigned), end);
    } else {
      const int value = va_arg(args, int);
      const unsigned magnitude = value < 0 ? 0U - static_cast<unsigned>(value)
                                           : static_cast<unsigned>(value);
      first = DecimalDigitsEndingAt(magnitude, end);
      if (value < 0) *--first = '-';
    }
    output.Put(first, static_cast<size_t>(end - first));
    return p + 1;
  }
  if (p[0] == 's') {
    const char* text = va_arg(args, const char*);
    if (text == nullptr) return nullptr;
    output.Put(text, std::strlen(text));
    return p + 1;
  }
  Spec spec;
  bool ok = true;
  p = ParseSpec(p, spec, ok);
  if (!ok) return nullptr;
  switch (*p) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
      if (spec.precision > kMaxIntegerPrecision) return nullptr;
      break;
    default:
      break;
  }
  switch (*p) {
    case 'd':
    case 'i': {
      long long value = SignedArgument(spec, args);
      unsigned long long magnitude =
          value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                    : static_cast<unsigned long long>(value);
      PutInteger(output, spec, true, value < 0, magnitude, 10, false);
      break;
    }
    case 'u':
      PutInteger(output, spec, false, false, UnsignedArgument(spec, args), 10,
                 false);
      break;
    case 'x':
    case 'X':
      PutInteger(output, spec, false, false, UnsignedArgument(spec, args), 16,
                 *p == 'X');
      break;
    case 'c': {
      if (spec.length != 0 || spec.zero) return nullptr;
      char c = static_cast<char>(va_arg(args, int));
      PutPadded(output, spec, "", 0, &c, 1, false);
      break;
    }
    case 's': {
      if (spec.length != 0 || spec.zero) return nullptr;
      const char* text = va_arg(args, const char*);
      if (text == nullptr) return nullptr;
      size_t length = spec.precision < 0
                          ? std::strlen(text)
                          : strnlen(text, static_cast<size_t>(spec.precision));
      PutPadded(output, spec, "", 0, text, length, false);
      break;
    }
    case 'f':
    case 'F':
      if (spec.length != 0 && spec.length != 1) return nullptr;
      if (*p == 'F') return nullptr;
      if (!PutFixed(output, spec, va_arg(args, double))) return nullptr;
      break;
    case '%':
      if (p[-1] != '%') return nullptr;  // "%5%" and the like
      output.Put("%", 1);
      break;
    default:
      return nullptr;
  }
  return p + 1;
}
// NOLINTEND(clang-analyzer-valist.Uninitialized)

}  // namespace

size_t FormatLogText(char* out, size_t capacity, const char* format,
                     va_list args) {
  va_list fast;
  va_copy(fast, args);
  Output output(out, capacity);
  const char* const format_end = format + std::strlen(format);
  const char* p = format;
  bool fast_path = true;
  for (;;) {
    p = CopyLiteral(output, p, format_end);
    if (p == format_end) break;
    p = Convert(p + 1, output, fast);
    if (p == nullptr) {
      fast_path = false;
      break;
    }
  }
  va_end(fast);
  if (fast_path) return output.Finish();
  int length = std::vsnprintf(out, capacity, format, args);
  if (length < 0) {
    out[0] = '\0';
    return 0;
  }
  return static_cast<size_t>(length) < capacity ? length : capacity - 1;
}

}  // namespace ostrel
