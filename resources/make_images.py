#!/usr/bin/python3
"""Draws the editor's seven images (IDs 100-106) as PNG files, at 100 % and at other scales.

usage: make_images.py OUTDIR [PERCENT...]

Writes OUTDIR/image<ID>.png at 100 % and OUTDIR/image<ID>_<PERCENT>.png for every other percentage
given. Sizes and state layouts are fixed by the editor's control positions; the artwork is ours to
change. Every image is drawn at its scale from the same unit coordinates (not enlarged), so edges and
text are as sharp as the pixels allow: unit u lands on pixel round(u * scale), the mapping the editor
uses, so the states of a strip and the cells of the algorithm picture fall where the editor looks.
Uses Pillow and the Liberation fonts (Debian: python3-pil, fonts-liberation).
"""
import os
import subprocess
import sys

from PIL import Image, ImageDraw, ImageFont

# Palette.
PANEL = (46, 51, 58)
PANEL_DARK = (33, 37, 43)
GROUP = (58, 64, 73)
GROUP_EDGE = (98, 108, 122)
CAPTION = (214, 220, 228)
CAPTION_DIM = (150, 160, 172)
ACCENT = (255, 170, 60)
LCD = (232, 238, 226)
LCD_INK = (40, 48, 44)
GRID = (120, 200, 120)
WHITE = (255, 255, 255)  # the see-through colour of images 103 and 104
# Operator colours of the envelope curves: M1, C1, M2, C2.
OP_COLOURS = {"M1": (128, 0, 128), "C1": (0, 0, 255), "M2": (128, 0, 0), "C2": (255, 0, 0)}


def font_file(bold=False):
    name = "LiberationSans-Bold.ttf" if bold else "LiberationSans-Regular.ttf"
    for folder in ("/usr/share/fonts/truetype/liberation", "/usr/share/fonts/truetype/liberation2"):
        path = os.path.join(folder, name)
        if os.path.exists(path):
            return path
    query = "Liberation Sans:bold" if bold else "Liberation Sans"
    return subprocess.run(["fc-match", "-f", "%{file}", query], capture_output=True, text=True,
                          check=True).stdout


class Units:
    """Drawing in the editor's units on an image made for `scale`: one unit is `scale` pixels.

    A one-unit line covers the pixels of its unit cells, so lines grow with the scale instead of
    staying one pixel thin; at scale 1 every call is Pillow's own with the same coordinates.
    """

    def __init__(self, img, scale):
        self.d = ImageDraw.Draw(img)
        self.s = scale
        self.width = max(1, round(scale))

    def px(self, u):
        """The first pixel of unit u."""
        return int(u * self.s + 0.5) if u >= 0 else -int(-u * self.s + 0.5)

    def mid(self, u):
        """The middle pixel of unit u's cell."""
        return (self.px(u) + self.px(u + 1) - 1) // 2

    def box(self, box):
        x0, y0, x1, y1 = box
        return (self.px(x0), self.px(y0), self.px(x1 + 1) - 1, self.px(y1 + 1) - 1)

    def font(self, size, bold=False):
        return ImageFont.truetype(font_file(bold), round(size * self.s))

    def rectangle(self, box, fill=None, outline=None):
        self.d.rectangle(self.box(box), fill=fill, outline=outline, width=self.width)

    def rounded_rectangle(self, box, radius, fill=None, outline=None):
        self.d.rounded_rectangle(self.box(box), radius=round(radius * self.s), fill=fill, outline=outline,
                                 width=self.width)

    def line(self, points, fill):
        """A polyline through unit points, one unit wide."""
        if self.s == 1:
            self.d.line(points, fill=fill)
            return
        xy = list(zip(points[0::2], points[1::2]))
        for (x0, y0), (x1, y1) in zip(xy, xy[1:]):
            if x0 == x1 or y0 == y1:
                self.rectangle((min(x0, x1), min(y0, y1), max(x0, x1), max(y0, y1)), fill=fill)
            else:
                self.d.line((self.mid(x0), self.mid(y0), self.mid(x1), self.mid(y1)), fill=fill,
                            width=self.width)

    def polygon(self, points, fill):
        self.d.polygon([(self.mid(x), self.mid(y)) for x, y in points], fill=fill)

    def text(self, xy, text, f, fill):
        self.d.text((self.px(xy[0]), self.px(xy[1])), text, font=f, fill=fill)

    def text_length(self, text, f):
        """Width in units of `text` set in `f` (a font made by font())."""
        return self.d.textlength(text, font=f) / self.s

    def text_centered(self, cx, y, text, f, fill):
        w = self.d.textlength(text, font=f)
        self.d.text((round(self.px(cx) - w / 2), self.px(y)), text, font=f, fill=fill)


