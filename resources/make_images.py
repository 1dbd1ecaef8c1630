#!/usr/bin/python3
"""Draws the editor's seven images (IDs 100-106) as PNG files.

usage: make_images.py OUTDIR

Sizes and state layouts are fixed by the editor's control positions; the artwork is ours to change.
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


def font(size, bold=False):
    return ImageFont.truetype(font_file(bold), size)


def text_centered(d, cx, y, text, f, fill):
    w = d.textlength(text, font=f)
    d.text((round(cx - w / 2), y), text, font=f, fill=fill)


def group(d, box, title=None, f=None):
    """A panel group: a raised area with an edge and an optional title tab."""
    x0, y0, x1, y1 = box
    d.rectangle(box, fill=GROUP, outline=GROUP_EDGE)
    d.line((x0 + 1, y1 - 1, x1 - 1, y1 - 1), fill=PANEL_DARK)
    d.line((x1 - 1, y0 + 1, x1 - 1, y1 - 1), fill=PANEL_DARK)
    if title:
        w = d.textlength(title, font=f)
        d.rectangle((x0 + 6, y0 - 6, x0 + 14 + w, y0 + 6), fill=PANEL, outline=GROUP_EDGE)
        d.text((x0 + 10, y0 - 6), title, font=f, fill=ACCENT)


# --- 100: the panel -----------------------------------------------------------------------------------


def background():
    img = Image.new("RGB", (700, 500), PANEL)
    d = ImageDraw.Draw(img)
    f11, f10, f9 = font(11), font(10), font(9)
    fb = font(11, True)
    # Subtle horizontal brushing.
    for y in range(0, 500, 4):
        d.line((0, y, 699, y), fill=(49, 54, 61))
    d.rectangle((0, 0, 699, 499), outline=GROUP_EDGE)

    # Files and display mode, top left.
    group(d, (8, 4, 86, 64))
    d.text((38, 9), "Import", font=f11, fill=CAPTION)
    d.text((38, 25), "Export", font=f11, fill=CAPTION)
    d.text((51, 44), "Display", font=f10, fill=CAPTION)

    # Program and operator switches.
    group(d, (8, 78, 186, 173), "PROGRAM", fb)
    d.text((96, 91), "ProgNum", font=f11, fill=CAPTION)
    for i, name in enumerate(("M1", "C1", "M2", "C2")):
        text_centered(d, 84 + 22 * i + 10, 121, name, f11, CAPTION)
    d.text((20, 135), "OpMsk", font=f11, fill=CAPTION)
    d.text((20, 155), "AMS-En", font=f11, fill=CAPTION)

    # Channel panel.
    # The noise button sits high in this group, so its title is inside.
    group(d, (8, 176, 186, 290))
    d.text((16, 181), "CHANNEL", font=fb, fill=ACCENT)
    d.text((114, 180), "Noise", font=f11, fill=CAPTION)
    for x, name in zip((20, 62, 104, 146), ("FL", "AMS", "PMS", "NFRQ")):
        text_centered(d, x + 12, 205, name, f11, CAPTION)

    # LFO panel.
    group(d, (8, 340, 186, 462), "LFO", fb)
    for x, name in zip((80, 112, 144), ("FRQ", "AMD", "PMD")):
        text_centered(d, x + 12, 355, name, f11, CAPTION)
    icon = CAPTION
    # Saw, square, triangle, then the word Noise, right of the waveform buttons.
    d.line((44, 386, 56, 376, 56, 386, 68, 376, 68, 386), fill=icon)
    d.line((44, 406, 44, 396, 56, 396, 56, 406, 68, 406, 68, 396), fill=icon)
    d.line((44, 426, 50, 416, 62, 426, 68, 416), fill=icon)
    d.text((44, 434), "Noise", font=f10, fill=icon)

    # Tone display: algorithm picture and envelope grid on an LCD.
    d.rectangle((196, 16, 484, 123), fill=PANEL_DARK, outline=GROUP_EDGE)
    d.rectangle((200, 20, 479, 119), fill=LCD)
    d.text((226, 5), "con", font=f9, fill=CAPTION_DIM)
    d.text((376, 5), "EG", font=f9, fill=CAPTION_DIM)
    for x in range(375, 472, 6):
        d.line((x, 22, x, 118), fill=GRID)
    for y in range(22, 119, 6):
        d.line((375, y, 471, y), fill=GRID)
    # Key-off mark of the envelope schematic.
    d.line((447, 22, 447, 118), fill=(70, 150, 70))
    for k in range(8):
        text_centered(d, 196 + 22 * k + 10, 141, str(k), f10, CAPTION)
    d.text((376, 128), "< algorithm", font=f10, fill=CAPTION_DIM)

    # Operator panel.
    group(d, (196, 178, 690, 490), "OPERATORS", fb)
    heads = ("TL", "AR", "D1R", "D1L", "D2R", "RR", "KS", "MUL", "DT1", "DT2")
    for c, name in enumerate(heads):
        text_centered(d, 240 + 46 * c + 12, 192, name, f11, CAPTION)
    for r, name in enumerate(("M1", "C1", "M2", "C2")):
        y = 207 + 70 * r
        d.text((206, y + 22), name, font=fb, fill=CAPTION)
        w = d.textlength(name, font=fb)
        d.rectangle((206, y + 37, 206 + w, y + 38), fill=OP_COLOURS[name])
        if r:
            d.line((204, y - 6, 682, y - 6), fill=GROUP_EDGE)

    # Logo in the about area (510, 25 to 680, 70).
    d.rectangle((510, 25, 679, 69), fill=PANEL_DARK, outline=GROUP_EDGE)
    d.text((522, 27), "ZELK FM", font=font(26, True), fill=ACCENT)
    d.text((523, 56), "YM2151 OPM synthesizer", font=f9, fill=CAPTION_DIM)
    return img


# --- 101: about picture -------------------------------------------------------------------------------


def about():
    img = Image.new("RGB", (290, 140), (250, 246, 236))
    d = ImageDraw.Draw(img)
    d.rectangle((0, 0, 289, 139), outline=PANEL)
    d.rectangle((3, 3, 286, 136), outline=ACCENT)
    d.text((40, 10), "ZELK FM", font=font(30, True), fill=PANEL)
    d.text((40, 44), "FM synthesizer after the Yamaha YM2151", font=font(10), fill=PANEL)
    # The version text is written at 40, 60 by the editor.
    d.text((40, 86), "Eight voices, four operators, eight algorithms.", font=font(10), fill=PANEL)
    d.text((40, 100), "All notes were silenced.", font=font(10), fill=PANEL)
    d.text((40, 118), "Click this picture to close it.", font=font(10), fill=(120, 110, 100))
    return img


# --- 102, 103: slider body and handle ------------------------------------------------------------------


def slider_body():
    img = Image.new("RGB", (24, 60), PANEL_DARK)
    d = ImageDraw.Draw(img)
    # Value box 24 x 20.
    d.rectangle((0, 0, 23, 19), fill=(12, 14, 16), outline=GROUP_EDGE)
    # Track below.
    d.rectangle((0, 20, 23, 59), fill=(38, 42, 48))
    d.rectangle((10, 22, 13, 58), fill=(16, 18, 20))
    d.line((14, 22, 14, 58), fill=(80, 88, 98))
    return img


def slider_handle():
    img = Image.new("RGB", (12, 7), WHITE)
    d = ImageDraw.Draw(img)
    d.rectangle((0, 0, 11, 6), fill=(196, 200, 206), outline=(90, 96, 104))
    d.line((1, 1, 10, 1), fill=(240, 242, 244))
    d.line((1, 3, 10, 3), fill=ACCENT)
    # The four corners see-through.
    for p in ((0, 0), (11, 0), (0, 6), (11, 6)):
        img.putpixel(p, WHITE)
    return img


# --- 104: two-state button; 106: DEC/HEX switch ---------------------------------------------------------


def button():
    img = Image.new("RGB", (20, 26), WHITE)
    d = ImageDraw.Draw(img)
    for top, face, led in ((0, (84, 92, 104), (40, 44, 50)), (13, (96, 104, 116), ACCENT)):
        d.rounded_rectangle((0, top, 19, top + 12), radius=3, fill=face, outline=(20, 22, 26))
        d.rectangle((5, top + 4, 14, top + 8), fill=led)
    return img


def dec_hex():
    img = Image.new("RGB", (32, 32), PANEL_DARK)
    d = ImageDraw.Draw(img)
    f = font(11, True)
    for top, word in ((0, "DEC"), (16, "HEX")):
        d.rectangle((0, top, 31, top + 15), fill=(12, 14, 16), outline=GROUP_EDGE)
        text_centered(d, 16, top + 1, word, f, ACCENT)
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
    d.text((ox + 3, 1), str(con), font=f_num, fill=(120, 130, 124))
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
        text_centered(d, ox + x, y - 6, op, f_box, LCD_INK)


def algorithms():
    img = Image.new("RGB", (768, 96), LCD)
    d = ImageDraw.Draw(img)
    f_box, f_num = font(10), font(9)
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
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for rid, make in IMAGES.items():
        make().save(os.path.join(out, "image%d.png" % rid), optimize=True)


if __name__ == "__main__":
    main()
