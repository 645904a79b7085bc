// Download pre-processing: downloaded tile -> stored form.

#include <openssl/err.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <telvar/openssl_error.h>
#include <telvar/tile_file_imp.h>

#include "gtest/gtest.h"
#include "tests/support/bytes.h"
#include "tests/support/emulation.h"
#include "tests/support/log_capture.h"
#include "tests/support/sanitizer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_key.h"
#include "tools/writer/download_writer.h"

namespace {

using telvar::TileFileImp;
using telvar::writer::AesKey;
using telvar::writer::DownloadVariant;
using telvar::writer::DownloadWriter;
using telvar::writer::Iv;
using telvar_test::Bytes;
using telvar_test::Concat;
using telvar_test::Hex;
using telvar_test::LogCapture;
using telvar_test::Slice;

const AesKey& kKey = telvar_test::kTestKey;
const AesKey kWrongKey = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                          0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3d};
const Iv kIv = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};

constexpr size_t kIvSize = 16;
constexpr size_t kDigestSize = 20;

// The four copyright digits followed by `text`.
Bytes CopyrightPrefix(const std::string& text) {
  char digits[5];
  std::snprintf(digits, sizeof(digits), "%04zu", text.size());
  const std::string prefix = digits + text;
  return Bytes(prefix.begin(), prefix.end());
}

// `size` bytes of a pattern that neither repeats every block nor compresses
// to nothing.
Bytes Pattern(size_t size, unsigned seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<unsigned char>((i * 131 + seed * 17 + i / 7) & 0xff);
  }
  return bytes;
}

Bytes ZlibStream(const Bytes& body) {
  Bytes stream;
  EXPECT_TRUE(telvar::writer::ZlibCompress(body, &stream));
  return stream;
}

// prefix, kIv, ciphertext of `plaintext` under `key`.
Bytes Download(const Bytes& prefix, const Bytes& plaintext,
               const AesKey& key = kKey) {
  DownloadWriter writer(key);
  writer.setIv(kIv);
  Bytes download;
  EXPECT_TRUE(writer.encrypt(prefix, plaintext, &download));
  return download;
}

std::vector<std::string> TileFileTexts(const LogCapture& log) {
  std::vector<std::string> texts;
  for (const auto& line : log.withTag("TileFile")) {
    EXPECT_EQ(ostrel::kLogError, line.level) << line.text;
    texts.push_back(line.text);
  }
  return texts;
}

// Expected log texts; one ending in '*' matches any text that starts with
// what precedes the '*'.
void ExpectTexts(const std::vector<std::string>& expected,
                 const std::vector<std::string>& actual) {
  ASSERT_EQ(expected.size(), actual.size()) << ::testing::PrintToString(actual);
  for (size_t i = 0; i < expected.size(); ++i) {
    const std::string& want = expected[i];
    if (!want.empty() && want.back() == '*') {
      EXPECT_EQ(0u, actual[i].rfind(want.substr(0, want.size() - 1), 0))
          << "line " << i << ": " << actual[i];
    } else {
      EXPECT_EQ(want, actual[i]) << "line " << i;
    }
  }
}

// One preProcess call; the defaults form a valid call on whatever `data`
// holds.
struct Call {
  bool isEncrypted = true;
  const unsigned char* key = kKey.data();
  bool isCompressed = false;
  bool hasExpectedSize = false;
  unsigned expectedSize = 0;
  const Bytes* data = nullptr;  // a null data pointer when not set
  long dataSizeOverride = -1;   // else data->size()
  bool giveOutBuffer = true;
  bool giveOutSize = true;
};

struct Outcome {
  int result;
  void* outBuffer;
  unsigned outSize;
};

Outcome PreProcessCall(TileFileImp& tile, const Call& call) {
  Outcome outcome{-1, reinterpret_cast<void*>(&outcome), 12345};
  const void* data = call.data != nullptr ? call.data->data() : nullptr;
  unsigned size = 0;
  if (call.dataSizeOverride >= 0) {
    size = static_cast<unsigned>(call.dataSizeOverride);
  } else if (call.data != nullptr) {
    size = static_cast<unsigned>(call.data->size());
  }
  outcome.result =
      tile.preProcess(call.isEncrypted, call.key, call.isCompressed,
                      call.hasExpectedSize, call.expectedSize, data, size,
                      call.giveOutBuffer ? &outcome.outBuffer : nullptr,
                      call.giveOutSize ? &outcome.outSize : nullptr);
  return outcome;
}

Bytes ResultBytes(const Outcome& outcome) {
  const unsigned char* bytes =
      static_cast<const unsigned char*>(outcome.outBuffer);
  return Bytes(bytes, bytes + outcome.outSize);
}

// ---- layout of the result ----

