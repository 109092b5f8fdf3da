#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages the build, the tests and the benchmarks need, when missing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libpugixml-dev nlohmann-json3-dev libgraphviz-dev graphviz libcairo2-dev libfontconfig-dev libcli11-dev
  python3 python3-networkx
  python3-dev pybind11-dev python3-numpy python3-pytest python3-igraph python3-tqdm zlib1g-dev
  python3-shapely python3-matplotlib
  libgeos-dev libgeos++-dev libcgal-dev libgmp-dev libmpfr-dev
  clang libclang-rt-14-dev clang-format clang-tidy
  python3-setuptools python3-wheel python3-build python3-venv help2man dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
