// GzipInput: a log stream read through gzip decompression when it starts
// with the gzip magic bytes (1f 8b), and as it is otherwise; so a log may be
// given compressed or not under any name. Concatenated gzip members are read
// one after another, as gzip itself does.

#ifndef TOOLS_POSITIONING_GZIP_INPUT_H_
#define TOOLS_POSITIONING_GZIP_INPUT_H_

#include <cstdio>

namespace telvar {
namespace positioning {

class GzipInput {
 public:
  // Borrows `in`, which must outlive this object.
  explicit GzipInput(std::FILE* in);
  ~GzipInput();
  GzipInput(const GzipInput&) = delete;
  GzipInput& operator=(const GzipInput&) = delete;

  // The stream to read: `in` itself, or its decompressed form.
  std::FILE* stream() const { return stream_; }
  bool compressed() const { return inflated_ != nullptr; }
  // True when the compressed data was damaged or cut short.
  bool failed() const;

  // The decompressor behind stream(); opaque.
  struct Inflater;

 private:
  Inflater* inflater_ = nullptr;
  std::FILE* inflated_ = nullptr;
  std::FILE* stream_ = nullptr;
};

}  // namespace positioning
}  // namespace telvar

#endif  // TOOLS_POSITIONING_GZIP_INPUT_H_
