// The random draws the synthetic towns share.

#ifndef TOOLS_DEMO_TOWN_RANDOM_H_
#define TOOLS_DEMO_TOWN_RANDOM_H_

#include <cstdint>
#include <random>

#include "tools/common/mac_text.h"

namespace telvar {
namespace demo {

using Rng = std::mt19937_64;

inline double Uniform(Rng& rng, double low, double high) {
  return std::uniform_real_distribution<double>(low, high)(rng);
}
inline double Normal(Rng& rng, double sigma) {
  return std::normal_distribution<double>(0.0, sigma)(rng);
}
inline bool Chance(Rng& rng, double p) { return Uniform(rng, 0.0, 1.0) < p; }

// A unicast MAC, globally administered unless asked otherwise.
inline common::MacBytes RandomMac(Rng& rng, bool locally_administered) {
  common::MacBytes mac{};
  uint64_t bits = rng();
  for (unsigned char& b : mac) {
    b = static_cast<unsigned char>(bits & 0xFF);
    bits >>= 8;
  }
  mac[0] &= 0xFC;
  if (locally_administered) mac[0] |= 0x02;
  return mac;
}

}  // namespace demo
}  // namespace telvar

#endif  // TOOLS_DEMO_TOWN_RANDOM_H_
