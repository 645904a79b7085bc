#!/usr/bin/env bash
# Makes sure the Debian packages that building and testing need are present.
# As root it installs the missing ones; otherwise it prints the apt-get line
# to run and fails.
#   scripts/deps.sh          building, testing, the format check
#   scripts/deps.sh --fuzz   also clang and its libFuzzer runtime
set -euo pipefail

packages=(cmake ninja-build g++ libssl-dev zlib1g-dev openssl libgtest-dev
  libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev pkg-config
  clang-format libsqlite3-dev)
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-dev)
fi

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
