// HistoryFileWriter: the bytes of a usage history file on their way to its
// stream, a piece at a time.
//
// A save encodes the file into one buffer, the piece. Each time the piece
// fills up, its bytes are digested and written while they are still in the
// cache, and the piece is filled again from its start. A file that fits in
// one piece goes out as one write with its digest in place; a longer one
// goes out with the digest field zero, which is then overwritten with the
// digest of everything after it (a seek to offset 0 and a write of 20
// bytes). The piece stays small enough for the cache whatever the file's
// length, and costs one zero-filled allocation per save.
//
// The first failure ends the writes: a failed digest stops both digest and
// writes, a failed write stops the writes but not the digest, so that
// Finish reports a failed digest before a failed write, as a digest of the
// whole file taken before its write would.

#ifndef USAGE_HISTORY_FILE_WRITER_H_
#define USAGE_HISTORY_FILE_WRITER_H_

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "tile/file_digest.h"

namespace telvar {
namespace usage {

class HistoryFileWriter {
 public:
  // The largest piece: room for about 40 000 records. Small enough to
  // stay near the core (a second-level cache of 1 MiB on the machines
  // measured), so that the digest and the write read the piece from the
  // cache after the encoding put it there; large enough that the writes
  // stay few, as each write that extends a file costs the kernel a fixed
  // amount beside its bytes. Measured at 4000 tiles (3 MB): 128 KiB and
  // 256 KiB pieces cost more system time than they saved, 512 KiB about
  // 50 us of CPU more than 1 MiB, and 2 MiB or 4 MiB no less than 1 MiB.
  static constexpr size_t kLargestPiece = size_t{1024} * 1024;

  // How a save's output ended, in the order Finish checks it.
  enum class Outcome {
    kWritten,
    kDigestFailed,  // digest_status() says how
    kCutShort,      // a piece's write stopped after written() bytes
    kSeekFailed,    // the seek back to the digest field failed
    kDigestWriteFailed,
  };

  // Writes to `file`, which it does not own, from the file's start.
  explicit HistoryFileWriter(std::FILE* file) : file_(file) {}
  ~HistoryFileWriter();
  HistoryFileWriter(const HistoryFileWriter&) = delete;
  HistoryFileWriter& operator=(const HistoryFileWriter&) = delete;

  // Allocates a piece of `capacity` bytes, zero-filled, with the digest
  // field at its start, and starts the digest. False when out of memory.
  // REQUIRES: kDigestLength < capacity; called once.
  bool Start(size_t capacity);

  size_t capacity() const { return capacity_; }

  // Room for `n` more bytes after those encoded so far: the piece is handed
  // on first (digested and written) when it has less room.
  // REQUIRES: Start succeeded; n <= capacity().
  unsigned char* Room(size_t n) {
    if (capacity_ - used_ < n) HandOn();
    return piece_ + used_;
  }

  // The `n` bytes at Room() are encoded.
  void Encoded(size_t n) { used_ += n; }

  // Hands on the last piece, finishes the digest and puts it into the
  // digest field. Call once, after the last Encoded.
  Outcome Finish();

  // How the digest went (kOk unless Finish gave kDigestFailed).
  tile::StreamDigestStatus digest_status() const { return digest_status_; }
  // After kCutShort: the file's bytes that were written, from its start.
  uint64_t written() const { return written_; }

 private:
  // Digests the encoded bytes of the piece (from `from` on) and writes them
  // all, as far as the failures so far allow; empties the piece.
  void HandOn();
  void Digest(const unsigned char* data, size_t n);
  void Write(const unsigned char* data, size_t n);
  bool DigestFailed() const {
    return digest_status_ != tile::StreamDigestStatus::kOk;
  }

  std::FILE* file_;
  EVP_MD_CTX* context_ = nullptr;
  unsigned char* piece_ = nullptr;
  size_t capacity_ = 0;
  size_t used_ = 0;
  // Whether a piece went out before the current one: the digest field is
  // then already in the file, as zeros.
  bool handed_on_ = false;
  tile::StreamDigestStatus digest_status_ = tile::StreamDigestStatus::kOk;
  bool cut_short_ = false;
  uint64_t written_ = 0;
};

}  // namespace usage
}  // namespace telvar

#endif  // USAGE_HISTORY_FILE_WRITER_H_