def group(d, box, title=None, f=None):
    """A panel group: a raised area with an edge and an optional title tab."""
    x0, y0, x1, y1 = box
    d.rectangle(box, fill=GROUP, outline=GROUP_EDGE)
    d.line((x0 + 1, y1 - 1, x1 - 1, y1 - 1), fill=PANEL_DARK)
    d.line((x1 - 1, y0 + 1, x1 - 1, y1 - 1), fill=PANEL_DARK)
    if title:
        w = d.d.textlength(title, font=f)
        d.d.rectangle((d.px(x0 + 6), d.px(y0 - 6), d.px(x0 + 14) + w, d.px(y0 + 7) - 1), fill=PANEL,
                      outline=GROUP_EDGE, width=d.width)
        d.text((x0 + 10, y0 - 6), title, f, ACCENT)


# --- 100: the panel -----------------------------------------------------------------------------------


def new_image(width, height, colour, scale):
    """An image of width x height units at `scale`, with its unit drawing."""
    img = Image.new("RGB", (int(width * scale + 0.5), int(height * scale + 0.5)), colour)
    return img, Units(img, scale)


def background(scale):
    img, d = new_image(700, 500, PANEL, scale)
    f11, f10, f9 = d.font(11), d.font(10), d.font(9)
    fb = d.font(11, True)
    # Subtle horizontal brushing.
    for y in range(0, 500, 4):
        d.line((0, y, 699, y), fill=(49, 54, 61))
    d.rectangle((0, 0, 699, 499), outline=GROUP_EDGE)

    # Files and display mode, top left.
    group(d, (8, 4, 86, 64))
    d.text((38, 9), "Import", f11, CAPTION)
    d.text((38, 25), "Export", f11, CAPTION)
    d.text((51, 44), "Display", f10, CAPTION)

    # Program and operator switches.
    group(d, (8, 78, 186, 173), "PROGRAM", fb)
    d.text((96, 91), "ProgNum", f11, CAPTION)
    for i, name in enumerate(("M1", "C1", "M2", "C2")):
        d.text_centered(84 + 22 * i + 10, 121, name, f11, CAPTION)
    d.text((20, 135), "OpMsk", f11, CAPTION)
    d.text((20, 155), "AMS-En", f11, CAPTION)

    # Channel panel.
    # The noise button sits high in this group, so its title is inside.
    group(d, (8, 176, 186, 290))
    d.text((16, 181), "CHANNEL", fb, ACCENT)
    d.text((114, 180), "Noise", f11, CAPTION)
    for x, name in zip((20, 62, 104, 146), ("FL", "AMS", "PMS", "NFRQ")):
        d.text_centered(x + 12, 205, name, f11, CAPTION)

    # LFO panel.
    group(d, (8, 340, 186, 462), "LFO", fb)
    for x, name in zip((80, 112, 144), ("FRQ", "AMD", "PMD")):
        d.text_centered(x + 12, 355, name, f11, CAPTION)
    icon = CAPTION
    # Saw, square, triangle, then the word Noise, right of the waveform buttons.
    d.line((44, 386, 56, 376, 56, 386, 68, 376, 68, 386), fill=icon)
    d.line((44, 406, 44, 396, 56, 396, 56, 406, 68, 406, 68, 396), fill=icon)
    d.line((44, 426, 50, 416, 62, 426, 68, 416), fill=icon)
    d.text((44, 434), "Noise", f10, icon)

    # Tone display: algorithm picture and envelope grid on an LCD.
    d.rectangle((196, 16, 484, 123), fill=PANEL_DARK, outline=GROUP_EDGE)
    d.rectangle((200, 20, 479, 119), fill=LCD)
    d.text((226, 5), "con", f9, CAPTION_DIM)
    d.text((376, 5), "EG", f9, CAPTION_DIM)
    for x in range(375, 472, 6):
        d.line((x, 22, x, 118), fill=GRID)
    for y in range(22, 119, 6):
        d.line((375, y, 471, y), fill=GRID)
    # Key-off mark of the envelope schematic.
    d.line((447, 22, 447, 118), fill=(70, 150, 70))
    for k in range(8):
        d.text_centered(196 + 22 * k + 10, 141, str(k), f10, CAPTION)
    d.text((376, 128), "< algorithm", f10, CAPTION_DIM)

    # Operator panel.
    group(d, (196, 178, 690, 490), "OPERATORS", fb)
    heads = ("TL", "AR", "D1R", "D1L", "D2R", "RR", "KS", "MUL", "DT1", "DT2")
    for c, name in enumerate(heads):
        d.text_centered(240 + 46 * c + 12, 192, name, f11, CAPTION)
    for r, name in enumerate(("M1", "C1", "M2", "C2")):
        y = 207 + 70 * r
        d.text((206, y + 22), name, fb, CAPTION)
        # An underline in the operator's curve colour, as long as the name.
        w = d.d.textlength(name, font=fb)
        d.d.rectangle((d.px(206), d.px(y + 37), d.px(206) + w, d.px(y + 39) - 1), fill=OP_COLOURS[name])
        if r:
            d.line((204, y - 6, 682, y - 6), fill=GROUP_EDGE)

    # Logo in the about area (510, 25 to 680, 70).
    d.rectangle((510, 25, 679, 69), fill=PANEL_DARK, outline=GROUP_EDGE)
    d.text((522, 27), "ZELK FM", d.font(26, True), ACCENT)
    d.text((523, 56), "YM2151 OPM synthesizer", f9, CAPTION_DIM)
    return img


