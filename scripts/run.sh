#!/usr/bin/env bash
# Builds pcsim and starts it: two simulated PCs joined by a null-modem cable.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGV_TESTS=OFF -DGV_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target pcsim
exec build/pcsim/pcsim --pair "$@"
