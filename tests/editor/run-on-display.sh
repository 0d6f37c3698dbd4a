#!/bin/bash
# Runs a program on a fresh virtual display with a window manager, as a desktop user's host runs.
#   run-on-display.sh <xvfb-run> <program> [arguments...]
set -u

xvfbRun="$1"
shift

exec "$xvfbRun" -a -s "-screen 0 1280x1024x24" bash -c '
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!

    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.05
    done

    "$@"
    status=$?
    kill "$wm" 2>/dev/null
    wait "$wm" 2>/dev/null
    exit $status
' run-on-display "$@"
