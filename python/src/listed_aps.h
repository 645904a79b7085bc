// AP lists between C++ and numpy: the rows of an AP list (or of learned
// APs) as a structured array, and their text as the tool writes it.

#ifndef PYTHON_SRC_LISTED_APS_H_
#define PYTHON_SRC_LISTED_APS_H_

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

#include "tools/common/ap_list.h"

namespace telvar {
namespace python {

// One AP of a list: its fields, its line in the list (0 for a learned AP)
// and whether hepe_m and reliability are given.
struct ListedApRow {
  uint64_t mac;  // 48-bit key
  double lat;
  double lon;
  double mar_m;
  double hepe_m;
  uint8_t reliability;
  bool has_hepe;
  bool has_reliability;
  uint32_t line;
};

pybind11::array_t<ListedApRow> ListedApArray(
    const std::vector<common::ListedAp>& aps);

// Raises ValueError for a MAC key beyond 48 bits.
std::vector<common::ListedAp> ListedApsFromArray(
    const pybind11::array_t<ListedApRow>& rows);

// The AP list file `telvar-tile learn` writes for `aps`: the header line
// and a line for each AP, with its fixed digits.
pybind11::bytes ApListText(const std::vector<common::ListedAp>& aps);

// Registers the row dtype.
void BindListedAps(pybind11::module_& module);

}  // namespace python
}  // namespace telvar

#endif  // PYTHON_SRC_LISTED_APS_H_
