#!/usr/bin/env bash
# Installs, builds and runs every test: the unit and system tests through
# CTest (under Xvfb when there is no display, with SDL's dummy audio driver),
# then, in an ASan + UBSan build on the main build's sample data, the
# sanitized play, the unit tests of the game's folders and the libFuzzer
# targets side by side, each for a short time.
set -eu
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/build.sh

xvfb_pid=
# The Xvfb started here is stopped and waited for: once the script has
# ended, no Xvfb of it is left running and its display is free again.
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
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
  # The sample data set is the main build's, copied (tools/sampledata.cmake):
  # it is not made a second time, and every run here reads the same bytes.
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ09_FUZZ=ON \
    -DQZ09_SAMPLE_DATA_FROM="$root/build" >/dev/null
  cmake --build build-fuzz -j"$(nproc)" >/dev/null
  export LSAN_OPTIONS="suppressions=$root/tests/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

  # The sample data set made once more by clang's build of the generator
  # must be the main build's byte for byte: a random draw whose order the
  # compiler picks (two in the arguments of one call) would show here.
  cmake --build build-fuzz -j"$(nproc)" --target qz09data >/dev/null
  clang_set=$(mktemp -d)
  ASAN_OPTIONS=detect_leaks=0 build-fuzz/tools/qz09data "$clang_set" >build-fuzz/qz09data.log 2>&1 ||
    { echo "sample data (clang): the generator FAILED"; tail -n 20 build-fuzz/qz09data.log; exit 1; }
  for f in qz09tr.dat bgm/qz09_01.wav bgm/qz09_02.wav bgm/qz09_03.wav bgm/qz09_04.wav bgm/qz09_05.wav \
      bgm/qz09_06.wav bgm/qz09_07.wav; do
    cmp -s "$root/build/$f" "$clang_set/$f" ||
      { echo "sample data (clang): $f differs from the main build's"; exit 1; }
  done
  rm -rf "$clang_set"
  echo "sample data (clang): the same bytes as the main build's"

  # The whole game under the same sanitizers: the golden trace's script,
  # every shot type through the three stages (about a minute), with the
  # digests the main build's compiler wrote; any report or a digest that
  # differs fails it.
  if build-fuzz/sanitized_play "$root/build/qz09tr.dat" "$root/tests/trace/golden_trace.txt" \
      >build-fuzz/sanitized_play.log 2>&1; then
    echo "sanitized play: ok ($(grep -o '[0-9]* windows' build-fuzz/sanitized_play.log | tail -n1) of the golden trace)"
  else
    echo "sanitized play: FAILED"; tail -n 60 build-fuzz/sanitized_play.log; exit 1
  fi

  # The unit tests of the game's folders on the same sanitized libraries,
  # with this build's tools and its copy of the sample data (about a
  # minute); a report ends the test it comes from and fails the run.
  if UBSAN_OPTIONS=print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS} ctest --test-dir build-fuzz -L sanitized \
      --output-on-failure -j"$(nproc)" --timeout 300 >build-fuzz/sanitized_tests.log 2>&1; then
    echo "sanitized unit tests: ok ($(grep -o 'out of [0-9]*' build-fuzz/sanitized_tests.log | tr -dc 0-9) tests)"
  else
    echo "sanitized unit tests: FAILED"
    grep -E 'runtime error|ERROR: (Address|Leak)Sanitizer|SUMMARY|\*\*\*Failed|Failure' build-fuzz/sanitized_tests.log | head -n 40
    tail -n 30 build-fuzz/sanitized_tests.log; exit 1
  fi

  # Per target: the input limit in bytes, the memory one allocation may take
  # (MB), the whole process's memory (MB) and the seconds one input may take.
  # A reader costs a small multiple of its file, so an input that makes it
  # allocate far more than its size fails the run; the process limit is a
  # backstop (the corpus of large inputs and the sanitizer's quarantine are
  # held in memory too). The input limits leave room for the seeds whose
  # tables share one list or run (sharing_seeds).
  budget() {
    case "$1" in
      fuzz_sht) echo "1048576 128 2048 10" ;;     # 65,535 levels on one list: 545 KB
      fuzz_msg) echo "131072 32 2048 10" ;;       # 4,096 scripts on one run: 64 KB
      fuzz_anm) echo "131072 32 2048 10" ;;       # 2,048 scripts on one run: 64 KB
      fuzz_std) echo "262144 16 2048 10" ;;       # 32,767 objects on one list: 128 KB
      fuzz_midi) echo "65536 16 2048 10" ;;
      fuzz_image) echo "65536 32 2048 10" ;;      # pictures up to 2,048 x 2,048 (16 MB)
      fuzz_ecl) echo "4096 32 2048 10" ;;         # the disassembler writes each sub out
      *) echo "65536 32 2048 10" ;;
    esac
  }
  mkdir -p build-fuzz/corpus
  build-fuzz/sharing_seeds build-fuzz/corpus
  export QZ09_FUZZ_SECONDS=${QZ09_FUZZ_SECONDS:-20}
  secs=$QZ09_FUZZ_SECONDS
  # One target for its time with its own corpus and log; its result, ok or
  # failed, in build-fuzz/<target>.status.
  fuzz_one() {
    local name=$1 corpus=build-fuzz/corpus/$1 maxlen malloc rss timeout
    mkdir -p "$corpus"
    [ -d "tests/fuzz/seeds/$name" ] && cp -n tests/fuzz/seeds/$name/* "$corpus"/ 2>/dev/null || true
    read -r maxlen malloc rss timeout <<<"$(budget "$name")"
    if "build-fuzz/fuzz/$name" -max_total_time="$QZ09_FUZZ_SECONDS" -max_len="$maxlen" -malloc_limit_mb="$malloc" \
        -rss_limit_mb="$rss" -timeout="$timeout" "$corpus" >"build-fuzz/$name.log" 2>&1; then
      echo ok >"build-fuzz/$name.status"
    else
      echo failed >"build-fuzz/$name.status"
    fi
  }
  export -f budget fuzz_one
  names=()
  for f in build-fuzz/fuzz/fuzz_*; do
    names+=("$(basename "$f")")
    rm -f "build-fuzz/${names[-1]}.status"
  done
  # The targets run side by side, as many at once as there are cores and as
  # the memory holds at their process limit (2 GB, and room for the
  # sanitizers beside it); the results are told in the targets' order once
  # all have ended.
  at_once=$(nproc)
  fit=$(( $(awk '/^MemTotal:/ {print $2}' /proc/meminfo) / (2560 * 1024) ))
  [ "$fit" -ge 1 ] || fit=1
  [ "$at_once" -le "$fit" ] || at_once=$fit
  printf '%s\n' "${names[@]}" | xargs -P "$at_once" -I{} bash -c 'fuzz_one "$1"' _ {}
  fails=0
  for name in "${names[@]}"; do
    if [ "$(cat "build-fuzz/$name.status" 2>/dev/null)" = ok ]; then
      echo "fuzz: $name ok (${secs}s)"
    else
      echo "fuzz: $name FAILED"; tail -n 40 "build-fuzz/$name.log"; fails=$((fails+1))
    fi
  done
  [ $fails -eq 0 ] || exit 1
fi
