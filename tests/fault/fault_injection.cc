/*
 * Keeps one record of the current arming and puts wrappers in front of the real allocation and
 * file functions. Arm starts a fresh record; from then on a wrapper asks ShouldFail with its kind,
 * which counts the call and picks the one to fail. The chosen call returns its function's failure
 * value with errno set, while other calls get the real function's result. Disarm ends the counting
 * but leaves the record readable until the next Arm.
 */
#include "tests/fault/fault_injection.h"

#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace fault {
namespace {

// No allocation here: the allocator itself passes through.
struct State {
  bool armed = false;
  Kind kind = Kind::kAlloc;
  // Compared after seen is raised, so the first call is number 1 and a value of 0 matches no call.
  long fail_at = 0;
  long seen = 0;
  int error = EIO;
  bool fired = false;
  // Bytes a failing fwrite still writes; SIZE_MAX for none.
  size_t written_before_failing = SIZE_MAX;
};
// One record serves all kinds, so arming again ends the earlier arming. Of two nested scopes only
// the inner one is in force, and its end leaves nothing armed for the outer.
State state;

}  // namespace

void Arm(Kind kind, long n, int error) {
  // Replacing the whole record also drops an earlier short-write limit, which would otherwise let
  // a plainly failing fwrite put bytes in the file.
  state = State();
  state.armed = true;
  state.kind = kind;
  state.fail_at = n;
  state.error = error;
}

void ArmShortWrite(long n, size_t bytes) {
  Arm(Kind::kWrite, n, ENOSPC);
  // Must come after Arm, which resets this limit to SIZE_MAX.
  state.written_before_failing = bytes;
}

size_t WrittenBeforeFailing() { return state.written_before_failing; }

long Disarm() {
  // Only the armed flag is cleared, so the count and Fired still answer for the arming that just
  // ended.
  state.armed = false;
  return state.seen;
}

bool Fired() { return state.fired; }

// Counts a call of `kind`; true when it is the one to fail (errno set).
bool ShouldFail(Kind kind) {
  // Functions of one kind share a single count: an fwrite followed by an fflush are write calls 1
  // and 2.
  if (!state.armed || state.kind != kind) return false;
  ++state.seen;
  // With fail_at 2, call 1 passes, call 2 fails and call 3 passes again with seen at 3. The
  // operation's later clean-up calls therefore reach the real functions.
  if (state.seen != state.fail_at) return false;
  state.fired = true;
  errno = state.error;
  return true;
}

// A failed stream call leaves the stream's error indicator set, as a real
// one does, so that ferror sees it.
void MarkStreamFailed(FILE* stream) {
#ifdef __GLIBC__
  // The null check matters for fflush, which accepts a null stream to mean all open streams.
  if (stream != nullptr) stream->_flags |= _IO_ERR_SEEN;
#else
  (void)stream;
#endif
}

}  // namespace fault

using fault::Kind;
using fault::ShouldFail;

// The mangled names of operator new (nothrow) and new[] spell size_t: "m"
// for unsigned long (64-bit targets), "j" for unsigned int (32-bit ones).
#if SIZE_MAX == UINT_MAX
#define TELVAR_SIZE_T_CODE "j"
// Equal width does not prove equal type: a 32-bit unsigned long would be mangled differently, and
// the wrapper would then carry a name that no call uses. This stops the build instead.
static_assert(std::is_same<std::size_t, unsigned int>::value,
              "size_t is mangled as j");
#else
#define TELVAR_SIZE_T_CODE "m"
static_assert(std::is_same<std::size_t, unsigned long>::value,
              "size_t is mangled as m");
#endif
// With "m" this joins to "_ZnwmRKSt9nothrow_t", the symbol the linker option must name too.
#define TELVAR_NEW_NOTHROW "_Znw" TELVAR_SIZE_T_CODE "RKSt9nothrow_t"
#define TELVAR_NEW_ARRAY_NOTHROW "_Zna" TELVAR_SIZE_T_CODE "RKSt9nothrow_t"

