#!/usr/bin/env bash
# Line and branch coverage of the game's folders under the golden trace
# alone: an unoptimised clang build with source-based coverage in its own
# build folder (default build-coverage/), `qz09trace check` run once in it
# (it must still pass: the same digests as the Release build), then the
# figures by folder. Run by hand from anywhere; CI does not run it.
#
#   bash tools/trace/coverage.sh [BUILD_DIR]
#
# Besides the table it writes, under BUILD_DIR/coverage/:
#   files.txt        llvm-cov's report by file
#   show/<folder>/   each source file with its line counts and, under a line
#                    that decides, how often each way was taken ("Branch (L:C):
#                    [True: n, False: m]"); a way never taken shows 0
# A branch is one way of one condition (an if with one condition is two).
# Needs clang and the LLVM tools (llvm-cov, llvm-profdata): on Debian
# `apt-get install clang llvm`.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-coverage}
case "$build" in /*) ;; *) build=$PWD/$build ;; esac
folders=(player bullets enemy stage game frontend)

tool() {
  for t in "$1" "$1-14" "$1-15" "$1-16"; do
    command -v "$t" >/dev/null 2>&1 && { echo "$t"; return; }
  done
  echo "coverage: $1 not found (on Debian: apt-get install clang llvm)" >&2
  exit 1
}
cc=$(tool clang)
cxx=$(tool clang++)
profdata=$(tool llvm-profdata)
cov=$(tool llvm-cov)

flags="-fprofile-instr-generate -fcoverage-mapping"
CC=$cc CXX=$cxx cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DQZ09_BENCH=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
out=$build/coverage
rm -rf "$out"
mkdir -p "$out"
# The tools the build runs (the sample data's generator, the assembler) are
# instrumented too: their profiles go aside and are dropped.
LLVM_PROFILE_FILE=$out/build-%p.profraw cmake --build "$build" -j4 --target qz09trace >/dev/null
rm -f "$out"/build-*.profraw

start=$(date +%s)
if ! LLVM_PROFILE_FILE=$out/trace.profraw "$build/tools/qz09trace" check; then
  echo "coverage: the golden trace does not pass in the coverage build" >&2
  exit 1
fi
echo "trace played in $(( $(date +%s) - start )) s"
"$profdata" merge -sparse "$out/trace.profraw" -o "$out/trace.profdata"

sources=()
for f in "${folders[@]}"; do
  while IFS= read -r s; do sources+=("$s"); done < <(find "$root/$f" -name '*.cpp' -o -name '*.h' | sort)
done
"$cov" report "$build/tools/qz09trace" -instr-profile="$out/trace.profdata" "${sources[@]}" >"$out/files.txt"
for f in "${folders[@]}"; do
  mkdir -p "$out/show/$f"
  while IFS= read -r s; do
    "$cov" show "$build/tools/qz09trace" -instr-profile="$out/trace.profdata" -show-branches=count \
      "$s" >"$out/show/$f/$(basename "$s").txt"
  done < <(find "$root/$f" -name '*.cpp' -o -name '*.h' | sort)
done

# files.txt: Filename, Regions, Missed, Cover, Functions, Missed, Executed,
# Lines, Missed, Cover, Branches, Missed, Cover.
awk -v root="$root/" -v list="${folders[*]}" '
  BEGIN { n = split(list, order, " ") }
  $1 ~ /\.(cpp|h)$/ && NF == 13 {
    path = $1; sub("^" root, "", path); split(path, part, "/"); f = part[1]
    lines[f] += $8; lmiss[f] += $9; br[f] += $11; bmiss[f] += $12
  }
  function pct(hit, all) { return all ? sprintf("%5.1f%%", 100 * hit / all) : "   - " }
  END {
    printf "%-10s %17s %8s %17s %8s\n", "folder", "lines hit/all", "", "branches hit/all", ""
    for (i = 1; i <= n; i++) {
      f = order[i]; lh = lines[f] - lmiss[f]; bh = br[f] - bmiss[f]
      printf "%-10s %8d/%-8d %8s %8d/%-8d %8s\n", f, lh, lines[f], pct(lh, lines[f]), bh, br[f], pct(bh, br[f])
      tl += lines[f]; tlh += lh; tb += br[f]; tbh += bh
    }
    printf "%-10s %8d/%-8d %8s %8d/%-8d %8s\n", "all", tlh, tl, pct(tlh, tl), tbh, tb, pct(tbh, tb)
  }' "$out/files.txt" | tee "$out/folders.txt"
# A source the trace's program does not link (a tool's code) has no figures.
for f in "${folders[@]}"; do
  for s in $(cd "$root" && find "$f" -name '*.cpp' | sort); do
    grep -q "^$s " "$out/files.txt" || echo "not in the trace's program, so not counted: $s"
  done
done | tee -a "$out/folders.txt"
