#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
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

# The same from Python, on a circular layout of K12, with the package from the build tree.
PYTHONPATH="$top/build/python" /usr/bin/python3 -c '
import networkx as nx, crossweave
G = nx.complete_graph(12)
H = crossweave.planarize(G, nx.circular_layout(G))
print("Python: K12 circular layout:", H.number_of_nodes() - 12, "crossing points, planar:",
      nx.check_planarity(H)[0])'
