// Any downloaded tile given to the pre-processing yields a result code and,
// on success, a buffer of the length it reports.
//
// The first input byte picks how the rest becomes a download: taken as it
// is, or encrypted under the harness key (so that the fuzzer reaches what
// lies behind the decryption), or split into 20 digest bytes and a body
// that is compressed and then encrypted (so that it reaches the
// inflation's size checks). The next four bytes give the expected size,
// big-endian, up to 4 GiB: memory must follow what the download yields, not
// what it claims.

#include <openssl/evp.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <telvar/host/log.h>
#include <telvar/tile_file_imp.h>

namespace {

void DropLogLine(ostrel::LogLevel, const char*, const char*, void*) {}

constexpr unsigned char kFuzzKey[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55,
                                        0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb,
                                        0xcc, 0xdd, 0xee, 0xff};
constexpr unsigned char kIv[16] = {};
constexpr char kPrefix[] = "0004(c)!";  // four digits, four bytes of text

enum Mode { kRawDownload = 0, kEncrypted = 1, kCompressedAndEncrypted = 2 };

// `plaintext` under kFuzzKey behind the prefix and IV; empty on failure.
std::vector<uint8_t> Encrypt(const std::vector<uint8_t>& plaintext) {
  std::vector<uint8_t> download(kPrefix, kPrefix + 8);
  download.insert(download.end(), kIv, kIv + 16);
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  if (context == nullptr) return {};
  std::vector<uint8_t> cipher(plaintext.size() + 16);
  int n = 0, tail = 0;
  bool ok = EVP_EncryptInit_ex(context, EVP_aes_128_cbc(), nullptr, kFuzzKey,
                               kIv) == 1 &&
            EVP_EncryptUpdate(context, cipher.data(), &n, plaintext.data(),
                              static_cast<int>(plaintext.size())) == 1 &&
            EVP_EncryptFinal_ex(context, cipher.data() + n, &tail) == 1;
  EVP_CIPHER_CTX_free(context);
  if (!ok) return {};
  // Reserved up front: GCC 12 misreads the growth path of the insert as an
  // out-of-bounds copy (-Warray-bounds).
  download.reserve(download.size() + n + tail);
  download.insert(download.end(), cipher.begin(), cipher.begin() + n + tail);
  return download;
}

// 20 digest bytes, then the zlib stream of the rest.
std::vector<uint8_t> CompressBody(const uint8_t* data, size_t size) {
  size_t digest = size < 20 ? size : 20;
  std::vector<uint8_t> plaintext(data, data + digest);
  uLongf length = compressBound(static_cast<uLong>(size - digest));
  std::vector<uint8_t> stream(length);
  if (compress(stream.data(), &length, data + digest,
               static_cast<uLong>(size - digest)) != Z_OK) {
    return {};
  }
  plaintext.insert(plaintext.end(), stream.begin(), stream.begin() + length);
  return plaintext;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ostrel::SetLogSink(&DropLogLine, nullptr);
  if (size < 5) return 0;
  const uint8_t selector = data[0];
  const bool compressed = (selector & 1) != 0;
  const bool has_expected = (selector & 2) != 0;
  const int mode = (selector >> 2) % 3;
  const unsigned expected = unsigned{data[1]} << 24 | unsigned{data[2]} << 16 |
                            unsigned{data[3]} << 8 | data[4];
  data += 5;
  size -= 5;

  std::vector<uint8_t> download;
  if (mode == kRawDownload) {
    download.assign(data, data + size);
  } else if (mode == kEncrypted) {
    download = Encrypt(std::vector<uint8_t>(data, data + size));
  } else {
    download = Encrypt(CompressBody(data, size));
  }

  telvar::TileFileImp tile;
  void* out = nullptr;
  unsigned out_size = 0;
  int result = tile.preProcess(
      true, kFuzzKey, compressed, has_expected, expected, download.data(),
      static_cast<unsigned>(download.size()), &out, &out_size);
  if (result == 0 && out != nullptr && out_size > 0) {
    // Touch the whole reported length: it must lie inside the buffer.
    volatile unsigned char sink = 0;
    const unsigned char* bytes = static_cast<const unsigned char*>(out);
    for (unsigned i = 0; i < out_size; ++i) sink ^= bytes[i];
    (void)sink;
  }
  return 0;
}
