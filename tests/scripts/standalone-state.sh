#!/usr/bin/env bash
# The standalone application keeps the processor's state in its settings
# file under "filterState": started with a settings file whose block holds
# non-default values and closed the way a user closes its window, it must
# write back a block that decodes to the same five values.
set -euo pipefail
app="$1"
here="$(cd "$(dirname "$0")" && pwd)"

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 -B "$here/standalone_state.py" "$app" "$work"
