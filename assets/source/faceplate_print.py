#!/usr/bin/python3
"""Draws the silk-screen artwork of the Ombrel faceplate.

The ray tracer cannot lay out text and dial scales comfortably, so the
printing is drawn here as flat masks and handed to POV-Ray, which uses them
as the ink pattern of the painted plate and as the picture on the meter face.
That way the legends sit *on* the metal and take the same light, grain and
sheen as the paint around them.

Every coordinate below is a pixel of the finished background picture
(1774 x 887, origin top left). The masks are drawn at SS times that size so
the ray tracer can sample them smoothly.

Usage: faceplate_print.py OUTDIR
Writes OUTDIR/plate_ink.png (grey: white = cream ink) and
OUTDIR/meter_face.png (RGB picture of the meter dial).
"""
import math
import sys

from PIL import Image, ImageDraw, ImageFont

FONT_DIR = "/usr/share/fonts/truetype/dejavu/"
W, H = 1774, 887
SS = 2  # supersampling of the plate mask

# Where the controls sit (picture pixels); the editor lays its components
# over these, so they must not drift.
GAIN_DIAL = (493, 536)
PEAK_DIAL = (1280, 536)
LIMIT_HOLE = (144, 564)
LAMP_HOLE = (263, 564)
POWER_HOLE = (1537, 545)
SWITCH_DISC = (1536, 362)
SWITCH_PIVOT = (1540, 352)  # centre of the meter switch's knob
ZERO_HOLE = (888, 600)
METER_FACE = (701, 311, 1075, 509)  # inclusive pixel box


def font(name, size):
    return ImageFont.truetype(FONT_DIR + name, int(round(size)))


class Sheet:
    """A drawing surface addressed in finished-picture pixels."""

    def __init__(self, w, h, scale, mode="L", bg=0):
        self.s = scale
        self.img = Image.new(mode, (int(w * scale), int(h * scale)), bg)
        self.d = ImageDraw.Draw(self.img)

    def p(self, x, y):
        return (x * self.s, y * self.s)

    def text(self, x, y, s, fnt, size, fill=255, anchor="mm", spacing=0.0):
        """Text centred (by default) on (x, y); spacing adds letter-spacing in em."""
        f = font(fnt, size * self.s)
        if spacing == 0.0:
            self.d.text(self.p(x, y), s, font=f, fill=fill, anchor=anchor)
            return
        extra = spacing * size * self.s
        widths = [f.getlength(c) for c in s]
        total = sum(widths) + extra * (len(s) - 1)
        if anchor[0] == "m":
            cx = x * self.s - total / 2
        elif anchor[0] == "r":
            cx = x * self.s - total
        else:
            cx = x * self.s
        for c, w in zip(s, widths):
            self.d.text((cx, y * self.s), c, font=f, fill=fill, anchor="l" + anchor[1])
            cx += w + extra

    def line(self, x0, y0, x1, y1, width, fill=255):
        self.d.line([self.p(x0, y0), self.p(x1, y1)], fill=fill, width=max(1, int(round(width * self.s))))

    def disc(self, x, y, r, fill=255):
        self.d.ellipse([(x - r) * self.s, (y - r) * self.s, (x + r) * self.s, (y + r) * self.s], fill=fill)

    def ring(self, x, y, r, width, fill=255):
        self.d.ellipse([(x - r) * self.s, (y - r) * self.s, (x + r) * self.s, (y + r) * self.s],
                       outline=fill, width=max(1, int(round(width * self.s))))

    def arc(self, x, y, r, a0, a1, width, fill=255):
        """Arc between two dial angles (degrees, 0 = straight up, clockwise)."""
        self.d.arc([(x - r) * self.s, (y - r) * self.s, (x + r) * self.s, (y + r) * self.s],
                   a0 - 90, a1 - 90, fill=fill, width=max(1, int(round(width * self.s))))


def polar(cx, cy, r, deg):
    a = math.radians(deg)
    return cx + r * math.sin(a), cy - r * math.cos(a)


