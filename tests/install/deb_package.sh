#!/usr/bin/env bash
# Makes the Debian package of the build with `cpack -G DEB`, checks its
# control fields, unpacks it into a scratch root and runs what it holds
# there: the tool, when the build has it, and a program built against the
# unpacked headers and CMake package that loads a tile through TileFile,
# without LD_LIBRARY_PATH.
#   deb_package.sh BUILD_DIR SOURCE_DIR CXX VERSION WITH_TOOL MAKE_FUZZ_SEEDS
# A cross build gives what install_consumers.sh takes from the environment
# and TELVAR_CROSS_DEBIAN_ARCH, the package's architecture.
set -euo pipefail
build_dir=$1
source_dir=$2
cxx=$3
version=$4
with_tool=$5
make_fuzz_seeds=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cross_options=()
run=()
architecture=$(dpkg --print-architecture)
if [ -n "${TELVAR_CROSS_TOOLCHAIN:-}" ]; then
  cross_options=(-DCMAKE_TOOLCHAIN_FILE="$TELVAR_CROSS_TOOLCHAIN"
    -DTELVAR_SYSROOT="$TELVAR_SYSROOT" -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=BOTH)
  read -r -a run <<<"$TELVAR_CROSS_RUN"
  architecture=$TELVAR_CROSS_DEBIAN_ARCH
fi

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work/package" \
  >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  fail "cpack -G DEB"
}
debs=("$work"/package/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "not one .deb: ${debs[*]}"
fi
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = telvar-tile ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$architecture" ] ||
  fail "Architecture: $(field Architecture)"
for dependency in libssl3 zlib1g libstdc++6; do
  field Depends | grep -q "$dependency" ||
    fail "Depends lacks $dependency: $(field Depends)"
done

root=$work/root
dpkg -x "$deb" "$root"
if [ -n "$(find "$root" -path '*/dist-packages/telvar_tile' -type d)" ]; then
  field Recommends | grep -q python3-numpy ||
    fail "holds the Python module, but Recommends lacks python3-numpy: $(field Recommends)"
fi
usr=$root/usr
for file in include/telvar/tile_file.h include/telvar/version.h \
  lib/cmake/TelvarTile/TelvarTileConfig.cmake lib/pkgconfig/telvar-tile.pc; do
  [ -f "$usr/$file" ] || fail "package lacks /usr/$file"
done
[ -n "$(find "$usr" -name 'libtelvar_tile.so.*' -type f)" ] ||
  fail "package lacks libtelvar_tile.so"

"${run[@]}" "$make_fuzz_seeds" "$work/seeds" >/dev/null
tile=$work/seeds/fuzz_tile_file/tile1

if [ "$with_tool" = 1 ]; then
  tool=$usr/bin/telvar-tile
  [ -x "$tool" ] || fail "package lacks /usr/bin/telvar-tile"
  for file in share/man/man1/telvar-tile.1 \
    share/bash-completion/completions/telvar-tile; do
    [ -f "$usr/$file" ] || fail "package lacks /usr/$file"
  done
  [ "$(env -u LD_LIBRARY_PATH "${run[@]}" "$tool" --version)" = \
    "telvar-tile $version" ] || fail "packaged telvar-tile --version"
  env -u LD_LIBRARY_PATH "${run[@]}" "$tool" verify "$tile" >/dev/null ||
    fail "packaged telvar-tile verify"
fi

cmake -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$usr" \
  "${cross_options[@]}" -S "$source_dir/tests/install/tile_file_consumer" \
  -B "$work/consumer" >/dev/null
cmake --build "$work/consumer" >/dev/null
env -u LD_LIBRARY_PATH "${run[@]}" "$work/consumer/tile_file_consumer" "$tile" |
  grep -q "^3 access points$" || fail "consumer of the unpacked package"
echo "Debian package passed: $(basename "$deb")"
