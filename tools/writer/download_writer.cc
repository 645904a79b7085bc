// DownloadWriter: stored tile -> downloaded form.

#include "tools/writer/download_writer.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <memory>

#include "tile/stored_tile_format.h"

namespace telvar {
namespace writer {

namespace {

namespace format = telvar::stored_tile;

// The AES block size, which is also the most that padding can add.
constexpr size_t kCipherBlockSize = 16;

// Copyright prefix length (4 + the value of the four digits), or 0 when the
// first four bytes are missing or not all decimal digits.
size_t CopyrightPrefixLength(const std::vector<unsigned char>& stored) {
  format::CopyrightDigits digits;
  // Zero cannot be mistaken for a real length, since a valid prefix has at least its four digits.
  if (!digits.DecodeFrom(stored.data(), stored.size())) return 0;
  return digits.PrefixEnd();
}

// Lets unique_ptr free the context on each return path of EncryptCbc.
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// AES-128-CBC with PKCS#7 padding, appended to `out`.
bool EncryptCbc(const AesKey& key, const Iv& iv,
                const std::vector<unsigned char>& plaintext,
                std::vector<unsigned char>* out) {
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (ctx == nullptr ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(),
                         iv.data()) != 1) {
    return false;
  }
  const size_t start = out->size();
  // PKCS#7 adds 1 to 16 bytes, so one spare block is always enough: 20 bytes of plaintext become
  // 32.
  out->resize(start + plaintext.size() + kCipherBlockSize);
  int update_count = 0;
  if (EVP_EncryptUpdate(ctx.get(), out->data() + start, &update_count,
                        plaintext.data(),
                        static_cast<int>(plaintext.size())) != 1) {
    return false;
  }
  int final_count = 0;
  // Writes the padded last block directly behind what the update produced. The padding is complete
  // only after this call.
  if (EVP_EncryptFinal_ex(ctx.get(), out->data() + start + update_count,
                          &final_count) != 1) {
    return false;
  }
  // Cuts the spare room off again: for 20 bytes of plaintext, 36 were reserved and 32 are kept.
  out->resize(start + static_cast<size_t>(update_count) +
              static_cast<size_t>(final_count));
  return true;
}

}  // namespace

bool ZlibCompress(const std::vector<unsigned char>& data,
                  std::vector<unsigned char>* stream) {
  // The bound is the worst case, so the output buffer is large enough. compress2 then replaces it
  // with the real length, to which the stream is cut.
  uLongf stream_size = compressBound(data.size());
  stream->assign(stream_size, 0);
  if (compress2(stream->data(), &stream_size, data.data(), data.size(),
                Z_BEST_COMPRESSION) != Z_OK) {
    stream->clear();
    return false;
  }
  stream->resize(stream_size);
  return true;
}

DownloadWriter::DownloadWriter(const AesKey& key) : key_(key) {}

// The fixed IV stays in force for the life of the writer, as no method clears the flag.
void DownloadWriter::setIv(const Iv& iv) {
  iv_ = iv;
  iv_fixed_ = true;
}

// A random IV is drawn into iv_ itself, which is how iv() can report it after a write.
bool DownloadWriter::nextIv() {
  return iv_fixed_ || RAND_bytes(iv_.data(), static_cast<int>(iv_.size())) == 1;
}

bool DownloadWriter::write(const Bytes& stored, DownloadVariant variant,
                           Bytes* download) {
  download->clear();
  const size_t prefix_end = CopyrightPrefixLength(stored);
  const size_t body_start = prefix_end + format::kBodyOffset;
  // Must come before the iterators below, which would otherwise point past the end. A tile that
  // ends exactly at its body start passes, with an empty body.
  if (prefix_end == 0 || stored.size() < body_start) return false;

  // The digest is copied as stored, not computed anew, and stays outside the zlib stream. Starting
  // here also drops the stored IV block.
  const auto digest_begin =
      stored.begin() + (prefix_end + format::kDigestOffset);
  const auto body_begin = stored.begin() + body_start;
  Bytes body(body_begin, stored.end());
  if (variant == DownloadVariant::kCompressed) {
    Bytes stream;
    if (!ZlibCompress(body, &stream)) return false;
    body.swap(stream);
  }
  // Sized once, then filled: growing a 20-byte vector by insert made GCC 12
  // warn of a copy out of bounds where there is none (-fPIC -O3).
  Bytes plaintext(static_cast<size_t>(body_begin - digest_begin) + body.size());
  std::copy(digest_begin, body_begin, plaintext.begin());
  std::copy(body.begin(), body.end(),
            plaintext.begin() + (body_begin - digest_begin));
  return encrypt(Bytes(stored.begin(), stored.begin() + prefix_end), plaintext,
                 download);
}

bool DownloadWriter::encrypt(const Bytes& prefix, const Bytes& plaintext,
                             Bytes* download) {
  download->clear();
  if (!nextIv()) return false;
  // Built aside and swapped in only on success, so a failed encryption leaves the download empty.
  Bytes out(prefix);
  out.insert(out.end(), iv_.begin(), iv_.end());
  if (!EncryptCbc(key_, iv_, plaintext, &out)) return false;
  download->swap(out);
  return true;
}

}  // namespace writer
}  // namespace telvar