def dial(sh, cx, cy, legend):
    """Scale 0..100 in tens: 0 at -140 degrees, 50 straight up, 100 at +140."""
    sh.arc(cx, cy, 103, -140, 140, 1.6)
    for i in range(21):
        ang = -140 + i * 14
        major = i % 2 == 0
        r0, r1 = (103, 124) if major else (103, 114)
        x0, y0 = polar(cx, cy, r0, ang)
        x1, y1 = polar(cx, cy, r1, ang)
        sh.line(x0, y0, x1, y1, 3.2 if major else 2.0)
        if major:
            tx, ty = polar(cx, cy, 144, ang)
            sh.text(tx, ty, str(i * 5), "DejaVuSansCondensed-Bold.ttf", 19)
    sh.text(cx, cy + 160, legend, "DejaVuSansCondensed-Bold.ttf", 23, spacing=0.16)


def plate_ink():
    sh = Sheet(W, H, SS)

    # Maker's mark, top left: a ring cut by a rising stroke, with the name beside it.
    lx, ly = 118, 178
    sh.ring(lx, ly, 27, 5)
    sh.disc(lx, ly, 9)
    sh.line(lx + 8, ly + 8, lx + 30, ly + 30, 6)
    sh.text(158, 166, "QUORVANE", "DejaVuSans-Bold.ttf", 30, anchor="lm", spacing=0.10)
    sh.text(160, 196, "STUDIO", "DejaVuSans.ttf", 16, anchor="lm", spacing=0.62)

    # Product name, top centre, over a rule with a dot beneath it.
    sh.text(887, 162, "Ombrel", "DejaVuSerif-Bold.ttf", 62, spacing=0.06)
    sh.line(787, 207, 987, 207, 2.4)
    sh.disc(887, 222, 5)

    # Model block left of the meter window, between thin rules.
    sh.line(106, 258, 640, 258, 2.0)
    sh.line(106, 344, 640, 344, 2.0)
    sh.text(373, 284, "LEVELING AMPLIFIER", "DejaVuSansCondensed-Bold.ttf", 30, spacing=0.22)
    sh.text(373, 322, "MODEL QV-40   \u00b7   OPTICAL GAIN CELL   \u00b7   VALVE OUTPUT",
            "DejaVuSansCondensed.ttf", 15, spacing=0.14)

    # Two dials.
    dial(sh, *GAIN_DIAL, "GAIN")
    dial(sh, *PEAK_DIAL, "PEAK REDUCTION")

    # Compress/limit toggle and the pilot lamp.
    sh.text(LIMIT_HOLE[0], 470, "LIMIT", "DejaVuSansCondensed-Bold.ttf", 21, spacing=0.16)
    sh.text(LIMIT_HOLE[0], 644, "COMPRESS", "DejaVuSansCondensed-Bold.ttf", 21, spacing=0.16)
    sh.ring(LAMP_HOLE[0], LAMP_HOLE[1], 33, 1.6)
    sh.text(LAMP_HOLE[0], 622, "PILOT", "DejaVuSansCondensed.ttf", 14, spacing=0.3)

    # Power toggle.
    sh.text(POWER_HOLE[0], 462, "ON", "DejaVuSansCondensed-Bold.ttf", 21, spacing=0.16)
    sh.text(POWER_HOLE[0], 634, "POWER", "DejaVuSansCondensed-Bold.ttf", 21, spacing=0.16)

    # Meter switch: three stops at -62, 0 and +62 degrees round its knob.
    mx, my = SWITCH_PIVOT
    for ang in (-62, 0, 62):
        x0, y0 = polar(mx, my, 58, ang)
        x1, y1 = polar(mx, my, 72, ang)
        sh.line(x0, y0, x1, y1, 3.2)
    sh.text(mx, 262, "GAIN REDUCTION", "DejaVuSansCondensed-Bold.ttf", 19, spacing=0.14)
    tx, ty = polar(mx, my, 84, -62)
    sh.text(tx - 4, ty - 16, "OUTPUT", "DejaVuSansCondensed-Bold.ttf", 17, anchor="rm", spacing=0.12)
    sh.text(tx - 4, ty + 4, "+10", "DejaVuSansCondensed-Bold.ttf", 17, anchor="rm", spacing=0.12)
    tx, ty = polar(mx, my, 84, 62)
    sh.text(tx + 4, ty - 16, "OUTPUT", "DejaVuSansCondensed-Bold.ttf", 17, anchor="lm", spacing=0.12)
    sh.text(tx + 4, ty + 4, "+4", "DejaVuSansCondensed-Bold.ttf", 17, anchor="lm", spacing=0.12)

    # Meter zero adjustment below the window.
    sh.text(ZERO_HOLE[0], 628, "ZERO", "DejaVuSansCondensed.ttf", 13, spacing=0.3)

    # Small print along the bottom edge.
    sh.text(887, 716, "QUORVANE STUDIO  \u00b7  HAND WIRED", "DejaVuSansCondensed.ttf", 13,
            spacing=0.3)
    return sh.img


