// DownloadWriter: wraps a stored tile into its downloaded form, the input of
// TileFile::preProcess.
//
// The downloaded form is the stored tile's copyright prefix in clear, a
// 16-byte IV, then the AES-128-CBC ciphertext (PKCS#7 padding) of the stored
// digest followed either by the zlib stream of the tile body (compressed
// variant) or by the tile body itself (uncompressed variant).
//
// For tests, benchmarks and tools only: the library never writes a tile.

#ifndef TOOLS_WRITER_DOWNLOAD_WRITER_H_
#define TOOLS_WRITER_DOWNLOAD_WRITER_H_

#include <array>
#include <vector>

namespace telvar {
namespace writer {

using AesKey = std::array<unsigned char, 16>;
using Iv = std::array<unsigned char, 16>;

enum class DownloadVariant { kCompressed, kUncompressed };

class DownloadWriter {
 public:
  using Bytes = std::vector<unsigned char>;

  // Every write draws a fresh random IV (RAND_bytes) until setIv fixes one.
  explicit DownloadWriter(const AesKey& key);

  // Uses `iv` for every following write, for reproducible downloads.
  void setIv(const Iv& iv);
  // The IV of the last write (or the fixed one).
  const Iv& iv() const { return iv_; }

  // Downloaded form of `stored`, a whole stored tile (copyright prefix, IV
  // block, stored digest, tile body); the stored IV block is not carried
  // over, the writer's IV takes its place. Returns false, leaving
  // `*download` empty, when `stored` has no copyright digits or ends before
  // its tile body, or when compression or encryption fails.
  bool write(const Bytes& stored, DownloadVariant variant, Bytes* download);

  // `prefix` in clear, the IV, then the ciphertext of `plaintext`: a
  // download of any content, for malformed fixtures. Returns false, leaving
  // `*download` empty, when encryption fails.
  bool encrypt(const Bytes& prefix, const Bytes& plaintext, Bytes* download);

 private:
  bool nextIv();

  AesKey key_;
  Iv iv_{};
  bool iv_fixed_ = false;
};

// `data` as one zlib stream (best compression). Returns false on failure.
bool ZlibCompress(const std::vector<unsigned char>& data,
                  std::vector<unsigned char>* stream);

}  // namespace writer
}  // namespace telvar

#endif  // TOOLS_WRITER_DOWNLOAD_WRITER_H_
