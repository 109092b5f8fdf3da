#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configures and builds the project into the folder given (default: build), Release.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build}
shift || true
cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCROSSWEAVE_WERROR=ON "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