def meter_face():
    x0, y0, x1, y1 = METER_FACE
    fw, fh = x1 - x0 + 1, y1 - y0 + 1
    k = 4
    sh = Sheet(fw, fh, k, mode="RGB", bg=(232, 222, 190))
    ink = (34, 30, 26)
    red = (178, 38, 28)
    # Pivot well below the face, as on a real movement.
    cx, cy = fw / 2, fh + 70
    r = 205

    def db_to_deg(db):
        v = 10 ** (db / 20.0)  # the scale is linear in voltage, 0 dB at 71 percent
        return -46 + 92 * v / (10 ** (3 / 20.0))

    sh.arc(cx, cy, r, db_to_deg(-20), db_to_deg(0), 2.2, fill=ink)
    sh.arc(cx, cy, r + 1.5, db_to_deg(0), db_to_deg(3), 5.0, fill=red)
    for db in (-20, -10, -7, -5, -3, -2, -1, 0, 1, 2, 3):
        a = db_to_deg(db)
        col = red if db > 0 else ink
        px0, py0 = polar(cx, cy, r, a)
        px1, py1 = polar(cx, cy, r + 15, a)
        sh.line(px0, py0, px1, py1, 2.0, fill=col)
        tx, ty = polar(cx, cy, r + 29, a)
        label = ("+%d" % db) if db > 0 else str(db)
        sh.text(tx, ty, label, "DejaVuSansCondensed-Bold.ttf", 13, fill=col)
    for db in (-15, -8, -6, -4, -2.5, -1.5, -0.5, 0.5, 1.5, 2.5):
        a = db_to_deg(db)
        px0, py0 = polar(cx, cy, r, a)
        px1, py1 = polar(cx, cy, r + 8, a)
        sh.line(px0, py0, px1, py1, 1.4, fill=red if db > 0 else ink)
    # Second scale, percent, inside the first.
    r2 = r - 14
    sh.arc(cx, cy, r2, -46, db_to_deg(0), 1.4, fill=ink)
    for pct in range(0, 101, 10):
        a = -46 + 92 * (pct / 100.0) / (10 ** (3 / 20.0))  # 100 percent = 0 dB
        px0, py0 = polar(cx, cy, r2, a)
        px1, py1 = polar(cx, cy, r2 - 7, a)
        sh.line(px0, py0, px1, py1, 1.4, fill=ink)
        if pct % 20 == 0 and pct > 0:
            tx, ty = polar(cx, cy, r2 - 17, a)
            sh.text(tx, ty, str(pct), "DejaVuSansCondensed.ttf", 10, fill=ink)
    sh.text(30, 30, "VU", "DejaVuSerif-Bold.ttf", 20, fill=ink)
    sh.text(fw - 30, 30, "VU", "DejaVuSerif-Bold.ttf", 20, fill=ink)
    sh.text(fw / 2, fh - 52, "VU LEVEL INDICATOR", "DejaVuSansCondensed.ttf", 11, fill=ink,
            spacing=0.25)
    sh.ring(fw / 2, fh - 26, 7, 1.6, fill=ink)
    sh.text(fw / 2, fh - 12, "QUORVANE", "DejaVuSans-Bold.ttf", 8, fill=ink, spacing=0.3)
    return sh.img


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    plate_ink().save(out + "/plate_ink.png")
    meter_face().save(out + "/meter_face.png")


if __name__ == "__main__":
    main()
