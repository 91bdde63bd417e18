"""Damaged saved state in the real standalone application's settings file.

The framework's decoder allocates whatever the byte count in front of the
base-64 characters says, so a count that is negative, too large for an int or
beyond what the characters carry must not reach it: the application ignores
such a value as it ignores one that does not parse. Each case below starts the
application with a settings file whose "filterState" is the case's text and
expects it to show its window, keep running, close normally when its window is
closed, and write back a block with the expected values: the defaults for a
damaged value, the saved ones for a valid value.

The damaged values carry the characters of a valid block wherever they can, so
that decoding one anyway shows up as restored non-default values if it does
not stop the application outright.
"""
import os
import sys
import time

from standalone_app import (DEFAULTS, AppFailure, Standalone, describe_exit, make_block, saved_block, state_text,
                            to_base64, values_differ)

SAVED = {"gain": 62.5, "limitMode": 1.0, "meterMode": 2.0, "peakReduction": 12.25, "power": 0.0}


def cases():
    block = make_block(state_text(SAVED))
    valid = to_base64(block)
    chars = valid.partition(".")[2]
    size = len(block)
    # Every character of the alphabet is one the decoder reads, six bits
    # each; the encoder writes just enough of them, so `carried` is the
    # block's own size and one more is the smallest count they cannot back.
    carried = len(chars) * 6 // 8
    return [
        ("valid block", valid, SAVED),
        ("empty", "", DEFAULTS),
        ("no point", str(size) + chars.replace(".", ""), DEFAULTS),
        ("count -1", "-1." + chars, DEFAULTS),
        ("count minus the block size", "-%d.%s" % (size, chars), DEFAULTS),
        # The framework reads the count as a long cut down to an int: these
        # come out as the smallest int, as the block's own size, and (the
        # long saturated) as -1.
        ("count 2^31", "%d.%s" % (2 ** 31, chars), DEFAULTS),
        ("count 2^32 + block size", "%d.%s" % (2 ** 32 + size, chars), DEFAULTS),
        ("twenty-digit count", "99999999999999999999.xyz", DEFAULTS),
        ("count 2000000000, 3 chars", "2000000000.ABC", DEFAULTS),
        ("count one past the chars", "%d.%s" % (carried + 1, chars), DEFAULTS),
    ]


def main(app, work):
    standalone = Standalone(app)
    failures = []
    print("%-28s %-6s %-22s %s" % ("case", "result", "exit", "seconds"), flush=True)
    rows = cases()
    for index, (name, text, expected) in enumerate(rows):
        row_work = os.path.join(work, "case%d" % index)
        os.makedirs(row_work)
        start = time.monotonic()
        problem = None
        try:
            _, restored = saved_block(standalone.run(row_work, text))
            if values_differ(restored, expected):
                problem = "values written back %s, expected %s" % (restored, expected)
        except AppFailure as e:
            problem = str(e)
        print("%-28s %-6s %-22s %.1f" % (name, "FAIL" if problem else "ok", describe_exit(standalone.last_exit),
                                         time.monotonic() - start), flush=True)
        if problem:
            print("    " + problem.replace("\n", "\n    "), flush=True)
            failures.append("%s (filterState %.60r): %s" % (name, text, problem))

    if failures:
        sys.exit("\n\n".join(["%d of %d cases failed:" % (len(failures), len(rows))] + failures))
    print("standalone damaged state: OK")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
