#!/usr/bin/env bash
# Starts the built standalone, as the run command does, in a temporary home inside the running X
# server, and checks that its window opens at the editor's size and that it keeps running.
# Called by scripts/test.sh inside xvfb-run.
set -euo pipefail
app="$1"
home="$(mktemp -d)"
log="$home/standalone.log"
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT

HOME="$home" "$app" > "$log" 2>&1 &
pid=$!

size=""
for _ in $(seq 1 60); do
    # The main window is named after the instrument; the transport strip has a longer name.
    size="$(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *0x[0-9a-f]* "Zembrit": ("Zembrit" "Zembrit")  \([0-9]*\)x\([0-9]*\)+.*/\1 \2/p' | head -n 1)"
    [ -n "$size" ] && break
    kill -0 "$pid" 2>/dev/null || { echo "the standalone ended before its window opened"; cat "$log"; exit 1; }
    sleep 0.25
done
[ -n "$size" ] || { echo "the standalone's window did not open"; cat "$log"; exit 1; }

read -r w h <<< "$size"
# The editor opens 800 x 693 by default; the window adds its own strip.
if [ "$w" -lt 800 ] || [ "$h" -lt 693 ]; then
    echo "the standalone's window is ${w} x ${h}, smaller than the editor"
    exit 1
fi
sleep 3
kill -0 "$pid" 2>/dev/null || { echo "the standalone ended by itself"; cat "$log"; exit 1; }
echo "The standalone opened its window (${w} x ${h}) and kept running"
