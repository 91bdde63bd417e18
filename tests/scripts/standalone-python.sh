#!/usr/bin/env bash
# Runs one of the Python tests of the real standalone application on a
# virtual display, with a scratch folder it may fill:
#   standalone-python.sh <test>.py <application>
#   - standalone_state.py: a saved block with non-default values round trips
#     through the settings file;
#   - standalone_damaged_state.py: damaged "filterState" values leave the
#     application starting with its defaults.
set -euo pipefail
script="$1"
app="$2"
here="$(cd "$(dirname "$0")" && pwd)"

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 -B "$here/$script" "$app" "$work"