TEST(PreProcess, UncompressedResultIsPrefixIvAndPlaintext) {
  for (const std::string& copyright : {std::string(), std::string(120, 'c')}) {
    SCOPED_TRACE(copyright.size());
    const Bytes prefix = CopyrightPrefix(copyright);
    const Bytes plaintext = Pattern(kDigestSize + 5000, 1);
    const Bytes download = Download(prefix, plaintext);
    TileFileImp tile;
    Call call;
    call.data = &download;
    call.hasExpectedSize = true;
    call.expectedSize = static_cast<unsigned>(download.size() + 64);
    LogCapture log;
    const Outcome outcome = PreProcessCall(tile, call);
    ASSERT_EQ(0, outcome.result);
    EXPECT_EQ(outcome.outBuffer, tile.preProcessBuffer);
    EXPECT_EQ(Concat(Slice(download, 0, prefix.size() + kIvSize), plaintext),
              ResultBytes(outcome));
    // The buffer is zero past the result. It is as long as the input, which
    // a decrypted result cannot exceed, whatever the expected size claims.
    const unsigned char* buffer = tile.preProcessBuffer;
    for (size_t i = outcome.outSize; i < download.size(); ++i) {
      ASSERT_EQ(0, buffer[i]) << i;
    }
    EXPECT_TRUE(log.lines().empty());
  }
}

TEST(PreProcess, CompressedResultKeepsDigestAndInflatesBody) {
  const Bytes prefix = CopyrightPrefix("(c) tiles");
  const Bytes digest = Pattern(kDigestSize, 7);
  const Bytes body = Pattern(30000, 3);
  const Bytes download = Download(prefix, Concat(digest, ZlibStream(body)));
  ASSERT_LT(download.size(), body.size());  // the buffer is expectedSize
  TileFileImp tile;
  Call call;
  call.data = &download;
  call.isCompressed = true;
  call.hasExpectedSize = true;
  call.expectedSize = static_cast<unsigned>(prefix.size() + 36 + body.size());
  const Outcome outcome = PreProcessCall(tile, call);
  ASSERT_EQ(0, outcome.result);
  EXPECT_EQ(prefix.size() + 36 + body.size(), outcome.outSize);
  const Bytes expected =
      Concat(Concat(Slice(download, 0, prefix.size() + kIvSize), digest), body);
  EXPECT_EQ(expected, ResultBytes(outcome));
}

TEST(PreProcess, WriterDownloadsBecomeTheStoredBytesInBothVariants) {
  // Any bytes after the digest serve as a body here; that they form a tile
  // is checked where the result is loaded.
  const Bytes stored = Concat(Concat(CopyrightPrefix("c"), Pattern(16, 9)),
                              Pattern(kDigestSize + 777, 5));
  for (DownloadVariant variant :
       {DownloadVariant::kCompressed, DownloadVariant::kUncompressed}) {
    const bool compressed = variant == DownloadVariant::kCompressed;
    SCOPED_TRACE(compressed);
    DownloadWriter writer(kKey);  // random IV
    Bytes download;
    ASSERT_TRUE(writer.write(stored, variant, &download));
    TileFileImp tile;
    Call call;
    call.data = &download;
    call.isCompressed = compressed;
    call.hasExpectedSize = true;
    call.expectedSize = static_cast<unsigned>(stored.size());
    const Outcome outcome = PreProcessCall(tile, call);
    ASSERT_EQ(0, outcome.result);
    Bytes expected = stored;
    std::copy(writer.iv().begin(), writer.iv().end(), expected.begin() + 5);
    EXPECT_EQ(expected, ResultBytes(outcome));
  }
}

// ---- decryption checked against the openssl command line ----

bool HaveOpensslCommand() {
  return std::system("openssl version >/dev/null 2>&1") == 0;
}

// Ciphertext of `plaintext` made by `openssl enc -aes-128-cbc`.
Bytes OpensslEncrypt(const telvar_test::TempDir& dir, const Bytes& plaintext) {
  const std::string in = dir.file("plain.bin");
  const std::string out = dir.file("cipher.bin");
  EXPECT_TRUE(telvar_test::WriteFileBytes(in, plaintext));
  const std::string command =
      "openssl enc -aes-128-cbc -K " + Hex(kKey.data(), kKey.size()) + " -iv " +
      Hex(kIv.data(), kIv.size()) + " -in '" + in + "' -out '" + out + "'";
  EXPECT_EQ(0, std::system(command.c_str())) << command;
  return telvar_test::ReadFileBytes(out);
}

