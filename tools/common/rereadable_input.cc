/*
 * Open decides how an input will be read again: a regular file with a known position stays open
 * and is sought back, and everything else goes through Copy, into a scratch file or into memory.
 * Rewound then hands out a stream over whichever of the three Open left behind, so it is called
 * after Open has succeeded.
 */
#include "tools/common/rereadable_input.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "tools/common/scratch_file.h"

namespace telvar {
namespace common {
namespace {

constexpr size_t kCopyPiece = 64 * 1024;

std::string Reason(const char* what, int error) {
  return std::string(what) + ": " + strerror(error);
}

// Writes all `size` bytes to `fd`; returns false when it cannot.
bool WriteAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    // write may take only part of the bytes, so the loop goes on from where it stopped; an
    // interrupted call is simply repeated.
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

RereadableInput::~RereadableInput() {
  // memory_ reads straight from copy_bytes_, which is destroyed only after this body, so the
  // stream is closed while its buffer still exists.
  if (memory_ != nullptr) std::fclose(memory_);
  if (copy_ != nullptr) std::fclose(copy_);
  if (file_ != nullptr && file_ != stdin) std::fclose(file_);
}

bool RereadableInput::Open(const std::string& path, std::string* error) {
  std::FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    *error = Reason("cannot open", errno);
    return false;
  }
  struct stat status;
  if (fstat(fileno(in), &status) == 0 && S_ISREG(status.st_mode)) {
    // Standard input redirected from a file may start past its beginning.
    start_ = ftello(in);
    if (start_ >= 0) {
      file_ = in;
      return true;
    }
  }
  const bool copied = Copy(in, error);
  if (in != stdin) std::fclose(in);
  return copied;
}

bool RereadableInput::Copy(std::FILE* in, std::string* error) {
  copy_ = OpenUnnamedScratchFile();
  std::vector<char> piece(kCopyPiece);
  size_t written = 0;
  for (;;) {
    const size_t n = std::fread(piece.data(), 1, piece.size(), in);
    if (n == 0) break;
    if (copy_ == nullptr) {
      copy_bytes_.append(piece.data(), n);
    } else if (WriteAll(fileno(copy_), piece.data(), n)) {
      // Only whole pieces are counted. If the third 65536-byte piece fails halfway, written stays
      // 131072, and MoveCopyToMemory takes those bytes back and appends the whole third piece,
      // leaving no gap or repeat.
      written += n;
    } else if (!MoveCopyToMemory(written, piece.data(), n)) {
      *error = Reason("cannot read", errno);
      return false;
    }
  }
  if (std::ferror(in) != 0) {
    *error = Reason("cannot read", errno);
    return false;
  }
  return true;
}

bool RereadableInput::MoveCopyToMemory(size_t written, const char* rest,
                                       size_t size) {
  copy_bytes_.resize(written);
  size_t have = 0;
  while (have < written) {
    const ssize_t n = pread(fileno(copy_), &copy_bytes_[have], written - have,
                            static_cast<off_t>(have));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    have += static_cast<size_t>(n);
  }
  // With copy_ null, Copy appends the later pieces to copy_bytes_ and Rewound picks the memory
  // stream.
  std::fclose(copy_);
  copy_ = nullptr;
  copy_bytes_.append(rest, size);
  return true;
}

std::FILE* RereadableInput::Rewound() {
  std::FILE* in = file_ != nullptr ? file_ : copy_;
  if (in != nullptr) {
    std::clearerr(in);
    return fseeko(in, file_ != nullptr ? start_ : 0, SEEK_SET) == 0 ? in
                                                                    : nullptr;
  }
  if (memory_ != nullptr) std::fclose(memory_);
  // An empty copy reads as an empty stream (a size of 0 is allowed).
  memory_ = fmemopen(copy_bytes_.data(), copy_bytes_.size(), "rb");
  return memory_;
}

}  // namespace common
}  // namespace telvar
