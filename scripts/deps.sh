#!/usr/bin/env bash
# Makes sure the Debian packages that building and testing need are present.
# As root it installs the missing ones; otherwise it prints the apt-get line
# to run and fails.
#   scripts/deps.sh [GROUP...]  also the packages of each group named:
#     fuzz  clang with its sanitizer and libFuzzer runtimes, the symbolizer
#           (fuzz/run)
#     tidy  clang-tidy (scripts/tidy.sh)
#     python  pybind11 and Python's headers for the telvar_tile module,
#           numpy, pandas, Dask's distributed and pytest for its tests
#     cross the cross compilers for i686, s390x and aarch64 and the user-mode
#           emulator (scripts/cross-test.sh)
set -euo pipefail

packages=(cmake ninja-build g++ libssl-dev zlib1g-dev openssl libgtest-dev
  libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev pkg-config
  clang-format libsqlite3-dev dpkg-dev file groff-base)
for group in "$@"; do
  case "${group#--}" in
    fuzz) packages+=(clang-14 libclang-rt-14-dev llvm-14) ;;
    tidy) packages+=(clang-tidy-14) ;;
    python)
      packages+=(pybind11-dev python3-dev python3-numpy python3-pandas
        python3-distributed python3-pytest)
      ;;
    cross) packages+=(g++-i686-linux-gnu g++-s390x-linux-gnu
      g++-aarch64-linux-gnu qemu-user) ;;
    *)
      echo "deps.sh: unknown package group: $group" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q "${missing[@]}"
else
  echo "Missing Debian packages. Run as root:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
