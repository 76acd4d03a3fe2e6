#!/usr/bin/env bash
# Runs the remote-access package on DOSBox: GVH.COM and GVR.COM as a user
# runs them on a DOS PC, their serial line carried over TCP on 127.0.0.1.
#
#   scripts/dosbox-link.sh host     GVH in DOSBox, pcsim in this terminal as the remote PC (GVR):
#                                   press Alt+. in pcsim to take over DOSBox's screen
#   scripts/dosbox-link.sh remote   GVR in DOSBox, pcsim in this terminal as the host PC (GVH):
#                                   press Alt+. in DOSBox's window to take over pcsim's screen
#   scripts/dosbox-link.sh pair     two DOSBox windows, GVH in one and GVR in the other
#
# Both ends connect to a small relay (build/tools/linerelay) that listens on
# 127.0.0.1 only and logs every byte; nothing listens on another address.
# GV_BAUD sets the line speed (default 19200), GV_LINK_DIR the working folder.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-host}
case $mode in
  host|remote|pair) ;;
  *) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
esac
baud=${GV_BAUD:-19200}
[ -n "${DISPLAY:-}" ] || { echo "dosbox-link: DOSBox needs a display (DISPLAY is not set)" >&2; exit 1; }

scripts/deps.sh
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGV_TESTS=OFF -DGV_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target pcsim linerelay linkcheck dos_programs >/dev/null

work=${GV_LINK_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/gvpack/dosbox-link}
mkdir -p "$work"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

build/tools/linerelay --log "$work/line.log" listen:127.0.0.1:0 listen:127.0.0.1:0 2>"$work/relay.err" &
pids+=($!)
for _ in $(seq 50); do grep -q ' on ' "$work/relay.err" 2>/dev/null && break; sleep 0.1; done
read -r port_a port_b < <(sed -n 's/^linerelay: A on \([0-9]*\), B on \([0-9]*\)$/\1 \2/p' "$work/relay.err")
[ -n "${port_b:-}" ] || { cat "$work/relay.err" >&2; exit 1; }

# One DOSBox: its own folder as drive C: with the program in it, its
# nullmodem line to the relay, and the program's command line at start.
start_dosbox() {  # name port program command-line
  local dir="$work/$1"
  mkdir -p "$dir/c"
  cp "build/dos/$3" "$dir/c/"
  cat >"$dir/dosbox.conf" <<CONF
[sdl]
fullscreen=false
[dosbox]
machine=svga_s3
[cpu]
core=normal
cycles=fixed 20000
[serial]
serial1=nullmodem server:127.0.0.1 port:$2 transparent:1
[autoexec]
mount c "$dir/c"
c:
$4
CONF
  dosbox -conf "$dir/dosbox.conf" >"$dir/dosbox.log" 2>&1 &
  pids+=($!)
}

host_line="GVH 96 1 $baud N 8 1 1"
remote_line="GVR 0 1 $baud N 8 1 2"
case $mode in
  host)
    start_dosbox host "$port_a" GVH.COM "$host_line"
    build/pcsim/pcsim --com1 "tcp:127.0.0.1:$port_b" --drive "$work/pcsim" --exec "$remote_line" ;;
  remote)
    start_dosbox remote "$port_a" GVR.COM "$remote_line"
    build/pcsim/pcsim --com1 "tcp:127.0.0.1:$port_b" --drive "$work/pcsim" --exec "$host_line" ;;
  pair)
    start_dosbox host "$port_a" GVH.COM "$host_line"
    start_dosbox remote "$port_b" GVR.COM "$remote_line"
    echo "Two DOSBox windows: press Alt+. in the remote's (GVR) to take over the host's (GVH)."
    echo "Close both windows to end."
    wait "${pids[1]}" "${pids[2]}" || true ;;
esac
echo "The line's bytes are in $work/line.log (build/tools/linkcheck checks them)."
