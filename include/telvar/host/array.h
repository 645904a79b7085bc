// ostrel::Array<T>: the host's owned, counted block of elements.
//
// Observable behaviour the library relies on:
// - setSize(n) first discards the old elements (count 0). n = 0 is refused:
//   it logs "set size failed 3" under the tag "Array" and returns 3. Else it
//   makes n default-constructed elements and returns 0. This stand-in
//   allocates without throwing: when the block cannot be had it logs
//   "set size failed 2" and returns 2, leaving the array empty.
// - adoptBlock(block, n) is setSize(n) with a block of n elements that the
//   caller allocated with new[] (and may have filled already): the same
//   steps, logs and results, a null block standing for the allocation that
//   failed. The array owns the block from then on (it is freed on every
//   failure).
// - operator[] with an index not below the count logs "index out of range\n"
//   under "Array" and yields element 0 (a spare default element when the
//   array is empty, so that the reference is always valid).
// - The virtual destructor frees the block.

#ifndef TELVAR_HOST_ARRAY_H_
#define TELVAR_HOST_ARRAY_H_

#include <new>

#include <telvar/host/log.h>

namespace ostrel {

template <typename T>
class Array {
 public:
  Array() : elements_(nullptr), count_(0) {}
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;
  virtual ~Array() { clear(); }

  unsigned size() const { return count_; }

  int setSize(unsigned n) {
    clear();
    if (n == 0) {
      log_error("Array", "set size failed %d", 3);
      return 3;
    }
    elements_ = new (std::nothrow) T[n];
    if (elements_ == nullptr) {
      log_error("Array", "set size failed %d", 2);
      return 2;
    }
    count_ = n;
    return 0;
  }

  int adoptBlock(T* block, unsigned n) {
    clear();
    if (n == 0) {
      delete[] block;
      log_error("Array", "set size failed %d", 3);
      return 3;
    }
    if (block == nullptr) {
      log_error("Array", "set size failed %d", 2);
      return 2;
    }
    elements_ = block;
    count_ = n;
    return 0;
  }

  void clear() {
    delete[] elements_;
    elements_ = nullptr;
    count_ = 0;
  }

  T& operator[](unsigned index) {
    if (index >= count_) {
      log_error("Array", "index out of range\n");
      return count_ > 0 ? elements_[0] : spare_;
    }
    return elements_[index];
  }
  const T& operator[](unsigned index) const {
    return const_cast<Array*>(this)->operator[](index);
  }

  // The block, for bulk searches; null when empty.
  const T* data() const { return elements_; }
  T* data() { return elements_; }

 private:
  T* elements_;
  unsigned count_;
  T spare_;
};

}  // namespace ostrel

#endif  // TELVAR_HOST_ARRAY_H_
