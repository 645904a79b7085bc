#!/usr/bin/env bash
# Fails when a library or tools file includes a header of a layer above its
# own.
# Library layers from the bottom: host < util < asn1 < partial_tile < tile
# < usage. Internal headers are included as "layer/...", public ones as
# <telvar/...>; a public header under include/telvar/ counts for the layer
# it belongs to and may include only <telvar/...> and system headers. The
# host layer uses nothing of the library.
# Tools layers from the bottom, all above the library: tools/common <
# tools/writer < tools/positioning < tools/demo < tools/cli. A tools file may
# include any library header and "tools/layer/..." of its own layer or one
# below; the library includes nothing of tools/.
# Prints one line per offending include.
#   scripts/check-layers.sh [ROOT]  checks the tree at ROOT (default: this
#                                   repository)
set -euo pipefail
if [ $# -gt 0 ]; then
  cd "$1"
else
  cd "$(dirname "$0")/.."
fi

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

# Rank of a tools layer name; empty for anything else.
tools_rank() {
  case "$1" in
    common) echo 0 ;;
    writer) echo 1 ;;
    positioning) echo 2 ;;
    demo) echo 3 ;;
    cli) echo 4 ;;
    *) echo "" ;;
  esac
}

# Layer of a public header, given its path below include/telvar/.
public_layer() {
  case "$1" in
    host/*) echo host ;;
    export.h | version.h) echo util ;;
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

# A tools file: "tools/<layer>/..." of its own layer or below, and any
# header of the library.
check_tools_file() {
  local file=$1 layer own line target name theirs
  layer=${file#tools/}
  layer=${layer%%/*}
  own=$(tools_rank "$layer")
  if [ -z "$own" ]; then
    fail "$file" "lies in no layer of tools/ (common, writer, positioning, demo, cli)"
    return
  fi
  while IFS= read -r line; do
    target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*//' <<<"$line")
    case "$target" in
      \"tools/*)
        name=${target#\"}
        name=${name%%\"*}
        theirs=${name#tools/}
        theirs=$(tools_rank "${theirs%%/*}")
        if [ -z "$theirs" ]; then
          fail "$file" "includes \"$name\" (not a header of a tools layer)"
        elif [ "$theirs" -gt "$own" ]; then
          fail "$file" "includes \"$name\" (tools layer ${name#tools/} is above $layer)"
        fi
        ;;
      \"*)
        name=${target#\"}
        name=${name%%\"*}
        if [ -z "$(rank "${name%%/*}")" ]; then
          fail "$file" "includes \"$name\" (neither a tools nor a library header)"
        fi
        ;;
    esac
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$file" || true)
}

# The files to check: tracked and untracked-but-not-ignored ones in a git
# work tree, every file elsewhere.
list_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -co --exclude-standard -- "$@"
  else
    find "$@" -type f 2>/dev/null || true
  fi
}

while IFS= read -r file; do
  [ -f "$file" ] || continue
  case "$file" in
    tools/*)
      check_tools_file "$file"
      continue
      ;;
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
done < <(list_files host util asn1 partial_tile tile usage include/telvar tools |
           grep -E '\.(h|cc|cpp)$')

if [ "$failures" -gt 0 ]; then
  echo "check-layers: $failures include(s) cross a layer upward" >&2
  exit 1
fi
echo "check-layers: every include stays within its layer or below"
