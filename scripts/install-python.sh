#!/usr/bin/env bash
# Installs the crossweave Python package for Debian's python3, offline from this repository:
# the package into the user's site-packages, the libraries and the plug-in under ~/.local
# (or under PREFIX and the given Python folder: PREFIX=/opt/cw PYTHON_DIR=/opt/cw/py ...).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
python=/usr/bin/python3
bash "$top/scripts/setup.sh"
prefix=${PREFIX:-$HOME/.local}
site=${PYTHON_DIR:-$("$python" -c 'import site; print(site.getusersitepackages())')}
build=$top/build-user
bash "$top/scripts/build.sh" "$build" -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCROSSWEAVE_PYTHON_INSTALL_DIR="$site" -DCROSSWEAVE_BUILD_TESTS=OFF \
  -DCROSSWEAVE_BUILD_BENCHMARKS=OFF
cmake --install "$build" >/dev/null
cd /
env -u PYTHONPATH -u BRIMEL_PLUGIN_PATH "$python" -c \
  'import crossweave; crossweave.planarize_segments([[0, 0], [1, 1], [0, 1], [1, 0]], [[0, 1], [2, 3]])'
echo "Installed crossweave into $site (libraries and plug-in under $prefix)"