extern "C" {

// The asm labels give these functions the linker's prefix plus a mangled operator name, which an
// ordinary declaration could not produce.
void* RealNewNothrow(size_t, const std::nothrow_t&) __asm__(
    "__real_" TELVAR_NEW_NOTHROW);
void* RealNewArrayNothrow(size_t, const std::nothrow_t&) __asm__(
    "__real_" TELVAR_NEW_ARRAY_NOTHROW);
void* WrapNewNothrow(size_t, const std::nothrow_t&) __asm__(
    "__wrap_" TELVAR_NEW_NOTHROW);
void* WrapNewArrayNothrow(size_t, const std::nothrow_t&) __asm__(
    "__wrap_" TELVAR_NEW_ARRAY_NOTHROW);

// With --wrap, the linker sends calls of a name to its __wrap_ form and binds the __real_ form to
// the actual function. Calling the plain name inside a wrapper would lead back to the wrapper.
void* __real_malloc(size_t);
void* __real_calloc(size_t, size_t);
void* __real_realloc(void*, size_t);
FILE* __real_fopen(const char*, const char*);
FILE* __real_fopen64(const char*, const char*);
FILE* __real_fdopen(int, const char*);
int __real_open(const char*, int, ...);
int __real_open64(const char*, int, ...);
int __real_openat(int, const char*, int, ...);
int __real_openat64(int, const char*, int, ...);
size_t __real_fread(void*, size_t, size_t, FILE*);
ssize_t __real_pread(int, void*, size_t, long);
ssize_t __real_pread64(int, void*, size_t, int64_t);
size_t __real_fwrite(const void*, size_t, size_t, FILE*);
int __real_fputs(const char*, FILE*);
int __real_fflush(FILE*);
int __real_fseek(FILE*, long, int);
long __real_ftell(FILE*);
// Without _FILE_OFFSET_BITS=64 off_t is a long; the 64 forms take 64 bits.
int __real_fseeko(FILE*, long, int);
long __real_ftello(FILE*);
int __real_fseeko64(FILE*, int64_t, int);
int64_t __real_ftello64(FILE*);
int __real_fsync(int);
int __real_rename(const char*, const char*);
int __real_renameat(int, const char*, int, const char*);
int __real_fclose(FILE*);

void* __wrap_malloc(size_t size) {
  return ShouldFail(Kind::kAlloc) ? nullptr : __real_malloc(size);
}
void* __wrap_calloc(size_t n, size_t size) {
  return ShouldFail(Kind::kAlloc) ? nullptr : __real_calloc(n, size);
}
void* __wrap_realloc(void* p, size_t size) {
  // On an injected failure p is neither freed nor moved, so the caller still owns the old block,
  // as with a real failed realloc.
  return ShouldFail(Kind::kAlloc) ? nullptr : __real_realloc(p, size);
}
void* WrapNewNothrow(size_t size, const std::nothrow_t& tag) {
  return ShouldFail(Kind::kAlloc) ? nullptr : RealNewNothrow(size, tag);
}
void* WrapNewArrayNothrow(size_t size, const std::nothrow_t& tag) {
  return ShouldFail(Kind::kAlloc) ? nullptr : RealNewArrayNothrow(size, tag);
}

FILE* __wrap_fopen(const char* path, const char* mode) {
  // A failing open stops short of the real call, so no file is created or truncated.
  return ShouldFail(Kind::kOpen) ? nullptr : __real_fopen(path, mode);
}
FILE* __wrap_fopen64(const char* path, const char* mode) {
  return ShouldFail(Kind::kOpen) ? nullptr : __real_fopen64(path, mode);
}
FILE* __wrap_fdopen(int fd, const char* mode) {
  return ShouldFail(Kind::kOpen) ? nullptr : __real_fdopen(fd, mode);
}
int __wrap_open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = static_cast<mode_t>(va_arg(args, int));
  va_end(args);
  return ShouldFail(Kind::kOpen) ? -1 : __real_open(path, flags, mode);
}
int __wrap_open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = static_cast<mode_t>(va_arg(args, int));
  va_end(args);
  return ShouldFail(Kind::kOpen) ? -1 : __real_open64(path, flags, mode);
}
int __wrap_openat(int directory, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = static_cast<mode_t>(va_arg(args, int));
  va_end(args);
  return ShouldFail(Kind::kOpen) ? -1
                                 : __real_openat(directory, path, flags, mode);
}
int __wrap_openat64(int directory, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = static_cast<mode_t>(va_arg(args, int));
  va_end(args);
  return ShouldFail(Kind::kOpen)
             ? -1
             : __real_openat64(directory, path, flags, mode);
}

