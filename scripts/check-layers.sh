#!/usr/bin/env bash
# Fails when a library file includes a header of a layer above its own.
# Layers from the bottom: host < util < asn1 < partial_tile < tile < usage.
# Internal headers are included as "layer/...", public ones as <telvar/...>;
# a public header under include/telvar/ counts for the layer it belongs to
# and may include only <telvar/...> and system headers. The host layer uses
# nothing of the library. Prints one line per offending include.
set -euo pipefail
cd "$(dirname "$0")/.."

# Rank of a layer name; empty for anything that is not a library layer.
rank() {
  case "$1" in
    host) echo 0 ;;
    util) echo 1 ;;
    asn1) echo 2 ;;
    partial_tile) echo 3 ;;
    tile) echo 4 ;;
    usage) echo 5 ;;
    *) echo "" ;;
  esac
}

# Layer of a public header, given its path below include/telvar/.
public_layer() {
  case "$1" in
    host/*) echo host ;;
    export.h) echo util ;;
    asn1/*) echo asn1 ;;
    partial_tile.h) echo partial_tile ;;
    tile_usage_record.h | tile_usage_recorder.h) echo usage ;;
    *) echo tile ;;
  esac
}

failures=0
fail() {
  echo "$1: $2" >&2
  failures=$((failures + 1))
}

while IFS= read -r file; do
  [ -f "$file" ] || continue
  case "$file" in
    include/telvar/*)
      public=1
      layer=$(public_layer "${file#include/telvar/}")
      ;;
    *)
      public=0
      layer=${file%%/*}
      ;;
  esac
  own=$(rank "$layer")

  while IFS= read -r line; do
    target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*//' <<<"$line")
    case "$target" in
      \"*)
        name=${target#\"}
        name=${name%%\"*}
        if [ "$public" = 1 ]; then
          fail "$file" "includes \"$name\" (a public header includes only <telvar/...> and system headers)"
          continue
        fi
        theirs=$(rank "${name%%/*}")
        if [ -z "$theirs" ]; then
          fail "$file" "includes \"$name\" (not a header of a library layer)"
        elif [ "$own" = 0 ] && [ "${name%%/*}" != host ]; then
          fail "$file" "includes \"$name\" (the host layer uses nothing of the library)"
        elif [ "$theirs" -gt "$own" ]; then
          fail "$file" "includes \"$name\" (layer ${name%%/*} is above $layer)"
        fi
        ;;
      \<telvar/*)
        name=${target#<}
        name=${name%%>*}
        their_layer=$(public_layer "${name#telvar/}")
        theirs=$(rank "$their_layer")
        if [ "$own" = 0 ] && [ "$their_layer" != host ]; then
          fail "$file" "includes <$name> (the host layer uses nothing of the library)"
        elif [ "$theirs" -gt "$own" ]; then
          fail "$file" "includes <$name> (layer $their_layer is above $layer)"
        fi
        ;;
    esac
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(git ls-files -co --exclude-standard -- host util asn1 partial_tile \
           tile usage include/telvar | grep -E '\.(h|cc|cpp)$')

if [ "$failures" -gt 0 ]; then
  echo "check-layers: $failures include(s) cross a layer upward" >&2
  exit 1
fi
echo "check-layers: every include stays within its layer or below"