TEST(PreProcess, DecryptsWhatTheOpensslCommandEncrypted) {
  if (!HaveOpensslCommand()) GTEST_SKIP() << "no openssl command installed";
  telvar_test::TempDir dir;
  const Bytes prefix = CopyrightPrefix("Copyright");
  // Plaintext lengths around the cipher block and the decryption pieces.
  for (size_t length :
       {0u, 15u, 16u, 4079u, 4080u, 4095u, 4096u, 8192u + 5u, 40000u}) {
    SCOPED_TRACE(length);
    const Bytes plaintext = Pattern(length, static_cast<unsigned>(length));
    const Bytes ciphertext = OpensslEncrypt(dir, plaintext);
    ASSERT_EQ((length / 16 + 1) * 16, ciphertext.size());
    const Bytes download =
        Concat(Concat(prefix, Bytes(kIv.begin(), kIv.end())), ciphertext);
    TileFileImp tile;
    Call call;
    call.data = &download;
    const Outcome outcome = PreProcessCall(tile, call);
    ASSERT_EQ(0, outcome.result);
    EXPECT_EQ(Concat(Slice(download, 0, prefix.size() + kIvSize), plaintext),
              ResultBytes(outcome));
  }
}

TEST(PreProcess, InflatesAnOpensslCommandDownload) {
  if (!HaveOpensslCommand()) GTEST_SKIP() << "no openssl command installed";
  telvar_test::TempDir dir;
  const Bytes prefix = CopyrightPrefix("");
  const Bytes digest = Pattern(kDigestSize, 11);
  const Bytes body = Pattern(12345, 2);
  const Bytes download =
      Concat(Concat(prefix, Bytes(kIv.begin(), kIv.end())),
             OpensslEncrypt(dir, Concat(digest, ZlibStream(body))));
  TileFileImp tile;
  Call call;
  call.data = &download;
  call.isCompressed = true;
  call.hasExpectedSize = true;
  call.expectedSize = static_cast<unsigned>(body.size() + 40);
  const Outcome outcome = PreProcessCall(tile, call);
  ASSERT_EQ(0, outcome.result);
  EXPECT_EQ(
      Concat(Concat(Concat(prefix, Bytes(kIv.begin(), kIv.end())), digest),
             body),
      ResultBytes(outcome));
}

// ---- failures ----

// Downloads shared by the failure table. The base call (a compressed
// download of a 300-byte body with expectedSize 1000) succeeds.
struct Fixtures {
  Bytes good;              // "0005Hello", IV, digest + zlib stream of body
  Bytes nonDigit;          // "00a5..." in front of good's bytes
  Bytes longPrefix;        // digits announce 9999 text bytes, 60 bytes follow
  Bytes cipher31;          // prefix + 31 bytes
  Bytes cipher33;          // prefix + 33 bytes (IV, two blocks and one byte)
  Bytes plain20;           // plaintext of 20 bytes
  Bytes plain21;           // plaintext of 21 bytes
  Bytes highlyCompressed;  // digest + zlib of 100 zero bytes
  Bytes corruptStream;     // digest + bytes that are no zlib stream
  Bytes plain15;           // prefix + IV + one block (15 plaintext bytes)

  Fixtures() {
    const Bytes prefix = CopyrightPrefix("Hello");
    const Bytes digest = Pattern(kDigestSize, 4);
    good = Download(prefix, Concat(digest, ZlibStream(Pattern(300, 8))));
    nonDigit = good;
    nonDigit[2] = 'a';
    longPrefix = Concat(Bytes{'9', '9', '9', '9'}, Pattern(60, 1));
    cipher31 = Slice(good, 0, prefix.size() + 31);
    cipher33 = Slice(good, 0, prefix.size() + 33);
    plain20 = Download(prefix, digest);
    plain21 = Download(prefix, Concat(digest, Bytes{0x78}));
    highlyCompressed =
        Download(prefix, Concat(digest, ZlibStream(Bytes(100, 0))));
    Bytes corrupt = ZlibStream(Pattern(300, 8));
    corrupt[5] ^= 0xff;
    corrupt[6] ^= 0xff;
    corruptStream = Download(prefix, Concat(digest, corrupt));
    plain15 = Download(prefix, Pattern(15, 6));
  }
};

const Fixtures& SharedFixtures() {
  static const Fixtures* fixtures = new Fixtures();
  return *fixtures;
}

struct FailureCase {
  const char* name;
  void (*adjust)(const Fixtures& f, Call& call);
  int code;
  std::vector<std::string> logs;
};

