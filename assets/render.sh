#!/usr/bin/env bash
# Re-renders the six faceplate pictures into assets/*.png and a contact sheet
# into assets/contact-sheet.png.
#
# The pictures are ray-traced with POV-Ray from the scene files in
# assets/source/, then keyed and graded by assets/source/finish.py. The build
# never runs this: the committed PNGs are the resources.
#
#   assets/render.sh            full quality
#   OMBREL_RENDER_THREADS=N     ray-tracing threads (default 3)
#   OMBREL_RENDER_PREVIEW=1     quarter-size quick look into a temp dir only
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
src="$here/source"
threads="${OMBREL_RENDER_THREADS:-3}"
py=/usr/bin/python3

# ------------------------------------------------------------------- tools
need=()
command -v povray >/dev/null 2>&1 || need+=(povray)
[ -f /usr/share/povray-3.7/include/shapes.inc ] || need+=(povray-includes)
"$py" -c 'import PIL' >/dev/null 2>&1 || need+=(python3-pil)
[ -f /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf ] || need+=(fonts-dejavu-core)
[ -f /usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf ] || need+=(fonts-dejavu-extra)
if [ "${#need[@]}" -gt 0 ]; then
  echo "installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "${need[@]}" ||
    { apt-get update && apt-get install -y --no-install-recommends "${need[@]}"; }
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"   # POV-Ray may only read files below its working directory

start=$(date +%s)
"$py" "$src/faceplate_print.py" "$work"

# Antialiasing: adaptive, recursive, no jitter, so a re-render is repeatable.
quality=(+A0.1 +AM2 +R2 -J +Q9)
scale=1
if [ "${OMBREL_RENDER_PREVIEW:-0}" = 1 ]; then quality=(+A0.3 +AM1 -J +Q9); scale=4; fi

# pov SCENE OUT WIDTH HEIGHT [Declare=...]
pov() {
  local scene="$1" out="$2" w="$3" h="$4"; shift 4
  povray "+I$src/$scene" "+O$out" "+W$((w / scale))" "+H$((h / scale))" \
    -D -V -GA +FN8 "+WT$threads" "+L$src" "${quality[@]}" "$@" >"$out.log" 2>&1 ||
    { cat "$out.log"; exit 1; }
}

# cutout NAME SCENE CENTRE_ROW [Declare=...]: the camera looks along the axis
# through the subject's centre, which must land on CENTRE_ROW of the 1254-row
# picture. The frame is rendered tall enough to keep that row at its middle
# and cropped afterwards.
cutout() {
  local name="$1" scene="$2" row="$3"; shift 3
  local half=$(( row > 1254 - row ? row : 1254 - row ))
  local h=$(( 2 * half )) top=$(( half - row ))
  pov "$scene" "$name-beauty.png" 1254 "$h" "Declare=FrameH=$h" "$@"
  pov "$scene" "$name-mask.png" 1254 "$h" "Declare=FrameH=$h" Declare=MASK=1 "$@"
  if [ "$scale" = 1 ]; then
    "$py" "$src/finish.py" cutout "$name-beauty.png" "$name-mask.png" "$top" "$out/$name.png"
  fi
}

out="$here"
[ "${OMBREL_RENDER_PREVIEW:-0}" = 1 ] && out="$work"

pov background.pov plate-raw.png 1774 887
[ "$scale" = 1 ] && "$py" "$src/finish.py" plate plate-raw.png "$out/Ombrel_background.png"
cutout knobA knob.pov 650
cutout toggleUp toggle.pov 710 Declare=UP=1
cutout toggleDown toggle.pov 465 Declare=UP=0
cutout pilotLampOff lamp.pov 590 Declare=LIT=0
cutout pilotLampOn lamp.pov 590 Declare=LIT=1

if [ "$scale" = 1 ]; then
  "$py" "$src/finish.py" sheet "$out" "$out/contact-sheet.png"
  echo "rendered in $(( $(date +%s) - start )) s"
  ls -l "$out"/*.png
else
  mkdir -p /tmp/ombrel-preview && cp ./*.png /tmp/ombrel-preview/
  echo "preview frames in /tmp/ombrel-preview"
fi
