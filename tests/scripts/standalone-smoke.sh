#!/usr/bin/env bash
# Starts the real standalone application on a display with no audio device,
# waits for its main window titled "Ombrel", then asks it to quit (JUCE treats
# SIGINT as a quit request) and expects a clean exit.
set -euo pipefail
source "$(dirname "$0")/window.sh"
app="$1"

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi

home=$(mktemp -d)
trap 'kill -9 "${pid:-}" 2>/dev/null || true; rm -rf "$home"' EXIT
# A private home: no settings file of the user's, and none left behind.
export HOME="$home" XDG_CONFIG_HOME="$home/.config"

"$app" > "$home/app.log" 2>&1 &
pid=$!

wait_for_window "$pid" "$home/app.log"
echo "window $window: $(xdotool getwindowname "$window"), $(xdotool getwindowgeometry "$window" | tr '\n' ' ')"

kill -INT "$pid"
for _ in $(seq 1 60); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
done
if kill -0 "$pid" 2>/dev/null; then
    echo "the application did not quit"; exit 1
fi
wait "$pid" && status=0 || status=$?
pid=""
echo "exit status $status"
[ "$status" -eq 0 ]
