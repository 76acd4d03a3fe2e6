#!/usr/bin/env bash
# Builds everything twice (plain, and with AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs the whole test suite on both builds (the DOSBox tests on the plain one); the DOS
# programs once more under Release.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGV_TESTS=ON -DGV_BENCH=ON -DGV_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure --no-tests=error -j"$jobs")
# A .COM file is the same whatever the build type: a Release build (a user's
# usual choice, with its optimisation across files) must make the same bytes.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DGV_TESTS=OFF -DGV_BENCH=OFF -DGV_WERROR=ON >/dev/null
cmake --build build-release -j"$jobs" --target dos_programs
for com in build/dos/*.COM; do
  cmp "$com" "build-release/dos/${com##*/}"
done
cmake -S . -B build-asan -DGV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DGV_TESTS=ON -DGV_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
# The DOSBox tests (label dosbox) run the same .COM files whichever build drives them, in real
# time: they run once, in the plain build, where a loaded machine disturbs them least.
(cd build-asan && ctest --output-on-failure --no-tests=error -j"$jobs" -LE dosbox)
