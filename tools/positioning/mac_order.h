// SortByMac: a learned list put in the order of its MACs, as 48-bit keys.
// A radix sort of (key, place) pairs, then one gather of the entries: the
// list is written once per learn and runs to millions of APs, where a
// comparison sort moving whole entries cost the learner a tenth of its
// time. The MACs of a list are distinct, so the order is the only one.

#ifndef TOOLS_POSITIONING_MAC_ORDER_H_
#define TOOLS_POSITIONING_MAC_ORDER_H_

#include <vector>

#include "tools/common/ap_list.h"

namespace telvar {
namespace positioning {

void SortByMac(std::vector<common::ListedAp>* aps);

}  // namespace positioning
}  // namespace telvar

#endif  // TOOLS_POSITIONING_MAC_ORDER_H_