const FailureCase kFailureCases[] = {
    // Argument checks, in their order: each case also breaks every later
    // check.
    {"null_out_buffer",
     [](const Fixtures&, Call& c) {
       c.giveOutBuffer = false;
       c.giveOutSize = false;
       c.key = nullptr;
       c.expectedSize = 0;
       c.data = nullptr;
     },
     2,
     {"preProcess result 2"}},
    {"null_out_size",
     [](const Fixtures&, Call& c) {
       c.giveOutSize = false;
       c.key = nullptr;
       c.expectedSize = 0;
       c.data = nullptr;
     },
     3,
     {"preProcess result 3"}},
    {"null_key",
     [](const Fixtures&, Call& c) {
       c.key = nullptr;
       c.expectedSize = 0;
       c.data = nullptr;
     },
     4,
     {"preProcess result 4"}},
    {"expected_size_zero",
     [](const Fixtures&, Call& c) {
       c.expectedSize = 0;
       c.data = nullptr;
     },
     5,
     {"preProcess result 5"}},
    {"null_data",
     [](const Fixtures&, Call& c) {
       c.data = nullptr;
       c.dataSizeOverride = 0;
     },
     6,
     {"preProcess result 6"}},
    {"data_size_zero",
     [](const Fixtures&, Call& c) { c.dataSizeOverride = 0; },
     7,
     {"preProcess result 7"}},
    {"three_bytes",
     [](const Fixtures& f, Call& c) {
       c.data = &f.nonDigit;
       c.dataSizeOverride = 3;
     },
     9,
     {"getCopyrightTextLength failed 3", "preProcess result 9"}},
    {"non_digit",
     [](const Fixtures& f, Call& c) {
       c.data = &f.nonDigit;
       c.isEncrypted = false;
     },
     9,
     {"getCopyrightTextLength failed 101", "preProcess result 9"}},
    {"prefix_longer_than_input",
     [](const Fixtures& f, Call& c) {
       c.data = &f.longPrefix;
       c.expectedSize = 1 << 20;
       c.isEncrypted = false;
     },
     10,
     {"preProcess result 10"}},
    {"not_encrypted",
     [](const Fixtures&, Call& c) {
       c.isEncrypted = false;
       c.key = nullptr;
     },
     22,
     {"preProcess result 22"}},
    // Decryption.
    {"31_bytes_after_prefix",
     [](const Fixtures& f, Call& c) { c.data = &f.cipher31; },
     21,
     {"decrypt_evp failed 4", "preProcess result 21"}},
    {"ragged_ciphertext",
     [](const Fixtures& f, Call& c) { c.data = &f.cipher33; },
     21,
     {"EVP_DecryptFinal failed 0", "OpenSSL error: error:*",
      "decrypt_evp failed 10", "preProcess result 21"}},
    {"wrong_key",
     [](const Fixtures&, Call& c) { c.key = kWrongKey.data(); },
     21,
     {"EVP_DecryptFinal failed 0", "OpenSSL error: error:*",
      "decrypt_evp failed 10", "preProcess result 21"}},
    // Inflation.
    // Also too short to inflate: 23 is tested before 24.
    {"compressed_without_expected_size",
     [](const Fixtures& f, Call& c) {
       c.data = &f.plain20;
       c.hasExpectedSize = false;
     },
     23,
     {"preProcess result 23"}},
    {"plaintext_of_20_bytes",
     [](const Fixtures& f, Call& c) { c.data = &f.plain20; },
     24,
     {"preProcess result 24"}},
    // 21 bytes reach the inflater, which finds the one stream byte short.
    {"plaintext_of_21_bytes",
     [](const Fixtures& f, Call& c) { c.data = &f.plain21; },
     28,
     {"decompress data integrity error", "preProcess result 28"}},
    {"expected_size_below_body",
     [](const Fixtures&, Call& c) { c.expectedSize = 299; },
     27,
     {"decompress buffer size error", "preProcess result 27"}},
    // 100 bytes fit expectedSize 100, but prefix, IV and digest come on top.
    {"body_fits_expected_size_not_buffer",
     [](const Fixtures& f, Call& c) {
       c.data = &f.highlyCompressed;
       c.expectedSize = 100;
     },
     30,
     {"preProcess result 30"}},
    {"corrupt_stream",
     [](const Fixtures& f, Call& c) { c.data = &f.corruptStream; },
     28,
     {"decompress data integrity error", "preProcess result 28"}},
};

void PrintTo(const FailureCase& failure, std::ostream* os) {
  *os << failure.name;
}

class PreProcessFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(PreProcessFailure, ReturnsItsCodeLogsAndHoldsNoBuffer) {
  const FailureCase& failure = GetParam();
  const Fixtures& fixtures = SharedFixtures();
  TileFileImp tile;
  Call call;
  call.data = &fixtures.good;
  call.isCompressed = true;
  call.hasExpectedSize = true;
  call.expectedSize = 1000;
  // The base call succeeds and leaves a buffer that the failure releases.
  ASSERT_EQ(0, PreProcessCall(tile, call).result);
  ASSERT_NE(nullptr, tile.preProcessBuffer);

