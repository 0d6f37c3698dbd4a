#!/bin/bash
# Starts the standalone program on a virtual display, with no audio device and a fresh home folder,
# waits for its window and asks it to quit. It must still be running when asked and then exit
# cleanly, leaving its settings file behind.
#   run-standalone.sh <xvfb-run> <standalone executable>
set -u

xvfbRun="$1"
app="$2"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

export HOME="$home" XDG_CONFIG_HOME="$home/.config"

"$xvfbRun" -a -s "-screen 0 1280x1024x24" bash -c '
    "$1" &
    pid=$!

    for _ in $(seq 300); do
        kill -0 "$pid" 2>/dev/null || break
        xwininfo -root -tree 2>/dev/null | grep -q "\"Murk\"" && break
        sleep 0.1
    done

    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        echo "the standalone program ended by itself with status $?"
        exit 1
    fi

    if ! xwininfo -root -tree 2>/dev/null | grep -q "\"Murk\""; then
        echo "the standalone program showed no window"
        kill -KILL "$pid"
        exit 1
    fi

    kill -INT "$pid"

    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done

    if kill -0 "$pid" 2>/dev/null; then
        echo "the standalone program did not quit when asked"
        kill -KILL "$pid"
        exit 1
    fi

    wait "$pid"
    status=$?

    if [ "$status" -ne 0 ]; then
        echo "the standalone program quit with status $status"
        exit 1
    fi
' standalone "$app" || exit 1

if [ ! -f "$home/.config/Murk.settings" ]; then
    echo "the standalone program left no settings file"
    exit 1
fi

echo "the standalone program ran and quit cleanly"
