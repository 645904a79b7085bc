#include "usage/history_file_writer.h"

#include <cstdlib>
#include <cstring>

#include <telvar/openssl_error.h>

#include "usage/usage_history_format.h"

namespace telvar {
namespace usage {

HistoryFileWriter::~HistoryFileWriter() {
  EVP_MD_CTX_free(context_);
  std::free(piece_);
}

bool HistoryFileWriter::Start(size_t capacity) {
  // Every byte buffer is zero-filled when allocated; here that also makes
  // the digest field of the first piece zero.
  piece_ = static_cast<unsigned char*>(std::calloc(capacity, 1));
  if (piece_ == nullptr) return false;
  capacity_ = capacity;
  used_ = kDigestLength;
  // The pieces go straight from the piece to the file, each in one write,
  // without a copy into the stream's own buffer. Should that fail, they
  // go through that buffer instead.
  (void)std::setvbuf(file_, nullptr, _IONBF, 0);
  context_ = EVP_MD_CTX_new();
  if (context_ == nullptr) {
    digest_status_ = tile::StreamDigestStatus::kNoMemory;
  } else if (EVP_DigestInit(context_, EVP_sha1()) != 1) {
    digest_status_ = tile::StreamDigestStatus::kInitFailed;
  }
  return true;
}

void HistoryFileWriter::Digest(const unsigned char* data, size_t n) {
  if (DigestFailed() || n == 0) return;
  if (EVP_DigestUpdate(context_, data, n) != 1) {
    digest_status_ = tile::StreamDigestStatus::kUpdateFailed;
  }
}

void HistoryFileWriter::Write(const unsigned char* data, size_t n) {
  if (DigestFailed() || cut_short_) return;
  const size_t written = std::fwrite(data, 1, n, file_);
  written_ += written;
  if (written != n) cut_short_ = true;
}

void HistoryFileWriter::HandOn() {
  // The first piece's digest field is not digested.
  const size_t from = handed_on_ ? 0 : kDigestLength;
  Digest(piece_ + from, used_ - from);
  Write(piece_, used_);
  handed_on_ = true;
  used_ = 0;
}

HistoryFileWriter::Outcome HistoryFileWriter::Finish() {
  const bool alone = !handed_on_;
  const size_t from = alone ? kDigestLength : 0;
  Digest(piece_ + from, used_ - from);
  unsigned char digest[kDigestLength] = {};
  if (!DigestFailed() && EVP_DigestFinal(context_, digest, nullptr) != 1) {
    digest_status_ = tile::StreamDigestStatus::kFinalFailed;
  }
  if (DigestFailed()) {
    // The queue still holds what libcrypto said: nothing called it since.
    if (digest_status_ == tile::StreamDigestStatus::kUpdateFailed ||
        digest_status_ == tile::StreamDigestStatus::kFinalFailed) {
      dump_openssl_error();
    }
    return Outcome::kDigestFailed;
  }

  if (alone) {
    // The whole file in one write, its digest in place.
    std::memcpy(piece_, digest, kDigestLength);
    Write(piece_, used_);
    return cut_short_ ? Outcome::kCutShort : Outcome::kWritten;
  }
  Write(piece_, used_);
  if (cut_short_) return Outcome::kCutShort;
  if (std::fseek(file_, 0, SEEK_SET) != 0) return Outcome::kSeekFailed;
  if (std::fwrite(digest, 1, kDigestLength, file_) != kDigestLength) {
    return Outcome::kDigestWriteFailed;
  }
  return Outcome::kWritten;
}

}  // namespace usage
}  // namespace telvar
