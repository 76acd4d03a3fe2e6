#!/usr/bin/env bash
# A Release build optimised from profiles of the benchmarks themselves: builds
# BUILD with instrumentation, runs the benchmarks and the line trace once as
# the training run, then builds BUILD again from the profiles.
#
#   bench/pgo.sh [-j JOBS] [-s SOURCE] BUILD [TARGET...]
#     SOURCE  the tree to build (default: this one)
#     TARGET  what to build (default: the benchmarks compare.sh runs)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
src=$here jobs=4
while getopts "j:s:" o; do
  case $o in
    j) jobs=$OPTARG ;;
    s) src=$OPTARG ;;
    *) sed -n '2,9p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { sed -n '2,9p' "$0"; exit 2; }
build=$1; shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(bench_uart host_encoder_bench bench_vandrel line_trace)
mkdir -p "$build"
build=$(cd "$build" && pwd)
profiles=$build/pgo

configure() {
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGV_TESTS=OFF -DGV_BENCH=ON \
    -DGV_PGO="$1" -DGV_PGO_DIR="$profiles" >/dev/null
  cmake --build "$build" -j"$jobs" --target "${targets[@]}" >/dev/null
}

rm -rf "$profiles"
configure generate
# The training run: every benchmark briefly, and the line trace.
for b in uart/bench_uart host/host_encoder_bench vandrel/bench_vandrel; do
  if [ -x "$build/bench/$b" ]; then "$build/bench/$b" --benchmark_min_time=0.1 >/dev/null 2>&1; fi
done
if [ -x "$build/bench/trace/line_trace" ]; then "$build/bench/trace/line_trace" >/dev/null; fi
configure use
