#include "tools/positioning/gzip_input.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace telvar {
namespace positioning {
namespace {

constexpr int kMagic0 = 0x1f;
constexpr int kMagic1 = 0x8b;
constexpr size_t kChunk = 1 << 16;
// 15 bits of window, +16: gzip framing only.
constexpr int kGzipWindowBits = 15 + 16;

}  // namespace

struct GzipInput::Inflater {
  std::FILE* source = nullptr;
  z_stream z{};
  std::vector<unsigned char> in = std::vector<unsigned char>(kChunk);
  bool open = false;
  bool ended = false;  // the source is exhausted
  bool failed = false;

  bool Start() {
    open = inflateInit2(&z, kGzipWindowBits) == Z_OK;
    failed = !open;
    return open;
  }
  ~Inflater() {
    if (open) inflateEnd(&z);
  }

  // Fills `out` with up to `size` inflated bytes; 0 at the end.
  ssize_t Read(char* out, size_t size) {
    z.next_out = reinterpret_cast<Bytef*>(out);
    z.avail_out = static_cast<uInt>(size);
    while (z.avail_out == size && !failed) {
      if (z.avail_in == 0) {
        if (ended) break;
        const size_t got = std::fread(in.data(), 1, in.size(), source);
        if (got == 0) {
          ended = true;
          // Input ending inside a member is a cut file.
          if (z.total_in != 0 || std::ferror(source)) failed = true;
          break;
        }
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(got);
      }
      const int status = inflate(&z, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        // Another member may follow; total_in 0 marks "between members".
        inflateReset(&z);
        z.total_in = 0;
      } else if (status != Z_OK && status != Z_BUF_ERROR) {
        failed = true;
      }
    }
    return static_cast<ssize_t>(size - z.avail_out);
  }
};

namespace {

ssize_t CookieRead(void* cookie, char* buffer, size_t size) {
  return static_cast<GzipInput::Inflater*>(cookie)->Read(buffer, size);
}

}  // namespace

GzipInput::GzipInput(std::FILE* in) : stream_(in) {
  const int first = std::fgetc(in);
  if (first == EOF) return;
  if (first != kMagic0) {
    std::ungetc(first, in);
    return;
  }
  const int second = std::fgetc(in);
  if (second != kMagic1) {
    // Not gzip; give both bytes back (the C library keeps more than one).
    if (second != EOF) std::ungetc(second, in);
    std::ungetc(first, in);
    return;
  }
  inflater_ = new Inflater;
  inflater_->source = in;
  if (!inflater_->Start()) return;
  static const unsigned char kMagic[2] = {kMagic0, kMagic1};
  std::memcpy(inflater_->in.data(), kMagic, 2);
  inflater_->z.next_in = inflater_->in.data();
  inflater_->z.avail_in = 2;
  cookie_io_functions_t functions{};
  functions.read = CookieRead;
  inflated_ = fopencookie(inflater_, "r", functions);
  if (inflated_ != nullptr) stream_ = inflated_;
}

GzipInput::~GzipInput() {
  if (inflated_ != nullptr) std::fclose(inflated_);
  delete inflater_;
}

bool GzipInput::failed() const {
  return inflater_ != nullptr && (inflater_->failed || inflated_ == nullptr);
}

}  // namespace positioning
}  // namespace telvar
