# Sourced by the standalone application's shell tests.
#
# wait_for_window <pid> <log> [xdotool search options...]
# Sets `window` to the application's window titled "Ombrel", waiting up to a
# minute; fails the test, showing the application's log, when the application
# exits first or no such window appears. The window is looked up by process
# with --all (xdotool matches any one condition by default): other tests may
# show their own Ombrel window on the same display.
wait_for_window() {
    local pid="$1" log="$2"
    shift 2
    window=""
    for _ in $(seq 1 120); do
        window=$(xdotool search --all "$@" --pid "$pid" --name '^Ombrel$' 2>/dev/null | head -n 1 || true)
        [ -n "$window" ] && return 0
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "the application exited before showing its window"; cat "$log"; exit 1
        fi
        sleep 0.5
    done
    echo "no window titled Ombrel appeared"; cat "$log"; exit 1
}
