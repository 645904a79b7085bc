#!/usr/bin/env bash
# Installs the build into a scratch prefix, builds a program against the
# installed headers and libraries alone, and runs it.
#   install_smoke.sh BUILD_DIR SOURCE_DIR CXX
set -euo pipefail
build_dir=$1
source_dir=$2
cxx=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
"$cxx" -std=c++17 -Wall -Wextra -Werror \
  -I"$prefix/include" \
  "$source_dir/tests/install/consumer.cc" \
  -L"$prefix/lib" -ltelvar_tile -ltelvar_host -Wl,-rpath,"$prefix/lib" \
  -o "$prefix/consumer"
"$prefix/consumer" | grep -q "latitude_deg"
echo "installed library and headers serve a consumer"
