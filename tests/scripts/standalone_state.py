"""Round trip of the state block through the real standalone application.

Writes a settings file whose "filterState" holds a block with non-default
values, laid out differently from what the application writes (several
lines, no declaration, whole numbers without a decimal point), starts the
application with that file, closes its window with WM_DELETE_WINDOW as a
window manager would, and checks that the file then holds a block in the
application's own layout with the same five values: so the application
restored the block and saved it again.
"""
import sys

from standalone_app import AppFailure, Standalone, make_block, saved_block, state_text, to_base64, values_differ

EXPECTED = {"gain": 62.5, "limitMode": 1.0, "meterMode": 2.0, "peakReduction": 12.25, "power": 0.0}


def main(app, work):
    block_in = make_block(state_text(EXPECTED))
    try:
        block_out, restored = saved_block(Standalone(app).run(work, to_base64(block_in)))
    except AppFailure as e:
        sys.exit(str(e))
    print("block written back (%d bytes): %s" % (len(block_out), block_out[8:-1].decode("utf-8")))

    if block_out == block_in:
        sys.exit("the block was not written again")
    if values_differ(restored, EXPECTED):
        sys.exit("values written back %s, expected %s" % (restored, EXPECTED))
    print("standalone state round trip: OK")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
