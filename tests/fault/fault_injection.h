// Fault injection for the library's allocations and file calls. The test
// executables are linked with --wrap for each call named below, so that
// every such call made by the library (and by the test) passes through a
// wrapper here, which counts it and fails the chosen one.

#ifndef TESTS_FAULT_FAULT_INJECTION_H_
#define TESTS_FAULT_FAULT_INJECTION_H_

#include <cerrno>
#include <cstddef>

namespace fault {

enum class Kind {
  kAlloc,   // malloc, calloc, realloc, operator new (nothrow), new[] (nothrow)
  kOpen,    // fopen, fdopen, open, openat (and their 64-bit offset forms)
  kRead,    // fread, pread (and its 64-bit offset form)
  kWrite,   // fwrite, fputs, fprintf, fflush
  kSeek,    // fseek, ftell, fseeko, ftello (and their 64-bit forms)
  kSync,    // fsync
  kRename,  // rename, renameat
  kClose,   // fclose (the stream is released, the close reported failed)
};

// From now on, counts the calls of `kind` and fails the n-th (1-based) with
// `error`; n 0 only counts. Ends an earlier arming.
void Arm(Kind kind, long n, int error = EIO);
// Stops counting; returns how many calls of the armed kind were seen.
long Disarm();
// As Arm(kWrite, n, ENOSPC), but the failing write first writes its first
// `bytes` bytes (fwrite only: a write cut short by a full disk).
void ArmShortWrite(long n, size_t bytes);
// Whether the armed failure has happened.
bool Fired();

// Disarms on destruction.
class Scope {
 public:
  Scope(Kind kind, long n, int error = EIO) { Arm(kind, n, error); }
  ~Scope() { Disarm(); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

class ShortWriteScope {
 public:
  ShortWriteScope(long n, size_t bytes) { ArmShortWrite(n, bytes); }
  ~ShortWriteScope() { Disarm(); }
  ShortWriteScope(const ShortWriteScope&) = delete;
  ShortWriteScope& operator=(const ShortWriteScope&) = delete;
};

// How many calls of `kind` `operation` makes when nothing fails.
template <typename Operation>
long CountCalls(Kind kind, Operation operation) {
  Arm(kind, 0);
  operation();
  return Disarm();
}

}  // namespace fault

#endif  // TESTS_FAULT_FAULT_INJECTION_H_
