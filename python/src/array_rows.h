// Reading the elements of numpy arrays that Python hands in.
//
// An array that came through pickling (from another Dask worker, say) or
// is a view into a larger record may hold its elements at addresses that
// are not aligned for their C++ type; reading them through a typed pointer
// would be undefined behaviour. The elements are copied out byte-wise.

#ifndef PYTHON_SRC_ARRAY_ROWS_H_
#define PYTHON_SRC_ARRAY_ROWS_H_

#include <pybind11/numpy.h>

#include <cstring>
#include <type_traits>
#include <vector>

namespace telvar {
namespace python {

// The elements of a one-dimensional array, in order, whatever their
// alignment and stride.
template <typename T>
std::vector<T> ArrayRows(const pybind11::array_t<T>& array) {
  static_assert(std::is_trivially_copyable<T>::value,
                "elements are copied as bytes");
  if (array.ndim() != 1) {
    throw pybind11::value_error("expected an array of one dimension");
  }
  std::vector<T> rows(static_cast<size_t>(array.shape(0)));
  // Through the untyped base class: no T* to a misaligned element is made.
  const pybind11::array& untyped = array;
  const auto* base = static_cast<const unsigned char*>(untyped.data());
  const pybind11::ssize_t stride = array.strides(0);
  for (size_t i = 0; i < rows.size(); ++i) {
    std::memcpy(&rows[i], base + static_cast<pybind11::ssize_t>(i) * stride,
                sizeof(T));
  }
  return rows;
}

}  // namespace python
}  // namespace telvar

#endif  // PYTHON_SRC_ARRAY_ROWS_H_
