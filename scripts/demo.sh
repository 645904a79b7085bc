#!/usr/bin/env bash
# The main job: builds telvar-tile (release preset, the tool alone) and runs
# `telvar-tile demo`, the whole road on a synthetic town (a drive log learned
# into tiles, the tiles packed, pre-processed and loaded as on a device, a
# walk of scans located and recorded as usage, a tile removed and found in
# the trace). It prints the report and names the folder with demo.html,
# demo.svg and demo.geojson: out/demo unless --dir DIR is given. The build's
# output goes to out/demo-build.log, shown only when the build fails.
# Arguments go to the demo: --dir DIR, --seed N, --scenario hard,
# --keep-inputs (keep the drive log, tens of MB).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
mkdir -p out
log=out/demo-build.log
if ! { cmake --preset release &&
  cmake --build --preset release -j "$(nproc)" --target telvar-tile; } \
  >"$log" 2>&1; then
  tail -n 60 "$log" >&2
  echo "demo.sh: the build failed; the whole log is $log" >&2
  exit 1
fi

dir_given=false
for arg in "$@"; do
  case "$arg" in
    --dir | --dir=*) dir_given=true ;;
  esac
done
if $dir_given; then
  exec ./build/release/tools/cli/telvar-tile demo "$@"
fi
exec ./build/release/tools/cli/telvar-tile demo --dir out/demo "$@"
