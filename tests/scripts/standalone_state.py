"""Round trip of the state block through the real standalone application.

Writes a settings file whose "filterState" holds a block with non-default
values, laid out differently from what the application writes (several
lines, no declaration, whole numbers without a decimal point), starts the
application with that file, closes its window with WM_DELETE_WINDOW as a
window manager would, and checks that the file then holds a block in the
application's own layout with the same five values: so the application
restored the block and saved it again.
"""
import ctypes
import os
import struct
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

# JUCE's MemoryBlock base 64: its own alphabet, 6-bit groups taken from the
# least significant bits up, after the decimal byte count and a point.
ALPHABET = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def to_base64(data):
    bits = int.from_bytes(data, "little")
    count = (len(data) * 8 + 5) // 6
    return "%d.%s" % (len(data), "".join(ALPHABET[(bits >> (6 * i)) & 63] for i in range(count)))


def from_base64(text):
    size, _, chars = text.partition(".")
    bits = 0
    for i, c in enumerate(chars):
        bits |= ALPHABET.index(c) << (6 * i)
    return (bits & ((1 << (8 * int(size))) - 1)).to_bytes(int(size), "little")


def make_block(text):
    body = text.encode("utf-8")
    return struct.pack("<II", 0x21324356, len(body)) + body + b"\0"


def read_block(block):
    magic, length = struct.unpack_from("<II", block)
    assert magic == 0x21324356, "wrong magic %#x" % magic
    assert len(block) == length + 9 and block[-1] == 0, "block of %d bytes, length field %d" % (len(block), length)
    root = ET.fromstring(block[8:8 + length].decode("utf-8"))
    return root, {p.get("id"): float(p.get("value")) for p in root.iter("PARAM")}


EXPECTED = {"gain": 62.5, "limitMode": 1.0, "meterMode": 2.0, "peakReduction": 12.25, "power": 0.0}
INPUT_TEXT = "<Ombrel_STATE>\n" + "".join(
    '  <PARAM id="%s" value="%g"/>\n' % (k, v) for k, v in EXPECTED.items()) + "</Ombrel_STATE>\n"


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]


def main(app, work):
    home = os.path.join(work, "home")
    settings = os.path.join(home, ".config", "Ombrel.settings")
    os.makedirs(os.path.dirname(settings))
    block_in = make_block(INPUT_TEXT)
    props = ET.Element("PROPERTIES")
    ET.SubElement(props, "VALUE", name="filterState", val=to_base64(block_in))
    ET.ElementTree(props).write(settings, encoding="UTF-8", xml_declaration=True)

    # The window protocol atoms must exist before the application looks them
    # up, and they live only as long as some client holds the server, so this
    # connection stays open until the end.
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    wm_protocols = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    wm_delete = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XFlush(display)

    log_path = os.path.join(work, "app.log")
    with open(log_path, "wb") as log:
        env = dict(os.environ, HOME=home)
        proc = subprocess.Popen([app], env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        window = None
        deadline = time.monotonic() + 120
        while window is None and time.monotonic() < deadline:
            if proc.poll() is not None:
                sys.exit("the application exited before showing its window:\n" + open(log_path).read())
            found = subprocess.run(["xdotool", "search", "--pid", str(proc.pid), "--name", "^Ombrel$"],
                                   capture_output=True, text=True).stdout.split()
            if found:
                window = int(found[0])
            else:
                time.sleep(0.5)
        if window is None:
            sys.exit("no window titled Ombrel appeared")

        # The state is restored before the window is shown; give the
        # application a moment to finish starting before it is closed.
        time.sleep(2)
        event = XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = wm_protocols
        event.xclient.format = 32
        event.xclient.data[0] = wm_delete
        event.xclient.data[1] = 0  # CurrentTime
        x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        x11.XFlush(display)

        try:
            code = proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            sys.exit("the application did not quit after its window was closed")
        if code != 0:
            sys.exit("the application exited with %d:\n%s" % (code, open(log_path).read()))
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()

    values = {v.get("name"): v.get("val") for v in ET.parse(settings).getroot().iter("VALUE")}
    if "filterState" not in values:
        sys.exit("the settings file holds no filterState: %s" % sorted(values))
    block_out = from_base64(values["filterState"])
    root, restored = read_block(block_out)
    print("block written back (%d bytes): %s" % (len(block_out), block_out[8:-1].decode("utf-8")))

    if block_out == block_in:
        sys.exit("the block was not written again")
    if not block_out[8:].startswith(b'<?xml version="1.0" encoding="UTF-8"?> <Ombrel_STATE>'):
        sys.exit("the block is not in the application's own layout")
    if set(restored) != set(EXPECTED) or any(abs(restored[k] - v) > 1e-4 for k, v in EXPECTED.items()):
        sys.exit("values written back %s, expected %s" % (restored, EXPECTED))
    print("standalone state round trip: OK")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
