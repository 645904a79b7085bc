#!/usr/bin/env bash
# Builds the library, its tools and tests, and runs every test.
#   scripts/test.sh             warnings as errors, debug build
#   scripts/test.sh --sanitize  the same under AddressSanitizer + UBSan
#   scripts/test.sh --release   the same as an optimised release build
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  "") preset=ci ;;
  --sanitize) preset=ci-sanitize ;;
  --release) preset=ci-release ;;
  *)
    echo "usage: $0 [--sanitize | --release]" >&2
    exit 2
    ;;
esac

bash scripts/deps.sh
cmake --preset "$preset" -DTELVAR_BUILD_BENCH=ON >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)"
