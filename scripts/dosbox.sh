#!/usr/bin/env bash
# Builds the DOS programs and starts DOSBox with build/dos as drive C:, to try
# them on DOS: GVTITLE, VANDREL, GVH and GVR as .COM files. Any arguments go
# to DOSBox (e.g. -c "VANDREL"). The configuration is generated for this run;
# DOSBox's own configuration file is not changed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target dos_programs
conf=$(mktemp --suffix=.conf)
trap 'rm -f "$conf"' EXIT
cat >"$conf" <<CONF
[cpu]
cputype=auto
cycles=fixed 20000
[serial]
serial1=disabled
serial2=disabled
[autoexec]
mount c "$PWD/build/dos"
c:
dir /w *.com
CONF
dosbox -conf "$conf" "$@"
