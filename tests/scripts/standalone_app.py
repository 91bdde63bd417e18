"""Shared pieces of the scripted tests of the real standalone application.

The application keeps the processor's state in $HOME/.config/Ombrel.settings
under "filterState", as the framework's MemoryBlock base-64 text. These
helpers build and read such blocks, and run the application once the way a
user would: start it with a given settings file, wait for its window, leave it
running a moment, close the window with WM_DELETE_WINDOW as a window manager
would, and hand back what it saved on the way out.
"""
import ctypes
import os
import signal
import struct
import subprocess
import time
import xml.etree.ElementTree as ET

# The framework's MemoryBlock base 64: its own alphabet, 6-bit groups taken
# from the least significant bits up, after the decimal byte count and a point.
ALPHABET = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"

BLOCK_MAGIC = 0x21324356

# The parameters as a new instance has them.
DEFAULTS = {"gain": 50.0, "limitMode": 0.0, "meterMode": 1.0, "peakReduction": 35.0, "power": 1.0}

# What the application's own writer puts in front of the tree.
OWN_LAYOUT_START = b'<?xml version="1.0" encoding="UTF-8"?> <Ombrel_STATE>'


class AppFailure(Exception):
    """The application did not start, run and close as it should."""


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


def state_text(values):
    """A state tree laid out unlike the application's writer: several lines,
    no declaration, whole numbers without a decimal point."""
    return "<Ombrel_STATE>\n" + "".join(
        '  <PARAM id="%s" value="%g"/>\n' % (k, v) for k, v in values.items()) + "</Ombrel_STATE>\n"


def make_block(text):
    body = text.encode("utf-8")
    return struct.pack("<II", BLOCK_MAGIC, len(body)) + body + b"\0"


def read_block(block):
    """The tree and the parameter values of a state block; ValueError when the
    block is not one."""
    if len(block) < 9:
        raise ValueError("block of %d bytes" % len(block))
    magic, length = struct.unpack_from("<II", block)
    if magic != BLOCK_MAGIC:
        raise ValueError("wrong magic %#x" % magic)
    if len(block) != length + 9 or block[-1] != 0:
        raise ValueError("block of %d bytes, length field %d" % (len(block), length))
    root = ET.fromstring(block[8:8 + length].decode("utf-8"))
    return root, {p.get("id"): float(p.get("value")) for p in root.iter("PARAM")}


def values_differ(found, expected):
    return set(found) != set(expected) or any(abs(found[k] - v) > 1e-4 for k, v in expected.items())


def describe_exit(code):
    if code is None:
        return "still running"
    if code < 0:
        try:
            return "killed by %s" % signal.Signals(-code).name
        except ValueError:
            return "killed by signal %d" % -code
    return "exit code %d" % code


def stacks_of(pid):
    """Every thread's stack of a process that seems stuck, where gdb can
    attach to it; for the failure report only."""
    try:
        return subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt 30"],
                              capture_output=True, text=True, timeout=60).stdout
    except (OSError, subprocess.TimeoutExpired) as e:
        return "(no stacks: %s)" % e


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]


class Standalone:
    """Runs the application at `app` on the current display, once per call of
    run(), each time with its own home folder."""

    # A user closes the window only once the application is up; a fault in
    # restoring the state may also stop it just after its window appeared.
    SETTLE_SECONDS = 2

    def __init__(self, app):
        self.app = app
        # The window protocol atoms must exist before the application looks
        # them up, and they live only as long as some client holds the
        # server, so this connection stays open as long as this object.
        self.x11 = x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(XEvent)]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            raise AppFailure("cannot open the display")
        self.wm_protocols = x11.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        self.wm_delete = x11.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)
        x11.XFlush(self.display)
        self.last_exit = None

    def run(self, work, filter_state):
        """Starts the application with a settings file whose "filterState" is
        the text `filter_state`, closes it once it is up, and returns the
        settings file's values as the application left them."""
        home = os.path.join(work, "home")
        settings = os.path.join(home, ".config", "Ombrel.settings")
        os.makedirs(os.path.dirname(settings))
        props = ET.Element("PROPERTIES")
        ET.SubElement(props, "VALUE", name="filterState", val=filter_state)
        ET.ElementTree(props).write(settings, encoding="UTF-8", xml_declaration=True)

        log_path = os.path.join(work, "app.log")

        def failure(what):
            with open(log_path, errors="replace") as log:
                output = log.read().strip()
            return AppFailure(what + ("; its output:\n" + output if output else ""))

        self.last_exit = None
        with open(log_path, "wb") as log:
            env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
            proc = subprocess.Popen([self.app], env=env, stdout=log, stderr=subprocess.STDOUT)
        try:
            window = self._find_window(proc)
            if window is None:
                self.last_exit = proc.poll()
                if self.last_exit is not None:
                    raise failure("the application exited before showing its window (%s)"
                                  % describe_exit(self.last_exit))
                raise failure("no window titled Ombrel appeared")

            # The state is restored before the window is shown; give the
            # application a moment to finish starting before it is closed.
            time.sleep(self.SETTLE_SECONDS)
            self.last_exit = proc.poll()
            if self.last_exit is not None:
                raise failure("the application stopped within %d s of showing its window (%s)"
                              % (self.SETTLE_SECONDS, describe_exit(self.last_exit)))

            self._close(window)
            try:
                self.last_exit = proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                raise failure("the application did not quit after its window was closed\n" + stacks_of(proc.pid))
            if self.last_exit != 0:
                raise failure("the application ended with %s after its window was closed"
                              % describe_exit(self.last_exit))
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()

        return {v.get("name"): v.get("val") for v in ET.parse(settings).getroot().iter("VALUE")}

    def _find_window(self, proc):
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            if proc.poll() is not None:
                return None
            # By process: other tests may have their own Ombrel window on this
            # display. xdotool matches any one condition unless told --all.
            found = subprocess.run(["xdotool", "search", "--all", "--pid", str(proc.pid), "--name", "^Ombrel$"],
                                   capture_output=True, text=True).stdout.split()
            if found:
                return int(found[0])
            time.sleep(0.5)
        return None

    def _close(self, window):
        event = XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = self.wm_protocols
        event.xclient.format = 32
        event.xclient.data[0] = self.wm_delete
        event.xclient.data[1] = 0  # CurrentTime
        self.x11.XSendEvent(self.display, window, 0, 0, ctypes.byref(event))
        self.x11.XFlush(self.display)


def saved_block(values):
    """The state block the application wrote back, checked to be in its own
    layout, with its values."""
    if "filterState" not in values:
        raise AppFailure("the settings file holds no filterState: %s" % sorted(values))
    try:
        block = from_base64(values["filterState"])
        _, restored = read_block(block)
    except (ValueError, ET.ParseError) as e:
        raise AppFailure("the filterState written back is no state block (%s): %r" % (e, values["filterState"]))
    if not block[8:].startswith(OWN_LAYOUT_START):
        raise AppFailure("the block written back is not in the application's own layout: %r" % block[8:-1])
    return block, restored
