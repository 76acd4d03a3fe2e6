#!/usr/bin/env bash
# GVH's and GVR's cost in DOSBox at fixed cycles, this tree's .COM files
# against an older commit's, side by side in one run (real time: about a
# minute a set for every cycles and speed).
#
#   bench/dos_cost.sh [-b BASE] [-B BUILD] [-- bench_dos_cost options]
#     BASE    commit whose .COM files are the "before" set (default: main)
#     BUILD   this tree's build folder with the benchmark (default: build)
# The older commit's sources go to BUILD/dos-cost-<commit>/ (from git
# archive) and only its DOS programs are built there.
set -euo pipefail
cd "$(dirname "$0")/.."
base=main build=build
while getopts "b:B:" o; do
  case $o in
    b) base=$OPTARG ;;
    B) build=$OPTARG ;;
    *) sed -n '2,10p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
rev=$(git rev-parse --verify "$base^{commit}")
old=$build/dos-cost-${rev:0:12}
if [ ! -f "$old/b/dos/GVH.COM" ]; then
  mkdir -p "$old/src"
  git archive "$rev" | tar -x -C "$old/src"
  cmake -S "$old/src" -B "$old/b" -DCMAKE_BUILD_TYPE=Release -DGV_TESTS=OFF -DGV_BENCH=OFF >/dev/null
  cmake --build "$old/b" --target dos_programs -j4 >/dev/null
fi
cmake --build "$build" --target bench_dos_cost -j4 >/dev/null
exec "$build/bench/dos_cost/bench_dos_cost" "$@" before="$old/b/dos" after="$build/dos"
