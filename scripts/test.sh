#!/usr/bin/env bash
# From a fresh clone: installs what is missing, builds, and runs every test — in a Release build
# and again in an AddressSanitizer/UBSan build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
bash "$top/scripts/setup.sh"

bash "$top/scripts/build.sh" "$top/build"
ctest --test-dir "$top/build" -j"$jobs" --output-on-failure

bash "$top/scripts/build.sh" "$top/build-asan" -DCROSSWEAVE_SANITIZE=ON \
  -DCROSSWEAVE_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir "$top/build-asan" -j"$jobs" --output-on-failure
