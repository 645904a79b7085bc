#!/usr/bin/env bash
# Builds the library in release mode and runs the demo: a tile is written,
# wrapped into its downloaded form, pre-processed, stored, loaded, searched,
# dumped, used and removed. The whole release build is made, so that
# `cmake --install build/release` works afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
./build/release/tools/demo/telvar_demo "$@"
