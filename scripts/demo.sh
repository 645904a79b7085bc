#!/usr/bin/env bash
# The main job: builds the release preset and runs `telvar-tile demo`, the
# whole road on a synthetic town (a drive log learned into tiles, the tiles
# packed, pre-processed and loaded as on a device, a walk of scans located
# and recorded as usage, a tile removed and found in the trace). It prints
# the report and names the folder with demo.html, demo.svg and
# demo.geojson. Arguments go to the demo: --dir DIR, --seed N.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
./build/release/tools/cli/telvar-tile demo "$@"
