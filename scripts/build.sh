#!/usr/bin/env bash
# Installs the dependencies and builds qz09 (Release) into build/, which then
# holds the program, the data archive qz09tr.dat and the bgm/ folder.
# Arguments: CMake options (-D...) for the configuration, and the targets to
# build (all of them, the tests and the benchmarks too, when none is named).
set -eu
cd "$(dirname "$0")/.."
options=()
targets=()
for a in "$@"; do
  case "$a" in
    -D*) options+=("$a") ;;
    *) targets+=("$a") ;;
  esac
done
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release ${options[@]+"${options[@]}"} >/dev/null
cmake --build build -j"$(nproc)" ${targets[@]+--target "${targets[@]}"}
