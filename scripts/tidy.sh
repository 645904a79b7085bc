#!/usr/bin/env bash
# Runs clang-tidy (checks in .clang-tidy) over every source file of the
# library: host/ util/ asn1/ tile/ partial_tile/ usage/, not the tests or
# tools. Uses build/default/compile_commands.json, configuring the default
# preset when it is missing or out of date. Fails on any warning.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh tidy
tidy=$(command -v clang-tidy-14 || command -v clang-tidy)

db=build/default/compile_commands.json
root=$(pwd)
dirs='^(host|util|asn1|tile|partial_tile|usage)/'

# The library's translation units, as the build compiles them.
units() {
  sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$db" | sed "s|^$root/||" |
    grep -E "$dirs" | sort -u
}

# Configure when the database is missing or lacks a source file (a file
# added since it was written).
sources=$(find host util asn1 tile partial_tile usage -name '*.cc' | sort)
if [ ! -f "$db" ] || [ -n "$(comm -23 <(echo "$sources") <(units))" ]; then
  cmake --preset default >/dev/null
fi
mapfile -t files < <(units)
if [ ${#files[@]} -eq 0 ]; then
  echo "tidy.sh: no library sources in $db" >&2
  exit 1
fi

out=$(mktemp)
trap 'rm -f "$out"' EXIT
# One clang-tidy process per file: several files in one process changed
# what the analyser reported.
status=0
printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc)" -n 1 "$tidy" -p build/default --quiet >"$out" 2>&1 ||
  status=$?

# The same header finding comes once per file that includes it.
findings=$(grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' "$out" |
  sed "s|^$root/||" | sort -u || true)
if [ -n "$findings" ]; then
  echo "$findings"
  echo "clang-tidy: $(echo "$findings" | wc -l) findings in ${#files[@]} files" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  cat "$out" >&2
  echo "clang-tidy failed (exit $status)" >&2
  exit 1
fi
echo "clang-tidy: ${#files[@]} files, no findings"