  failure.adjust(fixtures, call);
  LogCapture log;
  const Outcome outcome = PreProcessCall(tile, call);
  EXPECT_EQ(failure.code, outcome.result);
  if (call.giveOutBuffer) {
    EXPECT_EQ(nullptr, outcome.outBuffer);
  }
  if (call.giveOutSize) {
    EXPECT_EQ(0u, outcome.outSize);
  }
  EXPECT_EQ(nullptr, tile.preProcessBuffer);
  ExpectTexts(failure.logs, TileFileTexts(log));
  EXPECT_EQ(0u, ERR_peek_error()) << "error queue left filled";
}

INSTANTIATE_TEST_SUITE_P(Table, PreProcessFailure,
                         ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(PreProcess, OneBlockAfterTheIvDecryptsToAtMost15Bytes) {
  const Fixtures& fixtures = SharedFixtures();
  ASSERT_EQ(9u + 32u, fixtures.plain15.size());
  TileFileImp tile;
  Call call;
  call.data = &fixtures.plain15;
  const Outcome outcome = PreProcessCall(tile, call);
  ASSERT_EQ(0, outcome.result);
  EXPECT_EQ(Concat(Slice(fixtures.plain15, 0, 9 + 16), Pattern(15, 6)),
            ResultBytes(outcome));
}

TEST(PreProcess, WrongKeyLogsTheQueuedOpensslError) {
  TileFileImp tile;
  Call call;
  call.data = &SharedFixtures().good;
  call.key = kWrongKey.data();
  LogCapture log;
  ASSERT_EQ(21, PreProcessCall(tile, call).result);
  const std::vector<std::string> texts = TileFileTexts(log);
  ASSERT_EQ(4u, texts.size());
  EXPECT_NE(std::string::npos, texts[1].find("bad decrypt")) << texts[1];
}

// Releases the buffer like TileFileImp but refuses with 1: the buffer
// release of preProcess goes through the virtual interface.
class RefusingRelease : public TileFileImp {
 public:
  int freePreProcessBuffer() override {
    ++releases;
    TileFileImp::freePreProcessBuffer();
    return 1;
  }
  int releases = 0;
};

TEST(PreProcess, ReleasesThroughTheVirtualInterface) {
  RefusingRelease tile;
  Call call;
  call.data = &SharedFixtures().good;
  call.isCompressed = true;
  call.hasExpectedSize = true;
  call.expectedSize = 1000;
  LogCapture log;
  EXPECT_EQ(
      8, PreProcessCall(tile, call).result);  // step 7, then the failure exit
  EXPECT_EQ(2, tile.releases);
  call.giveOutBuffer = false;
  EXPECT_EQ(2, PreProcessCall(tile, call).result);  // the failure exit only
  EXPECT_EQ(3, tile.releases);
  ExpectTexts({"preProcess result 8", "preProcess result 2"},
              TileFileTexts(log));
}

// ---- allocation failures ----

// Caps the address space of this (forked) process at its current size plus
// `headroom` bytes, so that larger allocations fail.
void LimitAddressSpace(size_t headroom) {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) _exit(99);
  std::fclose(statm);
  const rlim_t limit = pages * sysconf(_SC_PAGESIZE) + headroom;
  const struct rlimit cap = {limit, limit};
  if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(98);
}

