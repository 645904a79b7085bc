#!/usr/bin/env bash
# Fails when a C++ source or header differs from what clang-format makes of
# it with the project's .clang-format, and when clang-format is missing
# (scripts/deps.sh installs it).
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null 2>&1; then
  echo "clang-format not found; install it with scripts/deps.sh" >&2
  exit 1
fi
git ls-files '*.cc' '*.h' | xargs clang-format --dry-run -Werror
echo "format check passed"
