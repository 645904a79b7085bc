#!/usr/bin/env bash
# Fails when a C++ source or header differs from what clang-format makes of
# it with the project's .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null 2>&1; then
  echo "clang-format not found; format check skipped"
  exit 0
fi
git ls-files '*.cc' '*.h' | xargs clang-format --dry-run -Werror
echo "format check passed"
