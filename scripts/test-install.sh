#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The project as its users install it, each way checked from the outside (build-install/):
#  1. the wheel, built offline, installed into a fresh virtual environment of Debian's python3,
#     where the Python tests pass on it; then uninstalled, leaving nothing behind;
#  2. the Debian package made by CPack, installed with apt-get: its program runs, its man page
#     is found, Debian's python3 imports its package, an outside CMake project builds against
#     it with find_package(Crossweave) and planarizes a drawing; then removed, leaving nothing.
# Needs root (or sudo) for apt-get. BUILD=folder of a built tree whose program the Python tests
# compare with (default: build).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
python=/usr/bin/python3
work=$top/build-install
build=${BUILD:-$top/build}
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
rm -rf "$work/venv" "$work/dist" "$work/outside"
mkdir -p "$work"

echo "== the wheel in a fresh virtual environment"
CROSSWEAVE_BUILD_JOBS=$jobs "$python" -m build --no-isolation --wheel --outdir "$work/dist" \
  "$top" >"$work/wheel.log" 2>&1 || { cat "$work/wheel.log"; exit 1; }
wheel=$(ls "$work"/dist/crossweave-*.whl)
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --quiet --no-index --no-deps --root-user-action=ignore "$wheel"
site=$("$work/venv/bin/python" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')
(
  cd /
  found=$(env -u PYTHONPATH -u BRIMEL_PLUGIN_PATH "$work/venv/bin/python" -c \
    'import crossweave; print(crossweave.__file__, *crossweave.plugin_folders())')
  case "$found" in
    "$site/crossweave/__init__.py $site/crossweave/lib/brimel/plugins") ;;
    *) echo "the wheel's package is not the one imported, or looks elsewhere: $found"; exit 1 ;;
  esac
  env -u PYTHONPATH -u BRIMEL_PLUGIN_PATH CROSSWEAVE_TEST_INSTALLED=1 CROSSWEAVE_BUILD_DIR="$build" \
    "$work/venv/bin/python" -B -m pytest -q -p no:cacheprovider "$top/tests/python"
)
"$work/venv/bin/pip" uninstall --quiet --yes --root-user-action=ignore crossweave
if [ -e "$site/crossweave" ] || ls "$site" | grep -qi '^crossweave'; then
  echo "pip uninstall left files behind:"; ls -R "$site" | grep -i crossweave; exit 1
fi

echo "== the Debian package"
cmake -S "$top" -B "$work/deb" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCROSSWEAVE_WERROR=ON -DCROSSWEAVE_BUILD_TESTS=OFF -DCROSSWEAVE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$work/deb" -j"$jobs" >/dev/null
(cd "$work/deb" && rm -f crossweave_*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$work"/deb/crossweave_*.deb)
if dpkg-query -W -f='${Status}' crossweave 2>/dev/null | grep -q "install ok installed"; then
  echo "a crossweave package is installed already; remove it first"; exit 1
fi
remove() { "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q crossweave >/dev/null; }
trap remove EXIT
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  "$deb" >/dev/null
files=$(dpkg -L crossweave)
(
  cd "$work"
  /usr/bin/crossweave --version
  /usr/bin/crossweave -q "$top/examples/k33.graphml" -o "$work/k33.planar.graphml"
  grep -q 'crossing' "$work/k33.planar.graphml"
  if command -v man >/dev/null; then
    man -w crossweave >/dev/null
  fi
  [ -f /usr/share/man/man1/crossweave.1.gz ]
  env -u PYTHONPATH -u BRIMEL_PLUGIN_PATH "$python" -c '
import crossweave, networkx as nx
assert crossweave.__file__.startswith("/usr/lib/python3/dist-packages/"), crossweave.__file__
G = nx.complete_graph(6)
H = crossweave.planarize(G, nx.circular_layout(G))
assert nx.check_planarity(H)[0]
print("Debian python3:", crossweave.__version__, H.number_of_nodes() - 6, "crossing points")'
  bash "$top/tests/consumer/run.sh" --installed /usr
)
trap - EXIT
remove
left=0
while IFS= read -r path; do
  if [ -f "$path" ] || [ -L "$path" ]; then
    echo "left after removal: $path"; left=1
  fi
done <<<"$files"
if [ -e /usr/lib/python3/dist-packages/crossweave ]; then
  echo "left after removal: /usr/lib/python3/dist-packages/crossweave"; left=1
fi
[ "$left" -eq 0 ]
echo "== installed and removed cleanly: wheel $(basename "$wheel"), package $(basename "$deb")"
