// The AP list file: CSV with the header "mac,lat,lon,mar_m,hepe_m,reliability"
// and one line per access point, the MAC as AA:BB:CC:DD:EE:FF. It is what
// learning writes and what tiles are built from.

#ifndef TOOLS_POSITIONING_AP_LIST_CSV_H_
#define TOOLS_POSITIONING_AP_LIST_CSV_H_

#include <cstdio>
#include <string>
#include <vector>

#include "tools/positioning/ap_record.h"

namespace telvar {
namespace positioning {

extern const char kApListHeader[];

// Returns false on a write error.
bool WriteApList(std::FILE* out, const std::vector<ApRecord>& aps);

// Reads a whole AP list. Returns false, with the first faulty line named in
// `*error`, when the header is missing or a line does not parse.
bool ReadApList(std::FILE* in, std::vector<ApRecord>* aps, std::string* error);

}  // namespace positioning
}  // namespace telvar

#endif  // TOOLS_POSITIONING_AP_LIST_CSV_H_
