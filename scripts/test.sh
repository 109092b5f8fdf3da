#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# From a fresh clone: installs what is missing, checks the formatting, builds, and runs every
# test — in a Release build, the installed forms (wheel, Debian package), an AddressSanitizer/UBSan
# build, a clang ThreadSanitizer build and a clang Debug build (assertions on, then clang-tidy) —
# then runs each fuzz target briefly (CROSSWEAVE_FUZZ_SECONDS, default 45; 0 leaves it out).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
bash "$top/scripts/setup.sh"

# The house rules first: every source as .clang-format writes it.
bash "$top/scripts/check-style.sh"

bash "$top/scripts/build.sh" "$top/build"
ctest --test-dir "$top/build" -j"$jobs" --output-on-failure

# The wheel in a fresh virtual environment, the Debian package installed and removed, an outside
# CMake project against it.
BUILD="$top/build" bash "$top/scripts/test-install.sh"

bash "$top/scripts/build.sh" "$top/build-asan" -DCROSSWEAVE_SANITIZE=ON \
  -DCROSSWEAVE_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir "$top/build-asan" -j"$jobs" --output-on-failure

# ThreadSanitizer on the library, plug-in and program tests (about a minute), whose exact and snap
# runs take several threads. The end-to-end scripts are left out: the sanitizer's address space
# defeats their memory limit, and it holds signals back past their timing.
CC=clang CXX=clang++ bash "$top/scripts/build.sh" "$top/build-tsan" -DCROSSWEAVE_SANITIZE_THREAD=ON \
  -DCROSSWEAVE_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$top/build-tsan" -j"$jobs" --output-on-failure \
  -E '^e2e\.'

CC=clang CXX=clang++ bash "$top/scripts/build.sh" "$top/build-clang-debug" \
  -DCROSSWEAVE_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug
ctest --test-dir "$top/build-clang-debug" -j"$jobs" --output-on-failure
# The .clang-tidy checks over every file that build compiles.
bash "$top/scripts/check-style.sh" "$top/build-clang-debug"

# A fixed seed keeps the short run close from one machine to the next (not the same: the values
# the targets compare steer the mutations). Long runs (docs/fuzzing.md) take other seeds.
seconds=${CROSSWEAVE_FUZZ_SECONDS:-45}
# A short run explores: what it finds is shown and kept in build-fuzz/findings for a test to be
# written, but fails the script only when the fuzz targets do not build or run; the tests above
# decide.
if [ "$seconds" -gt 0 ]; then
  status=0
  CROSSWEAVE_FUZZ_FLAGS="${CROSSWEAVE_FUZZ_FLAGS:--seed=1}" bash "$top/scripts/fuzz.sh" "$seconds" ||
    status=$?
  if [ "$status" -eq 3 ]; then
    echo "test.sh: WARNING: fuzzing found faults (above; inputs in build-fuzz/findings)"
  elif [ "$status" -ne 0 ]; then
    exit "$status"
  fi
fi
