#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each for the seconds given
# (default 60), all at once; a finding ends the script with status 3 (a build that fails, with
# its own). The targets: one reader per format of the program's format table (the build writes
# their names to formats.txt), and planarize (the plug-in's run through the library).
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]   (targets: the format names, planarize)
# CROSSWEAVE_FUZZ_FLAGS adds libFuzzer options (docs/fuzzing.md has the long run's).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
formats=("$@")
dir=${CROSSWEAVE_FUZZ_DIR:-$top/build-fuzz}

CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCROSSWEAVE_WERROR=ON -DCROSSWEAVE_SANITIZE=ON -DCROSSWEAVE_FUZZ=ON \
  -DCROSSWEAVE_BUILD_TESTS=OFF -DCROSSWEAVE_BUILD_BENCHMARKS=OFF >/dev/null
[ ${#formats[@]} -gt 0 ] || mapfile -t formats < <(cat "$dir/formats.txt"; echo planarize)
cmake --build "$dir" -j"${CROSSWEAVE_BUILD_JOBS:-$(nproc)}" --target "${formats[@]/#/fuzz_}"

pids=()
for f in "${formats[@]}"; do
  # The corpus grows in the build folder; the samples in tests/data only seed it.
  mkdir -p "$dir/corpus/$f" "$dir/findings/$f"
  # A reader starts from its format's samples and dictionary; the run's drawings are bytes.
  seeds=()
  [ -f "$top/fuzz/$f.dict" ] && seeds+=(-dict="$top/fuzz/$f.dict")
  [ -d "$top/tests/data/$f" ] && seeds+=("$top/tests/data/$f/valid" "$top/tests/data/$f/invalid")
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
    "$dir/bin/fuzz_$f" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
    -max_len=65536 -print_final_stats=1 ${CROSSWEAVE_FUZZ_FLAGS:-} \
    -artifact_prefix="$dir/findings/$f/" "$dir/corpus/$f" "${seeds[@]}" \
    >"$dir/findings/$f.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!formats[@]}"; do
  f=${formats[$i]}
  if wait "${pids[$i]}"; then
    # (Fork mode prints no final statistics: its last status line counts the runs.)
    runs=$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$dir/findings/$f.log" |
      grep -o '[0-9]*$' || true)
    [ -n "$runs" ] || runs=$(grep -a -o '^#[0-9]*' "$dir/findings/$f.log" | tail -1 | tr -d '#')
    echo "fuzz $f: $runs runs in ${seconds} s, nothing found"
  else
    status=3
    echo "fuzz $f: FOUND a fault (log: $dir/findings/$f.log, input in $dir/findings/$f/)"
    grep -a -m1 -A12 -E '^==[0-9]+==ERROR|runtime error|round trip through|planarization, ' \
      "$dir/findings/$f.log" || true
  fi
done
exit $status