TEST(PreProcessDeathTest, AllocationFailuresBecomeResultCodes) {
  if (telvar_test::kUnderSanitizer) {
    GTEST_SKIP() << "the sanitizer allocator does not return null";
  }
  if (telvar_test::kUnderEmulator) {
    GTEST_SKIP() << telvar_test::kNoAddressSpaceLimitUnderEmulator;
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr size_t kBig = 16u << 20;
  const Bytes prefix = CopyrightPrefix("");
  // A download of kBig bytes; its plaintext need not inflate, because the
  // inflation scratch is allocated before the inflater runs.
  const Bytes download = Download(prefix, Bytes(kBig, 0));
  const auto run = [&](unsigned expected_size, size_t headroom) {
    TileFileImp tile;
    Call call;
    call.data = &download;
    call.isCompressed = true;
    call.hasExpectedSize = true;
    call.expectedSize = expected_size;
    LimitAddressSpace(headroom);
    _exit(PreProcessCall(tile, call).result);
  };
  // The result buffer of 4 * kBig bytes does not fit.
  EXPECT_EXIT(run(4 * kBig, kBig / 2), ::testing::ExitedWithCode(20), "");
  // The buffer of the input's size fits, the scratch of kBig bytes not.
  EXPECT_EXIT(run(kBig, kBig + kBig / 2), ::testing::ExitedWithCode(25), "");
}

// Memory follows what the download can yield, not what expectedSize
// claims: with the address space capped far below the claim, a short
// download still gets the result code its bytes lead to.
TEST(PreProcessDeathTest, ExpectedSizeAloneAllocatesNothingLarge) {
  if (telvar_test::kUnderSanitizer) {
    GTEST_SKIP() << "the sanitizer runtime needs more address space";
  }
  if (telvar_test::kUnderEmulator) {
    GTEST_SKIP() << telvar_test::kNoAddressSpaceLimitUnderEmulator;
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr unsigned kClaim = 0xFFFFFF00u;
  // Each download is made in the child that uses it, before the cap.
  const auto junk = [] {
    return Download(CopyrightPrefix(""), Pattern(64, 9));
  };
  const auto good = [] {
    return Download(CopyrightPrefix(""), Concat(Pattern(kDigestSize, 5),
                                                ZlibStream(Pattern(3000, 4))));
  };
  // 32 MiB of zeros shrink to about 32 KiB of stream: this one does grow.
  const auto bomb = [] {
    return Download(
        CopyrightPrefix(""),
        Concat(Pattern(kDigestSize, 5), ZlibStream(Bytes(32u << 20, 0))));
  };
  const auto run = [](const std::function<Bytes()>& make, bool compressed) {
    const Bytes download = make();
    TileFileImp tile;
    Call call;
    call.data = &download;
    call.isCompressed = compressed;
    call.hasExpectedSize = true;
    call.expectedSize = kClaim;
    LogCapture log;
    LimitAddressSpace(16u << 20);
    const Outcome outcome = PreProcessCall(tile, call);
    _exit(outcome.result);
  };
  EXPECT_EXIT(run(junk, true), ::testing::ExitedWithCode(28), "");
  EXPECT_EXIT(run(junk, false), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(run(good, true), ::testing::ExitedWithCode(0), "");
  // The body outgrows the cap as it arrives.
  EXPECT_EXIT(run(bomb, true), ::testing::ExitedWithCode(25), "");
}

// The result code uncompress gives for a destination of `expected` bytes,
// mapped as the pre-processing maps it, and then the fit in the result
// buffer; with the inflated body on success.
int ReferenceResult(const Bytes& stream, unsigned expected, size_t prefix_end,
                    size_t data_size, Bytes* body) {
  Bytes destination(expected);
  uLongf length = expected;
  switch (uncompress(destination.data(), &length, stream.data(),
                     static_cast<uLong>(stream.size()))) {
    case Z_OK:
      break;
    case Z_MEM_ERROR:
      return 26;
    case Z_BUF_ERROR:
      return 27;
    case Z_DATA_ERROR:
      return 28;
    default:
      return 29;
  }
  if (prefix_end + kIvSize + kDigestSize + length >
      std::max<size_t>(expected, data_size)) {
    return 30;
  }
  body->assign(destination.begin(), destination.begin() + length);
  return 0;
}

// A stream that needs a preset dictionary.
Bytes StreamWithDictionary(const Bytes& body) {
  z_stream z = {};
  EXPECT_EQ(Z_OK, deflateInit(&z, Z_DEFAULT_COMPRESSION));
  const Bytes dictionary = Pattern(64, 8);
  deflateSetDictionary(&z, dictionary.data(),
                       static_cast<uInt>(dictionary.size()));
  Bytes stream(deflateBound(&z, static_cast<uLong>(body.size())));
  z.next_in = const_cast<Bytef*>(body.data());
  z.avail_in = static_cast<uInt>(body.size());
  z.next_out = stream.data();
  z.avail_out = static_cast<uInt>(stream.size());
  EXPECT_EQ(Z_STREAM_END, deflate(&z, Z_FINISH));
  stream.resize(z.total_out);
  deflateEnd(&z);
  return stream;
}

// The body grows as it arrives, yet every outcome is the one-shot
// inflation's: streams whole, cut, padded, damaged or needing a dictionary,
// against expected sizes around the body's length, the room the prefix,
// IV block and digest take, and the steps in which the body grows.
TEST(PreProcess, GrowingInflationGivesTheOneShotResults) {
  const Bytes prefix = CopyrightPrefix("(c)");
  const Bytes digest = Pattern(kDigestSize, 6);
  for (const Bytes& body :
       {Pattern(3000, 2), Bytes(200000, 0), Pattern(20000, 3)}) {
    const Bytes whole = ZlibStream(body);
    Bytes damaged = whole;
    damaged[damaged.size() / 2] ^= 0x5a;
    std::vector<Bytes> streams = {whole,
                                  Slice(whole, 0, 1),
                                  Slice(whole, 0, 2),
                                  Slice(whole, 0, whole.size() / 2),
                                  Slice(whole, 0, whole.size() - 4),
                                  Slice(whole, 0, whole.size() - 1),
                                  Concat(whole, Pattern(40, 1)),
                                  damaged,
                                  StreamWithDictionary(body)};
    Bytes stored_block;
    uLongf stored_length = compressBound(static_cast<uLong>(body.size()));
    stored_block.resize(stored_length);
    ASSERT_EQ(Z_OK, compress2(stored_block.data(), &stored_length, body.data(),
                              static_cast<uLong>(body.size()), 0));
    stored_block.resize(stored_length);
    streams.push_back(stored_block);

    for (const Bytes& stream : streams) {
      const Bytes download = Download(prefix, Concat(digest, stream));
      const size_t front = prefix.size() + kIvSize + kDigestSize;
      const size_t length = body.size();
      const size_t first_room = std::max<size_t>(4096, 4 * stream.size());
      std::vector<size_t> sizes = {1,          length / 2,     first_room - 1,
                                   first_room, first_room + 1, 2 * first_room};
      for (size_t near : {length, length + front, download.size()}) {
        for (size_t delta : {0, 1, 2}) {
          sizes.push_back(near + delta);
          if (near > delta) sizes.push_back(near - delta);
        }
      }
      for (size_t expected : sizes) {
        SCOPED_TRACE(::testing::Message()
                     << "body " << body.size() << " stream " << stream.size()
                     << " expected " << expected);
        Bytes reference_body;
        const int reference =
            ReferenceResult(stream, static_cast<unsigned>(expected),
                            prefix.size(), download.size(), &reference_body);
        TileFileImp tile;
        Call call;
        call.data = &download;
        call.isCompressed = true;
        call.hasExpectedSize = true;
        call.expectedSize = static_cast<unsigned>(expected);
        LogCapture log;
        const Outcome outcome = PreProcessCall(tile, call);
        ASSERT_EQ(reference, outcome.result);
        if (reference == 0) {
          const Bytes result = ResultBytes(outcome);
          ASSERT_EQ(Slice(download, 0, prefix.size() + kIvSize),
                    Slice(result, 0, prefix.size() + kIvSize));
          ASSERT_EQ(digest, Slice(result, prefix.size() + kIvSize, front));
          ASSERT_EQ(reference_body, Slice(result, front, result.size()));
        }
      }
    }
  }
}

// ---- malformed downloads: any input gets a result code ----

// On failure nothing is handed out and nothing held; on success the result
// lies inside the buffer and starts with the input's copyright prefix.
void ExpectConsistent(TileFileImp& tile, const Call& call,
                      const Outcome& outcome) {
  if (outcome.result != 0) {
    ASSERT_EQ(nullptr, outcome.outBuffer);
    ASSERT_EQ(0u, outcome.outSize);
    ASSERT_EQ(nullptr, tile.preProcessBuffer);
    return;
  }
  ASSERT_EQ(tile.preProcessBuffer, outcome.outBuffer);
  const size_t buffer_size = std::max<size_t>(
      call.data->size(), call.hasExpectedSize ? call.expectedSize : 0);
  ASSERT_LE(outcome.outSize, buffer_size);
  const Bytes result = ResultBytes(outcome);
  const size_t prefix_end =
      4 + std::stoul(std::string(call.data->begin(), call.data->begin() + 4));
  ASSERT_EQ(Slice(*call.data, 0, prefix_end), Slice(result, 0, prefix_end));
}

TEST(PreProcess, EveryTruncationOfADownloadFailsCleanly) {
  const Bytes stored = Concat(Concat(CopyrightPrefix("ab"), Pattern(16, 1)),
                              Pattern(kDigestSize + 90, 2));
  DownloadWriter writer(kKey);
  writer.setIv(kIv);
  for (DownloadVariant variant :
       {DownloadVariant::kCompressed, DownloadVariant::kUncompressed}) {
    const bool compressed = variant == DownloadVariant::kCompressed;
    SCOPED_TRACE(compressed);
    Bytes download;
    ASSERT_TRUE(writer.write(stored, variant, &download));
    TileFileImp tile;
    Call call;
    call.isCompressed = compressed;
    call.hasExpectedSize = true;
    call.expectedSize = static_cast<unsigned>(stored.size());
    LogCapture log;
    for (size_t length = 1; length < download.size(); ++length) {
      SCOPED_TRACE(length);
      const Bytes truncated = Slice(download, 0, length);
      call.data = &truncated;
      const Outcome outcome = PreProcessCall(tile, call);
      ASSERT_NO_FATAL_FAILURE(ExpectConsistent(tile, call, outcome));
      if (outcome.result == 0) {
        // Only a cut at a block boundary whose last block happens to end in
        // valid padding decrypts; the inflater still sees a cut stream.
        ASSERT_FALSE(compressed);
        const Bytes result = ResultBytes(outcome);
        ASSERT_EQ(Slice(stored, 22, result.size()),
                  Slice(result, 22, result.size()));
      }
    }
  }
}

TEST(PreProcess, RandomDownloadsGetAResultCode) {
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> byte(0, 255);
  LogCapture log;  // keeps the failure lines off the terminal
  for (int round = 0; round < 3000; ++round) {
    Bytes data(random() % 200 + 1);
    for (auto& b : data) b = static_cast<unsigned char>(byte(random));
    // Mostly a valid prefix, so that the cipher and inflater see the rest.
    if (round % 4 != 0 && data.size() >= 4) {
      const unsigned length = static_cast<unsigned>(random() % 40);
      char digits[5];
      std::snprintf(digits, sizeof(digits), "%04u", length);
      std::copy(digits, digits + 4, data.begin());
    }
    TileFileImp tile;
    Call call;
    call.data = &data;
    call.isCompressed = (round & 1) != 0;
    call.hasExpectedSize = (round & 2) != 0;
    call.expectedSize = 1 + static_cast<unsigned>(random() % 600);
    const Outcome outcome = PreProcessCall(tile, call);
    ASSERT_NO_FATAL_FAILURE(ExpectConsistent(tile, call, outcome)) << round;
  }
}

// ---- decrypt_evp ----

struct DecryptArgumentCase {
  const char* name;
  bool key, in, out, outLen;
  unsigned inLen, capacity;
  int code;
};

TEST(DecryptEvp, ArgumentChecksInOrderLeaveOutLenUnchanged) {
  const Bytes input = Slice(SharedFixtures().good, 9, 9 + 48);
  const DecryptArgumentCase cases[] = {
      {"null key", false, false, false, false, 10, 0, 2},
      {"null in", true, false, false, false, 10, 0, 3},
      {"below 32", true, true, false, false, 31, 0, 4},
      {"null out", true, true, false, false, 32, 0, 5},
      {"null outLen", true, true, true, false, 32, 0, 6},
      {"capacity below input", true, true, true, true, 48, 47, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TileFileImp tile;
    Bytes out(64, 0xee);
    unsigned out_len = c.capacity;
    LogCapture log;
    EXPECT_EQ(c.code, tile.decrypt_evp(c.key ? kKey.data() : nullptr,
                                       c.in ? input.data() : nullptr, c.inLen,
                                       c.out ? out.data() : nullptr,
                                       c.outLen ? &out_len : nullptr));
    EXPECT_EQ(c.capacity, out_len);
    EXPECT_EQ(Bytes(64, 0xee), out);
    ExpectTexts({"decrypt_evp failed " + std::to_string(c.code)},
                TileFileTexts(log));
  }
}

TEST(DecryptEvp, WritesIvAndPlaintextAndTheirLength) {
  const Bytes plaintext = Pattern(4100, 12);
  const Bytes download = Download(CopyrightPrefix(""), plaintext);
  const Bytes input = Slice(download, 4, download.size());
  TileFileImp tile;
  // Exactly the input's length: the smallest capacity that is accepted.
  Bytes out(input.size() + 1, 0xee);
  unsigned out_len = static_cast<unsigned>(input.size());
  ASSERT_EQ(0, tile.decrypt_evp(kKey.data(), input.data(),
                                static_cast<unsigned>(input.size()), out.data(),
                                &out_len));
  EXPECT_EQ(16 + plaintext.size(), out_len);
  EXPECT_EQ(Concat(Bytes(kIv.begin(), kIv.end()), plaintext),
            Slice(out, 0, out_len));
  EXPECT_EQ(0xee, out[input.size()]);  // nothing past the capacity
}

// ---- dump_openssl_error ----

TEST(DumpOpensslError, EmptyQueueLogsNothing) {
  ERR_clear_error();
  LogCapture log;
  telvar::dump_openssl_error();
  EXPECT_TRUE(log.lines().empty());
}

TEST(DumpOpensslError, LogsEveryQueuedErrorOldestFirstAndEmptiesTheQueue) {
  ERR_clear_error();
  ERR_raise(ERR_LIB_EVP, EVP_R_BAD_DECRYPT);
  ERR_raise(ERR_LIB_EVP, EVP_R_WRONG_FINAL_BLOCK_LENGTH);
  char first[256];
  char second[256];
  ERR_error_string_n(ERR_peek_error(), first, sizeof(first));
  ERR_error_string_n(ERR_peek_last_error(), second, sizeof(second));
  ASSERT_STRNE(first, second);
  LogCapture log;
  telvar::dump_openssl_error();
  ExpectTexts({std::string("OpenSSL error: ") + first,
               std::string("OpenSSL error: ") + second},
              TileFileTexts(log));
  EXPECT_EQ(0u, ERR_peek_error());
}

}  // namespace
