#!/usr/bin/env bash
# A fuzz campaign: scripts/fuzz.sh [SECONDS] [TARGET...]
#
# Builds the fuzz build (build-fuzz/, clang with ASan, UBSan and coverage)
# if needed, runs each target for SECONDS (default 600) on a scratch copy of
# its corpus, merges what it found back into fuzz/corpus/<target>/ minimised,
# and prints one line per target: executions, executions a second, coverage
# and crashes. A crash keeps its input under the run's folder and prints the
# command that reproduces it.
#
# All targets by default. JOBS (default: the number of cores) caps how many
# targets run at once; each target is one job. NICE (default 10) is the
# niceness the runs get, so that builds beside them are not starved.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:-600}
shift || true
all=(remote_rx host_rx modem_at script_parse dos_names plug_rx shell_lines web_message)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")
jobs=${JOBS:-$(nproc)}
niceness=${NICE:-10}

if [ ! -f build-fuzz/CMakeCache.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DGV_FUZZ=ON -DGV_TESTS=OFF -DGV_BENCH=OFF >/dev/null
fi
build_targets=()
for t in "${targets[@]}"; do build_targets+=(--target "${t}_fuzz"); done
cmake --build build-fuzz -j"$jobs" "${build_targets[@]}" >/dev/null

# The runs keep no stack of where each block was allocated and freed: taking
# it costs the allocation-heavy targets (modem_at, dos_names) a seventh of
# their time, and a heap error is found the same without it. Its report
# then lacks those two stacks: the reproduction command below runs without
# this setting and shows them. An ASAN_OPTIONS of the caller's own wins.
campaign_asan=${ASAN_OPTIONS:-malloc_context_size=0}

run_dir=$(mktemp -d "${TMPDIR:-/tmp}/gvfuzz.XXXXXX")
echo "campaign of ${seconds}s per target in $run_dir"

# Longer inputs only where a target needs them to reach its state.
extra_args() {
  case "$1" in
    remote_rx) echo "-len_control=0 -max_len=12000" ;;
    *) echo "" ;;
  esac
}

run_one() {
  local t=$1 dir="$run_dir/$1"
  mkdir -p "$dir/corpus" "$dir/crashes"
  cp -r "fuzz/corpus/$t/." "$dir/corpus/" 2>/dev/null || true
  # shellcheck disable=SC2046
  (cd "$dir" && ASAN_OPTIONS=$campaign_asan nice -n "$niceness" "$root/build-fuzz/fuzz/${t}_fuzz" -max_total_time="$seconds" \
     -print_final_stats=1 -artifact_prefix="$dir/crashes/" -timeout=30 $(extra_args "$t") corpus \
     >"$dir/log" 2>&1) || true
  # Merge back, minimised: only inputs that reach code the checked-in set
  # does not (edges, not hit counts, so the replay test stays quick).
  mkdir -p "fuzz/corpus/$t"
  nice -n "$niceness" "$root/build-fuzz/fuzz/${t}_fuzz" -merge=1 -use_counters=0 $(extra_args "$t") \
    "fuzz/corpus/$t" "$dir/corpus" >"$dir/merge.log" 2>&1 || true
}

running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

printf '%-14s %14s %10s %8s %8s\n' target executions exec/s coverage crashes
for t in "${targets[@]}"; do
  dir="$run_dir/$t"
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/log" | grep -o '[0-9]*$' | tail -1)
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$dir/log" | grep -o '[0-9]*$' | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$dir/log" | tail -1 | grep -o '[0-9]*$')
  # libFuzzer also keeps inputs that ran long (slow-unit-*): worth a look,
  # but no failure.
  crashes=$(find "$dir/crashes" -type f ! -name 'slow-unit-*' | wc -l)
  slow=$(find "$dir/crashes" -type f -name 'slow-unit-*' | wc -l)
  printf '%-14s %14s %10s %8s %8s\n' "$t" "${execs:-?}" "${rate:-?}" "${cov:-?}" "$crashes"
  for c in "$dir"/crashes/*; do
    [ -e "$c" ] || continue
    case "$(basename "$c")" in slow-unit-*) continue ;; esac
    echo "  reproduce: build-fuzz/fuzz/${t}_fuzz $c"
  done
  [ "$slow" -eq 0 ] || echo "  $slow slow input(s) kept in $dir/crashes"
done
