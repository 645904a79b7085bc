#!/usr/bin/env bash
# Builds the library, its tools and tests, and runs every test.
#   scripts/test.sh             warnings as errors, debug build
#   scripts/test.sh --sanitize  the same under AddressSanitizer + UBSan
set -euo pipefail
cd "$(dirname "$0")/.."

preset=ci
if [ "${1:-}" = "--sanitize" ]; then
  preset=ci-sanitize
fi

bash scripts/deps.sh
cmake --preset "$preset" -DTELVAR_BUILD_BENCH=ON >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)"
