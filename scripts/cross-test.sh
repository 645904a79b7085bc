#!/usr/bin/env bash
# Builds the library, its tools and tests for another target with Debian's
# cross compiler and runs the whole suite there: 32-bit x86 natively on the
# x86-64 kernel, s390x (big-endian) and aarch64 under qemu-user.
#   scripts/cross-test.sh i686|s390x|aarch64 [CTEST_ARGS...]
#
# The target's libraries come from a sysroot of its Debian packages, fetched
# with an apt state of its own and unpacked with dpkg -x: the machine's
# package state is not touched and no dpkg architecture is added (multiarch
# would need the target's package versions to equal the installed ones).
# Benchmarks and fuzzers are left to the native runs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

arch=${1:-}
case "$arch" in
  i686) debian_arch=i386 multiarch=i386-linux-gnu ;;
  s390x) debian_arch=s390x multiarch=s390x-linux-gnu ;;
  aarch64) debian_arch=arm64 multiarch=aarch64-linux-gnu ;;
  *)
    echo "usage: $0 i686|s390x|aarch64 [CTEST_ARGS...]" >&2
    exit 2
    ;;
esac
shift

jobs=${TELVAR_JOBS:-$(nproc)}
work=$root/build/cross-$arch
sysroot=$work/sysroot
build=$work/build

packages=(libc6 libc6-dev libstdc++6 libstdc++-12-dev libgcc-s1 libgcc-12-dev
  libcrypt1 libcrypt-dev linux-libc-dev libssl3 libssl-dev zlib1g zlib1g-dev
  libgtest-dev libgmock-dev libcli11-dev nlohmann-json3-dev)

bash scripts/deps.sh cross

# apt with a state and cache of the target's own, and nothing installed.
target_apt() {
  apt-get -q -o Dir::State="$work/apt/state" \
    -o Dir::State::status="$work/apt/state/status" \
    -o Dir::Cache="$work/apt/cache" \
    -o APT::Architecture="$debian_arch" \
    -o APT::Architectures::="$debian_arch" "$@"
}

make_sysroot() {
  rm -rf "$work/apt" "$sysroot"
  mkdir -p "$work/apt/state/lists/partial" "$work/apt/cache/archives/partial" \
    "$work/apt/debs" "$sysroot"
  touch "$work/apt/state/status"
  target_apt update >/dev/null
  (cd "$work/apt/debs" && target_apt download "${packages[@]}" >/dev/null)
  for deb in "$work/apt/debs"/*.deb; do
    dpkg -x "$deb" "$sysroot"
  done
  # The packages' absolute links name the host's files; point them into the
  # sysroot, or the linker finds only static archives.
  find "$sysroot" -type l -lname '/*' -print0 |
    while IFS= read -r -d '' link; do
      ln -sfn "$sysroot$(readlink "$link")" "$link"
    done
  # The libraries a natively run 32-bit program needs beyond the host's C
  # library for the target.
  mkdir -p "$sysroot/run-lib"
  for lib in libcrypto.so.3 libssl.so.3 libz.so.1 libstdc++.so.6 libgcc_s.so.1; do
    ln -sfn "$(find "$sysroot" -name "$lib" | head -n 1)" "$sysroot/run-lib/$lib"
  done
  printf '%s\n' "${packages[@]}" >"$sysroot/.packages"
}

if ! cmp -s <(printf '%s\n' "${packages[@]}") "$sysroot/.packages" 2>/dev/null; then
  echo "cross-test: making the $arch sysroot"
  make_sysroot
fi

cmake -G Ninja -S "$root" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$arch-linux-gnu.cmake" \
  -DTELVAR_SYSROOT="$sysroot" -DCMAKE_BUILD_TYPE=Debug -DTELVAR_WERROR=ON \
  -DTELVAR_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
