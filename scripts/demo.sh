#!/usr/bin/env bash
# Builds the library in release mode and runs the demo: a tile is written,
# wrapped into its downloaded form, pre-processed, stored, loaded, searched,
# dumped, used and removed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target telvar_demo -j "$(nproc)"
./build/release/tools/demo/telvar_demo "$@"
