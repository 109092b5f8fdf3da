#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the consumer against the installed packages and runs its programs: from a scratch
# prefix that the built project is installed into (run.sh BUILD), or from where they are
# installed already (run.sh --installed [PREFIX], e.g. the Debian package's /usr).
set -euo pipefail
source=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if [ "$1" = --installed ]; then
  prefix=${2:-/usr}
else
  prefix=$scratch/prefix
  cmake --install "$1" --prefix "$prefix" >/dev/null
fi
libdir=$(find "$prefix" -name 'libcrossweave-planarize-*.so' -printf '%h\n' -quit)
PKG_CONFIG_PATH="$libdir/pkgconfig" cmake -S "$source" -B "$scratch/build" \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/build" >/dev/null
export LD_LIBRARY_PATH=$libdir
"$scratch/build/consumer-host"
"$scratch/build/consumer-planarize"
"$scratch/build/consumer-planarize-pc"
