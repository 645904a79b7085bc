/*
 * Turns the MACs that Python passes, as text, bytes, integers or arrays of integers, into the
 * library's MacAddress values, and converts between MAC text and keys. MacsFromPython chooses the
 * route by argument type, and each route ends in HostMac, where the library can still refuse the
 * address. The first bad MAC throws, so a caller gets all of its MACs or none.
 */
#include "python/src/mac_arguments.h"

#include <pybind11/numpy.h>

#include <cstdint>
#include <string>

#include "python/src/array_rows.h"
#include "tools/common/mac_text.h"

namespace telvar {
namespace python {

namespace py = pybind11;

namespace {

// The first key too large for six bytes, 281474976710656; the largest that fits is one less, FF in
// every byte.
constexpr uint64_t kMacKeyLimit = uint64_t{1} << 48;

// `shown` is used only in the message: text input appears as the caller spelled it, keys and bytes
// in the tool's MAC text.
MacAddress HostMac(const common::MacBytes& bytes, const std::string& shown) {
  MacAddress mac;
  if (mac.setMac(bytes.data()) != 0) {
    throw py::value_error("MAC '" + shown +
                          "' names no access point (all 00 or all FF)");
  }
  return mac;
}

common::MacBytes BytesFromKey(uint64_t key) {
  if (key >= kMacKeyLimit) {
    throw py::value_error("MAC key " + std::to_string(key) +
                          " does not fit in 48 bits");
  }
  return common::MacFromKey(key);
}

common::MacBytes BytesFromText(const std::string& text) {
  common::MacBytes bytes;
  if (!common::ParseMac(text, &bytes)) {
    throw py::value_error("malformed MAC '" + text +
                          "' (expected 12 hex digits, optionally as pairs "
                          "separated by ':' or '-')");
  }
  return bytes;
}

MacAddress MacFromKey(uint64_t key) {
  const common::MacBytes bytes = BytesFromKey(key);
  return HostMac(bytes, common::MacText(bytes));
}

MacAddress MacFromText(const std::string& text) {
  return HostMac(BytesFromText(text), text);
}

// The length is checked before the copy, which reads exactly six bytes. Zero bytes are kept, as
// the string carries its own length.
MacAddress MacFromBytes(const py::bytes& value) {
  const std::string raw = value;
  if (raw.size() != common::MacBytes().size()) {
    throw py::value_error("a MAC as bytes has 6 of them, not " +
                          std::to_string(raw.size()));
  }
  common::MacBytes bytes;
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<unsigned char>(raw[i]);
  }
  return HostMac(bytes, common::MacText(bytes));
}

// Text and bytes are tried first; whatever remains must convert to an integer without loss, so a
// float such as 1.0 is refused.
MacAddress MacFromItem(py::handle item) {
  if (py::isinstance<py::str>(item))
    return MacFromText(item.cast<std::string>());
  if (py::isinstance<py::bytes>(item))
    return MacFromBytes(item.cast<py::bytes>());
  // Python ints and numpy integer scalars alike.
  PyObject* index = PyNumber_Index(item.ptr());
  if (index == nullptr) {
    // Drops the error Python has pending, so that the clearer message below is the one raised.
    PyErr_Clear();
    throw py::type_error(
        "a MAC is a str, 6 bytes or a 48-bit int, not " +
        std::string(py::str(item.get_type().attr("__name__"))));
  }
  py::int_ number = py::reinterpret_steal<py::int_>(index);
  // Both bounds are compared as Python integers, which have no size limit; a value such as 2**70
  // gets the range message instead of failing in the cast to 64 bits.
  if (number < py::int_(0)) {
    throw py::value_error("MAC key " + std::string(py::str(number)) +
                          " is negative");
  }
  if (number >= py::int_(kMacKeyLimit)) {
    throw py::value_error("MAC key " + std::string(py::str(number)) +
                          " does not fit in 48 bits");
  }
  return MacFromKey(number.cast<uint64_t>());
}

// A numpy integer array, converted without a Python object per element.
std::vector<MacAddress> MacsFromIntegerArray(const py::array& array) {
  if (array.ndim() != 1) {
    throw py::value_error("an array of MACs has one dimension, not " +
                          std::to_string(array.ndim()));
  }
  // Signs are checked before the unsigned conversion, which would turn -1 into
  // 18446744073709551615 and report it as too large instead of negative.
  if (array.dtype().kind() == 'i') {
    auto signed_keys = py::array_t<int64_t>::ensure(array);
    if (!signed_keys) throw py::error_already_set();
    for (const int64_t key : ArrayRows(signed_keys)) {
      if (key < 0) {
        throw py::value_error("MAC key " + std::to_string(key) +
                              " is negative");
      }
    }
  }
  auto keys = py::array_t<uint64_t>::ensure(array);
  if (!keys) throw py::error_already_set();
  std::vector<MacAddress> macs;
  macs.reserve(static_cast<size_t>(keys.size()));
  for (const uint64_t key : ArrayRows(keys)) macs.push_back(MacFromKey(key));
  return macs;
}

// These are told apart first because str and bytes are iterable too, and would otherwise be taken
// apart into characters or single byte values.
bool IsOneMac(py::handle macs) {
  return py::isinstance<py::str>(macs) || py::isinstance<py::bytes>(macs) ||
         py::isinstance<py::int_>(macs);
}

}  // namespace

// Checks only the 48-bit range and does not pass through HostMac, so key 0 has a text although it
// is refused as a lookup argument.
std::string MacTextFromKey(uint64_t key) {
  return common::MacText(BytesFromKey(key));
}

uint64_t MacKeyFromText(const std::string& text) {
  return common::MacKey(BytesFromText(text));
}

// Keeps order and repeats, and an empty iterable gives an empty vector. Arrays of other kinds,
// such as strings or objects, are walked item by item like a list.
std::vector<MacAddress> MacsFromPython(py::handle macs) {
  if (IsOneMac(macs)) return {MacFromItem(macs)};
  if (py::isinstance<py::array>(macs)) {
    py::array array = py::reinterpret_borrow<py::array>(macs);
    const char kind = array.dtype().kind();
    if (kind == 'i' || kind == 'u') return MacsFromIntegerArray(array);
  }
  if (!py::isinstance<py::iterable>(macs)) {
    throw py::type_error("expected a MAC or an iterable of MACs");
  }
  std::vector<MacAddress> result;
  for (py::handle item : macs) result.push_back(MacFromItem(item));
  return result;
}

}  // namespace python
}  // namespace telvar