size_t __wrap_fread(void* data, size_t size, size_t n, FILE* stream) {
  if (ShouldFail(Kind::kRead)) {
    // The return of 0 alone would look like end of file; the error indicator tells the two apart.
    fault::MarkStreamFailed(stream);
    return 0;
  }
  return __real_fread(data, size, n, stream);
}
ssize_t __wrap_pread(int fd, void* data, size_t length, long offset) {
  return ShouldFail(Kind::kRead) ? -1 : __real_pread(fd, data, length, offset);
}
ssize_t __wrap_pread64(int fd, void* data, size_t length, int64_t offset) {
  return ShouldFail(Kind::kRead) ? -1
                                 : __real_pread64(fd, data, length, offset);
}
size_t __wrap_fwrite(const void* data, size_t size, size_t n, FILE* stream) {
  if (ShouldFail(Kind::kWrite)) {
    // Saved because the real fwrite below may change the errno that ShouldFail has set.
    const int error = errno;
    size_t items = 0;
    const size_t bytes = fault::WrittenBeforeFailing();
    // SIZE_MAX means that nothing is written, and a zero size would divide by zero below.
    if (bytes != SIZE_MAX && size > 0) {
      const size_t whole = bytes < size * n ? bytes : size * n;
      // Written byte by byte so the cut may fall inside an item, while the result counts whole
      // items. With size 24, n 3 and a limit of 52, 52 bytes go out and 2 is returned.
      items = __real_fwrite(data, 1, whole, stream) / size;
    }
    fault::MarkStreamFailed(stream);
    errno = error;
    return items;
  }
  return __real_fwrite(data, size, n, stream);
}
int __wrap_fputs(const char* text, FILE* stream) {
  if (ShouldFail(Kind::kWrite)) {
    fault::MarkStreamFailed(stream);
    return EOF;
  }
  return __real_fputs(text, stream);
}
int __wrap_fprintf(FILE* stream, const char* format, ...) {
  if (ShouldFail(Kind::kWrite)) {
    fault::MarkStreamFailed(stream);
    return -1;
  }
  va_list args;
  va_start(args, format);
  // Variable arguments cannot be passed on to another variadic function, so the real work goes
  // through vfprintf, which takes the list.
  const int result = vfprintf(stream, format, args);
  va_end(args);
  return result;
}
int __wrap_fflush(FILE* stream) {
  // Bytes already buffered stay in the stream after an injected failure, and a later flush or
  // close can still write them.
  if (ShouldFail(Kind::kWrite)) {
    fault::MarkStreamFailed(stream);
    return EOF;
  }
  return __real_fflush(stream);
}

int __wrap_fseek(FILE* stream, long offset, int whence) {
  return ShouldFail(Kind::kSeek) ? -1 : __real_fseek(stream, offset, whence);
}
long __wrap_ftell(FILE* stream) {
  return ShouldFail(Kind::kSeek) ? -1 : __real_ftell(stream);
}
int __wrap_fseeko(FILE* stream, long offset, int whence) {
  return ShouldFail(Kind::kSeek) ? -1 : __real_fseeko(stream, offset, whence);
}
long __wrap_ftello(FILE* stream) {
  return ShouldFail(Kind::kSeek) ? -1 : __real_ftello(stream);
}
int __wrap_fseeko64(FILE* stream, int64_t offset, int whence) {
  return ShouldFail(Kind::kSeek) ? -1 : __real_fseeko64(stream, offset, whence);
}
int64_t __wrap_ftello64(FILE* stream) {
  return ShouldFail(Kind::kSeek) ? -1 : __real_ftello64(stream);
}
int __wrap_fsync(int fd) {
  return ShouldFail(Kind::kSync) ? -1 : __real_fsync(fd);
}
int __wrap_rename(const char* from, const char* to) {
  // A failing rename leaves both names as they were.
  return ShouldFail(Kind::kRename) ? -1 : __real_rename(from, to);
}
int __wrap_renameat(int from_dir, const char* from, int to_dir,
                    const char* to) {
  return ShouldFail(Kind::kRename)
             ? -1
             : __real_renameat(from_dir, from, to_dir, to);
}
int __wrap_fclose(FILE* stream) {
  // The real close runs first, so buffered data is flushed and the stream released even when
  // failure is reported. Asking ShouldFail afterwards also keeps the close from overwriting the
  // injected errno.
  const int result = __real_fclose(stream);
  if (ShouldFail(Kind::kClose)) return EOF;
  return result;
}

}  // extern "C"
