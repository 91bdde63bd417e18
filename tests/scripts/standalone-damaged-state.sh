#!/usr/bin/env bash
# The byte count in front of the standalone application's saved "filterState"
# comes from a file on disk: whatever it says, a damaged value must leave the
# application starting with default values and closing normally, and a valid
# one must still be restored. One start of the application per case.
set -euo pipefail
app="$1"
here="$(cd "$(dirname "$0")" && pwd)"

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 -B "$here/standalone_damaged_state.py" "$app" "$work"
