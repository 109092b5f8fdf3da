#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the crossweave Python package for Debian's python3, offline from this repository, with
# pip: the extension, the plug-in and its libraries inside the package. By default into the
# user's site-packages; PYTHON_DIR=folder installs into that folder instead (put it on
# PYTHONPATH); VENV=folder into that virtual environment (made with the system's packages
# visible when it does not exist). `pip uninstall crossweave` removes it again.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
python=/usr/bin/python3
bash "$top/scripts/setup.sh"
pip_args=(--quiet --no-build-isolation --no-deps --root-user-action=ignore)
if [ -n "${VENV:-}" ]; then
  [ -x "$VENV/bin/python" ] || "$python" -m venv --system-site-packages "$VENV"
  python=$VENV/bin/python
  target=$("$python" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')
elif [ -n "${PYTHON_DIR:-}" ]; then
  mkdir -p "$PYTHON_DIR"
  target=$(cd "$PYTHON_DIR" && pwd)
  pip_args+=(--target "$target" --upgrade)
else
  target=$("$python" -c 'import site; print(site.getusersitepackages())')
  pip_args+=(--user)
  # Debian marks its Python as managed by apt; a user install with --no-deps changes nothing of
  # it, and is what this script is for.
  if "$python" -c 'import sys, sysconfig, os; sys.exit(not os.path.exists(
      os.path.join(sysconfig.get_paths()["stdlib"], "EXTERNALLY-MANAGED")))'; then
    pip_args+=(--break-system-packages)
  fi
fi
CROSSWEAVE_BUILD_JOBS=${CROSSWEAVE_BUILD_JOBS:-8} "$python" -m pip install "${pip_args[@]}" "$top"
# The copy just installed must be the one imported, with its own plug-in.
cd /
env -u BRIMEL_PLUGIN_PATH PYTHONPATH="${PYTHON_DIR:+$target}" "$python" -c '
import sys, crossweave
expected = sys.argv[1] + "/crossweave/__init__.py"
if crossweave.__file__ != expected:
    sys.exit(f"another copy of crossweave is imported: {crossweave.__file__}, not {expected}")
crossweave.planarize_segments([[0, 0], [1, 1], [0, 1], [1, 0]], [[0, 1], [2, 3]])' "$target"
echo "Installed crossweave $("$python" -c 'import sys; sys.path.insert(0, sys.argv[1]); import crossweave; print(crossweave.__version__)' "$target") into $target"
