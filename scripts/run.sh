#!/usr/bin/env bash
# Builds pcsim and starts it: two simulated PCs joined by a null-modem cable,
# with the remote-access package loaded on both once it is built in (GVH
# resident on the host, GVR resident behind Alt+. on the remote).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGV_TESTS=OFF -DGV_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target pcsim
args=(--pair)
programs=$(build/pcsim/pcsim --programs)
if grep -qx GVH <<<"$programs" && grep -qx GVR <<<"$programs"; then
  # COM1 at 19200 bps, 8N1; the host sends attributes, the remote polls every 2 ticks.
  args+=(--host-exec "GVH 96 1 19200 N 8 1 1" --remote-exec "GVR 0 1 19200 N 8 1 2")
fi
exec build/pcsim/pcsim "${args[@]}" "$@"
