#!/usr/bin/env bash
# Installs, builds, makes the sample data and starts the game from build/.
set -eu
cd "$(dirname "$0")/.."
bash scripts/build.sh
cd build
exec ./qz09
