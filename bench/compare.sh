#!/usr/bin/env bash
# Builds an older commit next to this tree, both as Release builds with this
# tree's benchmarks, then in one run:
#   - prints the line trace of both and says whether they are identical
#     (every line byte at the same virtual time), and
#   - runs the benchmarks of both builds in turn, REPS times, and prints the
#     median of each figure and the ratio new/old.
#
#   bench/compare.sh [-b BASE] [-r REPS] [-f FILTER] [-j JOBS] [-p]
#     BASE    commit to compare with (default: main)
#     REPS    interleaved repetitions (default: 5)
#     FILTER  benchmark name filter, a regular expression (default: all below)
#     -p      this tree's build optimised from profiles (bench/pgo.sh); the
#             older commit stays a plain Release build
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
base=main reps=5 filter=. jobs=4 pgo=
while getopts "b:r:f:j:p" o; do
  case $o in
    b) base=$OPTARG ;;
    r) reps=$OPTARG ;;
    f) filter=$OPTARG ;;
    j) jobs=$OPTARG ;;
    p) pgo=1 ;;
    *) sed -n '2,15p' "$0"; exit 2 ;;
  esac
done
rev=$(git rev-parse --verify "$base^{commit}")
work=$root/build-compare
old_src=$work/src-${rev:0:12}
mkdir -p "$work"
if [ ! -d "$old_src" ]; then
  git worktree add --detach "$old_src" "$rev" >/dev/null
fi
# The same benchmark sources and test harness on both sides: they use only
# what both trees have, so the figures differ by the platform alone.
rm -rf "$old_src/bench"
cp -r "$root/bench" "$old_src/bench"
mkdir -p "$old_src/tests/support"
cp "$root"/tests/support/*.h "$old_src/tests/support/"
cp "$root/tests/diag/vandrel_pc.h" "$old_src/tests/diag/vandrel_pc.h"

targets=(bench_uart host_encoder_bench bench_vandrel line_trace)
# One build folder per compared commit: a folder keeps the tree it was made for.
old_build=$work/old-${rev:0:12}
mkdir -p "$old_build"
ln -sfn "$old_build" "$work/old"
for side in old new; do
  src=$root; [ $side = old ] && src=$old_src
  if [ $side = new ] && [ -n "$pgo" ]; then
    "$root/bench/pgo.sh" -j"$jobs" -s "$src" "$work/$side" "${targets[@]}"
    continue
  fi
  # A folder left instrumented or profiled by an earlier -p run is plain again.
  plain=(); [ $side = new ] && plain=(-DGV_PGO=OFF)
  cmake -S "$src" -B "$work/$side" -DCMAKE_BUILD_TYPE=Release -DGV_TESTS=OFF -DGV_BENCH=ON "${plain[@]}" >/dev/null
  cmake --build "$work/$side" -j"$jobs" --target "${targets[@]}" >/dev/null
done

echo "== line trace"
"$work/old/bench/trace/line_trace" >"$work/trace.old"
"$work/new/bench/trace/line_trace" >"$work/trace.new"
grep '^#' "$work/trace.new"
if cmp -s "$work/trace.old" "$work/trace.new"; then
  echo "identical: $(wc -l <"$work/trace.new") lines, sha256 $(sha256sum <"$work/trace.new" | cut -c1-16)"
else
  echo "DIFFERENT (first differences below; full traces in $work/trace.old and trace.new)"
  diff "$work/trace.old" "$work/trace.new" | head -20 || true
  trace_differs=1
fi

echo "== benchmarks, $reps interleaved runs each (medians)"
benches=(uart/bench_uart host/host_encoder_bench vandrel/bench_vandrel)
rm -f "$work"/*.json
for ((i = 1; i <= reps; i++)); do
  for b in "${benches[@]}"; do
    for side in old new; do
      "$work/$side/bench/$b" --benchmark_filter="$filter" --benchmark_format=json \
        >"$work/$side.$(basename "$b").$i.json" 2>/dev/null || true
    done
  done
done
python3 - "$work" <<'PY'
import glob, json, os, statistics, sys
work = sys.argv[1]
def load(side):
    runs = {}
    for f in sorted(glob.glob(os.path.join(work, side + ".*.json"))):
        try:
            data = json.load(open(f))
        except ValueError:
            continue
        for b in data.get("benchmarks", []):
            if b.get("run_type") == "aggregate" or b.get("error_occurred"):
                continue
            r = runs.setdefault(b["name"], {"time_ns": [], "x_realtime": []})
            scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
            r["time_ns"].append(b["real_time"] * scale)
            if "x_realtime" in b:
                r["x_realtime"].append(b["x_realtime"])
    return runs
old, new = load("old"), load("new")
print("%-42s %14s %14s %8s" % ("benchmark", "old", "new", "new/old"))
for name in new:
    if name not in old:
        continue
    o, n = old[name], new[name]
    if n["x_realtime"] and o["x_realtime"]:
        a, b = statistics.median(o["x_realtime"]), statistics.median(n["x_realtime"])
        print("%-42s %13.0fx %13.0fx %8.2f" % (name, a, b, b / a))
    else:
        a, b = statistics.median(o["time_ns"]), statistics.median(n["time_ns"])
        print("%-42s %11.0f ns %11.0f ns %8.2f  (speed-up)" % (name, a, b, a / b))
for side, runs in (("old", old), ("new", new)):
    m = runs.get("BM_memcmp_baseline"); u = runs.get("BM_update_no_change")
    if m and u:
        print("%s build: a no-change update is %.0fx memcmp of two screens" %
              (side, statistics.median(u["time_ns"]) / statistics.median(m["time_ns"])))
PY
[ -z "${trace_differs:-}" ]
