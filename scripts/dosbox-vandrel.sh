#!/usr/bin/env bash
# Runs VANDREL.COM in DOSBox against DOSBox's own soft modem on COM1
# (serial1=modem), with build/dos as drive C: (scripts/dosbox.sh, plus a
# configuration of its own for the serial port). Any arguments go to DOSBox.
# Ctrl-F9 ends DOSBox.
set -euo pipefail
cd "$(dirname "$0")/.."
conf=$(mktemp --suffix=.conf)
trap 'rm -f "$conf"' EXIT
# The soft modem takes no calls from outside: listenport 0.
printf '[serial]\nserial1=modem listenport:0\n' >"$conf"
bash scripts/dosbox.sh -conf "$conf" -c VANDREL "$@"
