#!/usr/bin/env bash
# Installs the dependencies and builds qz09 (Release) into build/, which then
# holds the program, the data archive qz09tr.dat and the bgm/ folder.
set -eu
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build build -j"$(nproc)"
