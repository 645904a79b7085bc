#!/usr/bin/env bash
# Runs scripts/demo.sh as a newcomer would and checks what they get: the
# report and nothing of the build on the terminal, the build's log kept in
# out/, the pages a person opens in the folder the report names, and the
# bulky drive log gone. Run by CI (it builds the release tool, so it is no
# ctest test).
set -euo pipefail
cd "$(dirname "$0")/../../.."

fail() {
  echo "demo_script_check: $*" >&2
  exit 1
}

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
bash scripts/demo.sh --dir "$dir/demo" --seed 2 >"$dir/stdout" 2>"$dir/stderr" ||
  fail "scripts/demo.sh failed: $(tail -n 20 "$dir/stderr")"

if grep -Eq '^\[[0-9]+/[0-9]+\]|Building CXX|Linking CXX|-- Configuring' \
  "$dir/stdout" "$dir/stderr"; then
  fail "the build's output reached the terminal"
fi
[ -s out/demo-build.log ] || fail "no build log in out/demo-build.log"
grep -q '^telvar-tile demo, default town, seed 2' "$dir/stdout" ||
  fail "no report on standard output"
grep -q "files in $dir/demo" "$dir/stdout" || fail "the report names no folder"
for file in demo.html demo.svg demo.geojson report.txt; do
  [ -s "$dir/demo/$file" ] || fail "$file missing from the demo's folder"
done
if find "$dir/demo" -name 'drive*' | grep -q .; then
  fail "the drive log was kept without --keep-inputs"
fi
echo "demo_script_check: scripts/demo.sh prints the report alone and keeps what a person opens"
