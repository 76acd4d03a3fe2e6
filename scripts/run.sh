#!/usr/bin/env bash
# Builds pcsim, the DOS programs and the line tools, and starts pcsim: two
# simulated PCs joined by a null-modem cable, GVH resident on the host and
# GVR resident behind Alt+. on the remote.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGV_TESTS=OFF -DGV_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)"
# COM1 at 19200 bps, 8N1; the host sends attributes, the remote polls every 2 ticks.
exec build/pcsim/pcsim --pair --host-exec "GVH 96 1 19200 N 8 1 1" --remote-exec "GVR 0 1 19200 N 8 1 2" "$@"
