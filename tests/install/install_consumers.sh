#!/usr/bin/env bash
# Installs the build into a fresh prefix and builds four programs against
# the library, each the way a user would: the lookup example through
# find_package, a program that calls only TileFile, a consumer through
# pkg-config, and a project that adds the source tree with add_subdirectory.
# Each is run.
#   install_consumers.sh BUILD_DIR SOURCE_DIR CXX MAKE_FUZZ_SEEDS
# For a cross build the environment gives TELVAR_CROSS_TOOLCHAIN (the
# toolchain file), TELVAR_SYSROOT and TELVAR_CROSS_RUN (the command that runs
# a target program, its words split at spaces): the consumers are built with
# the same toolchain and every program runs through that command.
set -euo pipefail
build_dir=$1
source_dir=$2
export CXX=$3
make_fuzz_seeds=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cross_options=()
cxx_flags=()
run=()
if [ -n "${TELVAR_CROSS_TOOLCHAIN:-}" ]; then
  # The installed package lies outside the sysroot; everything it needs
  # inside.
  cross_options=(-DCMAKE_TOOLCHAIN_FILE="$TELVAR_CROSS_TOOLCHAIN"
    -DTELVAR_SYSROOT="$TELVAR_SYSROOT" -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=BOTH)
  cxx_flags=(--sysroot="$TELVAR_SYSROOT")
  read -r -a run <<<"$TELVAR_CROSS_RUN"
  PKG_CONFIG_LIBDIR=$(printf '%s:' "$TELVAR_SYSROOT"/usr/lib/*/pkgconfig)
  export PKG_CONFIG_LIBDIR=$PKG_CONFIG_LIBDIR$TELVAR_SYSROOT/usr/share/pkgconfig
fi

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build_dir" --prefix "$prefix" >/dev/null

# The run path of an ELF file, empty when it has none.
run_path() {
  readelf -d "$1" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p'
}

# libtelvar_tile finds libtelvar_host beside it, wherever the prefix lies;
# libtelvar_host needs nothing of its own. The installed tool reaches both
# through its own run path, from the install layout.
tile_lib=$(echo "$prefix"/lib*/libtelvar_tile.so)
host_lib=$(echo "$prefix"/lib*/libtelvar_host.so)
# shellcheck disable=SC2016  # the run path is the literal text $ORIGIN
[ "$(run_path "$tile_lib")" = '$ORIGIN' ] ||
  fail "$tile_lib: run path '$(run_path "$tile_lib")', not \$ORIGIN"
[ -z "$(run_path "$host_lib")" ] || fail "$host_lib carries a run path"
if [ -x "$prefix/bin/telvar-tile" ]; then
  "${run[@]}" "$prefix/bin/telvar-tile" --version >/dev/null ||
    fail "installed telvar-tile does not start"
fi

# A stored tile to look up in: the fuzz seeds hold tiles whose APs are
# 00:11:22:33:00:01 and on.
"${run[@]}" "$make_fuzz_seeds" "$work/seeds" >/dev/null
tile=$work/seeds/fuzz_tile_file/tile1

check_lookup() {
  local program=$1
  "${run[@]}" "$program" | grep -q "re-encoded header matches" ||
    fail "$program: built-in header"
  "${run[@]}" "$program" "$tile" 00:11:22:33:00:02 |
    grep -q "00:11:22:33:00:02 found" ||
    fail "$program: lookup of a present AP"
  "${run[@]}" "$program" "$tile" 00:11:22:33:00:09 | grep -q "not found" ||
    fail "$program: lookup of an absent AP"
}

configure() {
  cmake -G Ninja -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    "${cross_options[@]}" "$@" >/dev/null
}

# 1. find_package(TelvarTile) from the installed prefix.
configure -S "$source_dir/examples/lookup" -B "$work/find_package" \
  -DCMAKE_PREFIX_PATH="$prefix"
cmake --build "$work/find_package" >/dev/null
check_lookup "$work/find_package/lookup"
echo "find_package consumer passed"

# 2. A program that calls only TileFile, linked with --as-needed: it lists
# libtelvar_tile alone, and runs without LD_LIBRARY_PATH, the loader finding
# libtelvar_host through libtelvar_tile's run path.
configure -S "$source_dir/tests/install/tile_file_consumer" \
  -B "$work/tile_file_consumer" -DCMAKE_PREFIX_PATH="$prefix"
cmake --build "$work/tile_file_consumer" >/dev/null
consumer=$work/tile_file_consumer/tile_file_consumer
needed=$(readelf -d "$consumer" | grep NEEDED)
grep -q libtelvar_tile <<<"$needed" || fail "$consumer does not list libtelvar_tile"
if grep -q libtelvar_host <<<"$needed"; then
  fail "$consumer lists libtelvar_host: it does not show the loader's search"
fi
env -u LD_LIBRARY_PATH "${run[@]}" "$consumer" "$tile" |
  grep -q "^3 access points$" ||
  fail "TileFile-only consumer"
echo "TileFile-only consumer passed"

# 3. pkg-config: every installed header compiles on its own, and a program
# builds from the flags pkg-config gives and nothing else.
pc=$(find "$prefix" -name telvar-tile.pc)
[ -n "$pc" ] || fail "telvar-tile.pc not installed"
export PKG_CONFIG_PATH=${pc%/*}
flags=$(pkg-config --cflags telvar-tile)
includedir=$(pkg-config --variable=includedir telvar-tile)
while IFS= read -r header; do
  echo "#include <${header#"$includedir"/}>" |
    $CXX "${cxx_flags[@]}" -std=c++17 -Wall -Wextra -Werror $flags -x c++ \
      -fsyntax-only - ||
    fail "${header#"$includedir"/} does not compile on its own"
done < <(find "$includedir/telvar" -name '*.h')
# shellcheck disable=SC2046  # the flags are words
$CXX "${cxx_flags[@]}" -std=c++17 -Wall -Wextra -Werror \
  "$source_dir/tests/install/pkg_config_consumer.cc" \
  $(pkg-config --cflags --libs telvar-tile) -o "$work/pkg_config_consumer"
LD_LIBRARY_PATH=$(pkg-config --variable=libdir telvar-tile) \
  "${run[@]}" "$work/pkg_config_consumer" | grep -q "latitude_deg" ||
  fail "pkg-config consumer"
echo "pkg-config consumer passed"

# 4. add_subdirectory of the source tree: the libraries only, no tests,
# tools or fuzz targets of the library's own. Built as a distribution would
# package it, the installed library carries no run path.
configure -S "$source_dir/tests/install/add_subdirectory" \
  -B "$work/add_subdirectory" -DTELVAR_SOURCE_DIR="$source_dir" \
  -DTELVAR_INSTALL_RUNPATH=OFF
for part in tests tools fuzz; do
  [ ! -e "$work/add_subdirectory/telvar/$part" ] ||
    fail "add_subdirectory configured the library's $part"
done
cmake --build "$work/add_subdirectory" >/dev/null
check_lookup "$work/add_subdirectory/lookup"
cmake --install "$work/add_subdirectory" --prefix "$work/packaged" >/dev/null
packaged_lib=$(echo "$work"/packaged/lib*/libtelvar_tile.so)
[ -f "$packaged_lib" ] || fail "add_subdirectory install: no libtelvar_tile.so"
[ -z "$(run_path "$packaged_lib")" ] ||
  fail "TELVAR_INSTALL_RUNPATH=OFF: $packaged_lib carries a run path"
echo "add_subdirectory consumer passed"
