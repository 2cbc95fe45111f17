#!/usr/bin/env bash
# Installs every Debian package qz09 needs to build, run and test.
# Idempotent: prints nothing and changes nothing when all are present.
set -eu
PKGS=(
  build-essential cmake pkg-config git
  libsdl2-dev libx11-dev libgl-dev libgl1-mesa-dri libglx-mesa0
  libpng-dev libjpeg62-turbo-dev zlib1g-dev
  libfreetype-dev libfontconfig-dev fonts-ipafont-gothic
  libfluidsynth-dev fluid-soundfont-gm
  xvfb xauth x11-utils xdotool xfonts-base
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q >/dev/null
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
