#!/usr/bin/python3
"""Turns the raw POV-Ray frames into the six finished pictures.

  finish.py cutout  BEAUTY MASK TOP OUT   crop a 1254 x 1254 window starting at
                                          row TOP from a beauty/mask pair and
                                          write an RGBA cut-out
  finish.py plate   RAW OUT               grade the faceplate shot, write RGB
  finish.py sheet   ASSETS OUT            contact sheet for review

Alpha of a cut-out: the mask render is white where the subject is and black
around it, antialiased at the silhouette. It is scaled so the subject's body
sits at 253 (a hair short of opaque, as a real keyed photograph would be) and
the edge keeps its one- to two-pixel soft ramp.
"""
import random
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

SIZE = 1254
BODY_ALPHA = 253

# Component boxes of the editor's layout, in the 1736 x 640 frame whose origin
# is picture pixel (20, 111) of the background.
CROP = (20, 111, 1736, 640)
BOXES = [
    ("limitToggle", 69.5, 372.9, 116, 141),
    ("pilotLamp", 202, 413.8, 82, 82),
    ("gainKnob", 358, 296.6, 231, 256),
    ("vuMeter", 679, 199, 378, 201),
    ("meterSwitch", 1454, 175, 132, 132),
    ("peakReductionKnob", 1147, 296.6, 231, 256),
    ("powerToggle", 1462.5, 359.9, 116, 146),
]


def save_png(img, path):
    # Plain 8-bit, non-interlaced, no gamma or colour chunks.
    img.save(path, format="PNG", optimize=True)