# --- 101: about picture -------------------------------------------------------------------------------


def about(scale):
    img, d = new_image(290, 140, (250, 246, 236), scale)
    d.rectangle((0, 0, 289, 139), outline=PANEL)
    d.rectangle((3, 3, 286, 136), outline=ACCENT)
    d.text((40, 10), "ZELK FM", d.font(30, True), PANEL)
    d.text((40, 44), "FM synthesizer after the Yamaha YM2151", d.font(10), PANEL)
    # The version text is written at 40, 60 by the editor.
    d.text((40, 86), "Eight voices, four operators, eight algorithms.", d.font(10), PANEL)
    d.text((40, 100), "All notes were silenced.", d.font(10), PANEL)
    d.text((40, 118), "Click this picture to close it.", d.font(10), (120, 110, 100))
    return img


# --- 102, 103: slider body and handle ------------------------------------------------------------------


def slider_body(scale):
    img, d = new_image(24, 60, PANEL_DARK, scale)
    # Value box 24 x 20.
    d.rectangle((0, 0, 23, 19), fill=(12, 14, 16), outline=GROUP_EDGE)
    # Track below.
    d.rectangle((0, 20, 23, 59), fill=(38, 42, 48))
    d.rectangle((10, 22, 13, 58), fill=(16, 18, 20))
    d.line((14, 22, 14, 58), fill=(80, 88, 98))
    return img


def slider_handle(scale):
    img, d = new_image(12, 7, WHITE, scale)
    d.rectangle((0, 0, 11, 6), fill=(196, 200, 206), outline=(90, 96, 104))
    d.line((1, 1, 10, 1), fill=(240, 242, 244))
    d.line((1, 3, 10, 3), fill=ACCENT)
    # The four corners see-through.
    for x, y in ((0, 0), (11, 0), (0, 6), (11, 6)):
        d.d.rectangle(d.box((x, y, x, y)), fill=WHITE)
    return img


# --- 104: two-state button; 106: DEC/HEX switch ---------------------------------------------------------


def button(scale):
    img, d = new_image(20, 26, WHITE, scale)
    for top, face, led in ((0, (84, 92, 104), (40, 44, 50)), (13, (96, 104, 116), ACCENT)):
        d.rounded_rectangle((0, top, 19, top + 12), radius=3, fill=face, outline=(20, 22, 26))
        d.rectangle((5, top + 4, 14, top + 8), fill=led)
    return img


def dec_hex(scale):
    img, d = new_image(32, 32, PANEL_DARK, scale)
    f = d.font(11, True)
    for top, word in ((0, "DEC"), (16, "HEX")):
        d.rectangle((0, top, 31, top + 15), fill=(12, 14, 16), outline=GROUP_EDGE)
        d.text_centered(16, top + 1, word, f, ACCENT)
    return img
# --- 105: the eight algorithms --------------------------------------------------------------------------

# Where each operator sends its output for CON 0..7 ("out" is the channel output).
ROUTES = {
    0: {"M1": ["C1"], "C1": ["M2"], "M2": ["C2"], "C2": ["out"]},
    1: {"M1": ["M2"], "C1": ["M2"], "M2": ["C2"], "C2": ["out"]},
    2: {"M1": ["C2"], "C1": ["M2"], "M2": ["C2"], "C2": ["out"]},
    3: {"M1": ["C1"], "C1": ["C2"], "M2": ["C2"], "C2": ["out"]},
    4: {"M1": ["C1"], "C1": ["out"], "M2": ["C2"], "C2": ["out"]},
    5: {"M1": ["C1", "M2", "C2"], "C1": ["out"], "M2": ["out"], "C2": ["out"]},
    6: {"M1": ["C1"], "C1": ["out"], "M2": ["out"], "C2": ["out"]},
    7: {"M1": ["out"], "C1": ["out"], "M2": ["out"], "C2": ["out"]},
}

