#!/usr/bin/env bash
# Saves pictures of the faceplate for anyone reviewing its look:
#   - the editor drawn off-screen at 1736x640, 1302x480 and 868x320, with
#     power off, in each meter mode and in frames of the meter moving under a
#     test signal (tests/tools/EditorScreenshots.cpp, simulated time);
#   - the real standalone application's window on a virtual X display.
#
# Usage: scripts/screenshots.sh [output directory]   (default docs/screenshots)
# Environment: OMBREL_BUILD_DIR (default build), JOBS (default 3).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$root/docs/screenshots}")"
build="${OMBREL_BUILD_DIR:-$root/build}"
jobs="${JOBS:-3}"

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target OmbrelScreenshots Ombrel_Standalone -j "$jobs"

mkdir -p "$out"
xvfb-run -a "$build/tests/OmbrelScreenshots" "$out"

standalone="$(find "$build/Ombrel_artefacts" -path '*Standalone/Ombrel' -type f | head -n 1)"

# The standalone keeps its settings under $HOME; a scratch home keeps the
# user's own settings out of the picture and untouched.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

cat > "$scratch/capture.sh" <<'CAPTURE'
#!/usr/bin/env bash
set -euo pipefail
standalone="$1"; out="$2"
"$standalone" &
pid=$!
window=""
for _ in $(seq 1 60); do
    window="$(xdotool search --onlyvisible --name '^Ombrel$' 2>/dev/null | head -n 1 || true)"
    [ -n "$window" ] && break
    sleep 0.5
done
# Let the lamp fade in and the meter settle before the picture is taken.
sleep 3
status=0
if [ -n "$window" ]; then
    import -window root "$out/standalone-screen.png"
    import -window "$window" "$out/standalone-window.png"
    echo "$out/standalone-window.png"
else
    echo "the standalone window did not appear" >&2
    status=1
fi
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
exit "$status"
CAPTURE
chmod +x "$scratch/capture.sh"

HOME="$scratch" xvfb-run -a -s "-screen 0 1920x1080x24" "$scratch/capture.sh" "$standalone" "$out"
