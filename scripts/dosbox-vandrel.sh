#!/usr/bin/env bash
# Builds VANDREL.COM and runs it in DOSBox against DOSBox's own soft modem on
# COM1 (serial1=modem), with build/dos as drive C:. Any arguments go to
# DOSBox. The configuration is generated for this run; DOSBox's own
# configuration file is not changed. Ctrl-F9 ends DOSBox.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target dos_VANDREL
conf=$(mktemp --suffix=.conf)
trap 'rm -f "$conf"' EXIT
cat >"$conf" <<CONF
[cpu]
cputype=auto
cycles=fixed 20000
[serial]
# The soft modem takes no calls from outside: listenport 0.
serial1=modem listenport:0
serial2=disabled
[autoexec]
mount c "$PWD/build/dos"
c:
VANDREL
CONF
dosbox -conf "$conf" "$@"
