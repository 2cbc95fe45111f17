#!/usr/bin/env bash
# Installs, builds what the game needs (the program and its sample data: not
# the tests nor the benchmarks, which scripts/test.sh builds) and starts the
# game from build/.
set -eu
cd "$(dirname "$0")/.."
bash scripts/build.sh qz09_run
cd build
exec ./qz09
