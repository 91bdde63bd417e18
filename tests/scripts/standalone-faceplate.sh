#!/usr/bin/env bash
# The real standalone application shows the faceplate: its window, captured
# from a virtual display, must contain the editor at its opening size looking
# like the editor drawn off-screen by the screenshot tool.
# Usage: standalone-faceplate.sh <standalone app> <OmbrelScreenshots tool>
set -euo pipefail
source "$(dirname "$0")/window.sh"
app="$1"
tool="$2"

# Always a display of our own, in true colour and wide enough for the window
# at its opening size: the one a test run provides may be neither.
if [ -z "${OMBREL_FACEPLATE_DISPLAY:-}" ]; then
    OMBREL_FACEPLATE_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi

work=$(mktemp -d)
trap 'kill -9 "${pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/.config"

"$tool" "$work/reference" > "$work/tool.log"

"$app" > "$work/app.log" 2>&1 &
pid=$!

wait_for_window "$pid" "$work/app.log" --onlyvisible

# Find the faceplate in the window (under the title bar and any banner) at a
# quarter of the size, which keeps the search quick, and measure how far the
# best match is from the reference. A window without the pictures, or with
# the controls elsewhere or dark, is far off; the lamp's and the meter's
# flicker are well within the limit. A busy machine may take a while to paint
# the window and fade the lamp in, so the capture is tried again for a while.
convert "$work/reference/faceplate-1302x480.png" -scale 25% "$work/reference-small.png"
distance=""
for attempt in $(seq 1 15); do
    sleep 1
    import -window "$window" "$work/window.png" || continue
    convert "$work/window.png" -scale 25% "$work/window-small.png"
    result=$(compare -metric RMSE -subimage-search "$work/window-small.png" "$work/reference-small.png" \
                 "$work/difference.png" 2>&1 || true)
    echo "attempt $attempt: window $(identify -format '%wx%h' "$work/window.png"), match: $result"
    distance=$(sed -n 's/.*(\([0-9.e+-]*\)).*/\1/p' <<< "$result")
    if [ -n "$distance" ] && awk -v d="$distance" 'BEGIN { exit !(d < 0.01) }'; then
        kill -INT "$pid" 2>/dev/null || true
        exit 0
    fi
done

echo "the window does not show the faceplate"
exit 1
