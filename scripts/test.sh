#!/usr/bin/env bash
# Installs, builds and runs every test: the unit and system tests through
# CTest (under Xvfb when there is no display, with SDL's dummy audio driver),
# then each libFuzzer target for a short time in an ASan + UBSan build.
set -eu
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/build.sh

xvfb_pid=
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
# A display named in the environment but not served here (a session that
# has ended, a CI machine) counts as none.
if [ -n "${DISPLAY:-}" ]; then
  case "$DISPLAY" in
    :*) n=${DISPLAY#:}; n=${n%%.*}; [ -S /tmp/.X11-unix/X$n ] || unset DISPLAY ;;
  esac
fi
if [ -z "${DISPLAY:-}" ]; then
  # Xvfb picks a free display itself and writes its number to fd 3.
  dfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dfile" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 150); do [ -s "$dfile" ] && break; sleep 0.1; done
  n=$(head -n1 "$dfile" 2>/dev/null || true)
  rm -f "$dfile"
  [ -n "$n" ] || { echo "test: Xvfb did not start"; exit 1; }
  export DISPLAY=:$n
fi
# The program's error box must never wait for a click in a test run.
export QZ09_NO_MESSAGE_BOX=1
export QZ09_IGNORE_FOCUS=1
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300

# Fuzz targets: a separate clang build with ASan + UBSan, each run briefly.
if ls tests/fuzz/fuzz_*.cpp >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ09_FUZZ=ON >/dev/null
  cmake --build build-fuzz -j"$(nproc)" >/dev/null
  secs=${QZ09_FUZZ_SECONDS:-20}
  fails=0
  for f in build-fuzz/fuzz/fuzz_*; do
    name=$(basename "$f")
    corpus=build-fuzz/corpus/$name
    mkdir -p "$corpus"
    [ -d "tests/fuzz/seeds/$name" ] && cp -n tests/fuzz/seeds/$name/* "$corpus"/ 2>/dev/null || true
    if "$f" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 "$corpus" >"build-fuzz/$name.log" 2>&1; then
      echo "fuzz: $name ok (${secs}s)"
    else
      echo "fuzz: $name FAILED"; tail -n 40 "build-fuzz/$name.log"; fails=$((fails+1))
    fi
  done
  [ $fails -eq 0 ] || exit 1
fi