def cutout(beauty_path, mask_path, top, out):
    top = int(top)
    box = (0, top, SIZE, top + SIZE)
    rgb = Image.open(beauty_path).convert("RGB").crop(box)
    mask = Image.open(mask_path).convert("L").crop(box)
    # Soften the silhouette by a fraction of a pixel: real keyed edges are
    # never razor sharp.
    mask = mask.filter(ImageFilter.GaussianBlur(0.6))
    alpha = mask.point(lambda v: (v * BODY_ALPHA + 127) // 255)
    # The surround: nothing may remain but a faint halo of 1 or 2.
    alpha = alpha.point(lambda v: 0 if v < 1 else v)
    out_img = rgb.copy()
    out_img.putalpha(alpha)
    save_png(out_img, out)


def plate(raw, out):
    img = Image.open(raw).convert("RGB")
    w, h = img.size
    # A lens never lights a frame evenly: a gentle fall-off to the corners.
    vignette = Image.radial_gradient("L").resize((w, h), Image.BICUBIC)
    vignette = vignette.point(lambda v: 255 - int(v * 0.16))
    dark = Image.merge("RGB", [vignette] * 3)
    img = ImageChops.multiply(img, dark)
    # Fine sensor grain of +-4 levels, from a fixed seed so a re-render
    # gives the same file.
    rng = random.Random(1887)
    grain = Image.frombytes("L", (w, h), rng.randbytes(w * h)).point(lambda v: 124 + v * 9 // 256)
    img = ImageChops.add(img, Image.merge("RGB", [grain] * 3), 1.0, -128)
    save_png(img, out)


def sheet(assets, out):
    bg = Image.open(assets + "/Ombrel_background.png").convert("RGB")
    names = ["knobA", "toggleUp", "toggleDown", "pilotLampOff", "pilotLampOn"]
    cut = {n: Image.open("%s/%s.png" % (assets, n)).convert("RGBA") for n in names}

    # 1. The background with the crop and the component boxes outlined.
    outlined = bg.copy()
    d = ImageDraw.Draw(outlined)
    cx, cy, cw, ch = CROP
    d.rectangle([cx, cy, cx + cw - 1, cy + ch - 1], outline=(0, 200, 255), width=2)
    for name, x, y, w, h in BOXES:
        x0, y0 = x + cx, y + cy
        d.rectangle([x0, y0, x0 + w, y0 + h], outline=(255, 40, 40), width=2)
        d.text((x0 + 3, y0 + 2), name, fill=(255, 90, 90))

    # 2. The faceplate as the editor composes it at full size.
    face = bg.crop((cx, cy, cx + cw, cy + ch)).convert("RGBA")

    def place(img, pivot, scale, centre, angle=0.0):
        px, py = pivot
        w = int(round(SIZE * scale))
        small = img.resize((w, w), Image.LANCZOS)
        if angle:
            small = small.rotate(-angle, resample=Image.BICUBIC, center=(px * scale, py * scale))
        face.alpha_composite(small, (int(round(centre[0] - px * scale)), int(round(centre[1] - py * scale))))

    def knob_at(box, angle, side=None):
        _, x, y, w, h = box
        area = min(w - 6, h - 6)
        s = area * 0.48 / 530
        place(cut["knobA"], (627, 650), s, (x + w / 2, y + h / 2), angle)

    boxes = {b[0]: b for b in BOXES}
    knob_at(boxes["gainKnob"], 0)
    knob_at(boxes["peakReductionKnob"], -42)
    knob_at(boxes["meterSwitch"], 0)
    for name, up in (("limitToggle", False), ("powerToggle", True)):
        _, x, y, w, h = boxes[name]
        s = min(w, h) / 1120
        place(cut["toggleUp" if up else "toggleDown"], (627, 690 if up else 445), s, (x + w / 2, y + h / 2))
    _, x, y, w, h = boxes["pilotLamp"]
    for n, op in (("pilotLampOff", 1.0), ("pilotLampOn", 0.75)):
        lamp = cut[n].resize((int(w), int(h)), Image.LANCZOS)
        if op < 1:
            a = lamp.getchannel("A").point(lambda v: int(v * op))
            lamp.putalpha(a)
        face.alpha_composite(lamp, (int(round(x)), int(round(y))))

    # 3. The five cut-outs on a checkerboard, so their transparency shows.
    tile = 340
    strip = Image.new("RGBA", (tile * 5 + 60, tile + 40), (60, 60, 60, 255))
    checker = Image.new("RGBA", (tile, tile))
    cd = ImageDraw.Draw(checker)
    for j in range(0, tile, 20):
        for i in range(0, tile, 20):
            c = 150 if (i // 20 + j // 20) % 2 else 190
            cd.rectangle([i, j, i + 19, j + 19], fill=(c, c, c, 255))
    sd = ImageDraw.Draw(strip)
    for k, n in enumerate(names):
        x0 = 10 + k * (tile + 10)
        strip.paste(checker, (x0, 30))
        strip.alpha_composite(cut[n].resize((tile, tile), Image.LANCZOS), (x0, 30))
        sd.text((x0 + 4, 8), n + ".png", fill=(255, 255, 255, 255))

    width = bg.size[0]
    face_rgb = face.convert("RGB")
    strip_rgb = strip.convert("RGB")
    strip_rgb = strip_rgb.resize((width, int(strip_rgb.size[1] * width / strip_rgb.size[0])), Image.LANCZOS)
    total_h = outlined.size[1] + face_rgb.size[1] + strip_rgb.size[1] + 40
    out_img = Image.new("RGB", (width, total_h), (40, 40, 40))
    yy = 0
    for part in (outlined, face_rgb, strip_rgb):
        out_img.paste(part, ((width - part.size[0]) // 2, yy))
        yy += part.size[1] + 20
    out_img = out_img.resize((width * 3 // 4, total_h * 3 // 4), Image.LANCZOS)
    out_img.save(out, format="PNG", optimize=True)


def main():
    cmd = sys.argv[1]
    if cmd == "cutout":
        cutout(*sys.argv[2:6])
    elif cmd == "plate":
        plate(*sys.argv[2:4])
    elif cmd == "sheet":
        sheet(*sys.argv[2:4])
    else:
        raise SystemExit("unknown command " + cmd)


if __name__ == "__main__":
    main()
