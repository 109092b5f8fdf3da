#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The house rules as checks: every C++ file as .clang-format writes it, and, given a build folder
# with compile_commands.json, the .clang-tidy checks over every compiled file.
#   scripts/check-style.sh            formatting only
#   scripts/check-style.sh BUILD      formatting, then clang-tidy with BUILD's compile commands
#   scripts/check-style.sh --fix      rewrites the files in place instead of checking them
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.cxx')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}"; then
  echo "check-style.sh: files differ from .clang-format (scripts/check-style.sh --fix rewrites them)" >&2
  exit 1
fi
if [ $# -gt 0 ]; then
  build=$1
  [ -f "$build/compile_commands.json" ] || {
    echo "check-style.sh: no compile_commands.json in $build" >&2
    exit 1
  }
  # Only the project's own sources; generated files and outside code are left to their makers.
  run-clang-tidy -p "$build" -j "$(nproc)" -quiet "$top/(Crossweave|planarize|apps|src|python|fuzz|bench|tests)/" \
    >"$build/clang-tidy.log" 2>&1 || {
    sed 's/\x1b\[[0-9;]*m//g' "$build/clang-tidy.log" | grep -E ' (warning|error): ' | sort -u >&2
    echo "check-style.sh: clang-tidy found the above" >&2
    exit 1
  }
fi
