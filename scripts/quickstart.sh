#!/usr/bin/env bash
# From a fresh clone: installs what is missing, builds, and planarizes a bundled example,
# writing the result and its picture into out/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
bash "$top/scripts/build.sh" "$top/build"
mkdir -p "$top/out"
"$top/build/bin/crossweave" "$top/examples/k33.graphml" -o "$top/out/k33.planar.graphml" \
  --svg "$top/out/k33.planar.svg" --png "$top/out/k33.planar.png"
echo "Wrote out/k33.planar.graphml, out/k33.planar.svg and out/k33.planar.png"