# Box centres in a 96 x 96 cell, laid out so that every connection runs downwards.
PLACES = {
    0: {"M1": (24, 16), "C1": (43, 34), "M2": (62, 52), "C2": (81, 70)},
    1: {"M1": (36, 14), "C1": (68, 14), "M2": (52, 42), "C2": (52, 66)},
    2: {"M1": (30, 42), "C1": (70, 14), "M2": (70, 42), "C2": (50, 66)},
    3: {"M1": (30, 14), "C1": (30, 42), "M2": (70, 42), "C2": (50, 66)},
    4: {"M1": (30, 30), "C1": (30, 58), "M2": (70, 30), "C2": (70, 58)},
    5: {"M1": (50, 26), "C1": (22, 58), "M2": (50, 58), "C2": (78, 58)},
    6: {"M1": (22, 30), "C1": (22, 58), "M2": (50, 58), "C2": (78, 58)},
    7: {"M1": (15, 52), "C1": (37, 52), "M2": (59, 52), "C2": (81, 52)},
}
BOX_W, BOX_H = 20, 12
BUS_Y = 82


def arrow_head(d, x, y):
    """A small arrow pointing down whose tip is at x, y."""
    d.polygon(((x - 2, y - 3), (x + 2, y - 3), (x, y)), fill=LCD_INK)


def algorithm_cell(d, ox, con, f_box, f_num):
    places = PLACES[con]
    routes = ROUTES[con]
    d.text((ox + 3, 1), str(con), f_num, (120, 130, 124))
    # Connections first, boxes on top.
    for src, targets in routes.items():
        sx, sy = places[src]
        for t in targets:
            if t == "out":
                d.line((ox + sx, sy + BOX_H // 2, ox + sx, BUS_Y), fill=LCD_INK)
                continue
            tx, ty = places[t]
            top = ty - BOX_H // 2 - 1
            mid = top - 4
            d.line((ox + sx, sy + BOX_H // 2, ox + sx, mid), fill=LCD_INK)
            d.line((ox + sx, mid, ox + tx, mid), fill=LCD_INK)
            d.line((ox + tx, mid, ox + tx, top), fill=LCD_INK)
            arrow_head(d, ox + tx, top)
    carriers = [op for op, targets in routes.items() if "out" in targets]
    xs = [places[op][0] for op in carriers]
    d.line((ox + min(xs), BUS_Y, ox + max(xs), BUS_Y), fill=LCD_INK)
    centre = (min(xs) + max(xs)) // 2
    d.line((ox + centre, BUS_Y, ox + centre, 92), fill=LCD_INK)
    arrow_head(d, ox + centre, 93)
    # Self-feedback loop of M1: out of one side (the free one), over its top and back in.
    mx, my = places["M1"]
    crowded = any(abs(x - mx) < BOX_W + 8 and abs(y - my) < BOX_H and op != "M1" for op, (x, y) in places.items())
    side = mx - BOX_W // 2 - 1 if crowded else mx + BOX_W // 2
    loop = side - 4 if crowded else side + 4
    top = my - BOX_H // 2
    d.line((ox + side, my, ox + loop, my), fill=LCD_INK)
    d.line((ox + loop, my, ox + loop, top - 4), fill=LCD_INK)
    d.line((ox + loop, top - 4, ox + mx, top - 4), fill=LCD_INK)
    d.line((ox + mx, top - 4, ox + mx, top - 1), fill=LCD_INK)
    for op, (x, y) in places.items():
        box = (ox + x - BOX_W // 2, y - BOX_H // 2, ox + x + BOX_W // 2 - 1, y + BOX_H // 2)
        carrier = op in carriers
        d.rectangle(box, fill=(255, 255, 250) if carrier else (214, 222, 212), outline=OP_COLOURS[op])
        d.text_centered(ox + x, y - 6, op, f_box, LCD_INK)


def algorithms(scale):
    img, d = new_image(768, 96, LCD, scale)
    f_box, f_num = d.font(10), d.font(9)
    for con in range(8):
        algorithm_cell(d, 96 * con, con, f_box, f_num)
    return img


IMAGES = {
    100: background,
    101: about,
    102: slider_body,
    103: slider_handle,
    104: button,
    105: algorithms,
    106: dec_hex,
}


def main():
    if len(sys.argv) < 2 or not all(a.isdigit() and int(a) >= 100 for a in sys.argv[2:]):
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for percent in sorted({100, *map(int, sys.argv[2:])}):
        suffix = "" if percent == 100 else "_%d" % percent
        for rid, make in IMAGES.items():
            make(percent / 100).save(os.path.join(out, "image%d%s.png" % (rid, suffix)), optimize=True)


if __name__ == "__main__":
    main()
