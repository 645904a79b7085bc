/*
 * Carries AP lists between the tool's ListedAp vectors and numpy structured arrays, and renders
 * them as the tool's AP list text. The two array functions are field by field inverses that keep
 * row order. ApListText works on the vector form, so an array from Python goes through
 * ListedApsFromArray first. BindListedAps has to run before an array of these rows is made.
 */
#include "python/src/listed_aps.h"

#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "python/src/array_rows.h"
#include "tools/common/mac_text.h"

namespace telvar {
namespace python {

namespace py = pybind11;

py::array_t<ListedApRow> ListedApArray(
    const std::vector<common::ListedAp>& aps) {
  py::array_t<ListedApRow> array(static_cast<py::ssize_t>(aps.size()));
  ListedApRow* out = array.mutable_data();
  for (size_t i = 0; i < aps.size(); ++i) {
    const common::ListedAp& ap = aps[i];
    // The initialiser is positional, so its order must follow the declaration of ListedApRow.
    out[i] = ListedApRow{common::MacKey(ap.mac),
                         ap.lat_deg,
                         ap.lon_deg,
                         ap.mar_m,
                         ap.hepe_m,
                         ap.reliability,
                         ap.has_hepe,
                         ap.has_reliability,
                         ap.line};
  }
  return array;
}

std::vector<common::ListedAp> ListedApsFromArray(
    const py::array_t<ListedApRow>& rows) {
  constexpr uint64_t kMacKeyLimit = uint64_t{1} << 48;
  const std::vector<ListedApRow> in = ArrayRows(rows);
  std::vector<common::ListedAp> aps(in.size());
  for (size_t i = 0; i < aps.size(); ++i) {
    // A key of 2^48 or more has bits that six bytes cannot hold; one such row fails the whole
    // call.
    if (in[i].mac >= kMacKeyLimit) {
      throw py::value_error("MAC key " + std::to_string(in[i].mac) +
                            " does not fit in 48 bits");
    }
    common::ListedAp& ap = aps[i];
    ap.mac = common::MacFromKey(in[i].mac);
    ap.lat_deg = in[i].lat;
    ap.lon_deg = in[i].lon;
    ap.mar_m = in[i].mar_m;
    ap.hepe_m = in[i].hepe_m;
    ap.reliability = in[i].reliability;
    ap.has_hepe = in[i].has_hepe;
    ap.has_reliability = in[i].has_reliability;
    ap.line = in[i].line;
  }
  return aps;
}

py::bytes ApListText(const std::vector<common::ListedAp>& aps) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  if (out == nullptr) throw std::bad_alloc();
  const bool written =
      common::WriteApList(out, aps, common::ApRowDigits::kFixed);
  // The stream sets buffer and size for good only when it is closed, so it is closed even after a
  // failed write and before either is read.
  const bool closed = std::fclose(out) == 0;
  // The buffer is malloc memory that the caller owns; this frees it on the throw below as well.
  std::unique_ptr<char, decltype(&free)> text(buffer, &free);
  if (!written || !closed) throw std::runtime_error("AP list not written");
  return py::bytes(text.get(), size);
}

void BindListedAps(py::module_& module) {
  PYBIND11_NUMPY_DTYPE(ListedApRow, mac, lat, lon, mar_m, hepe_m, reliability,
                       has_hepe, has_reliability, line);
  module.def(
      "listed_ap_dtype", [] { return py::dtype::of<ListedApRow>(); },
      "The dtype of the AP list rows the writer takes.");
}

}  // namespace python
}  // namespace telvar
