#!/usr/bin/env python3
"""Makes the issue's palettes and pictures, and the first version of its font.

    /usr/bin/python3 tools/artwork/make_artwork.py [--new-font] [--preview FILE]

Writes content/issue4/palettes/*.txt and content/issue4/pictures/*.png. The font file
content/issue4/font.txt (the issue's font, and the PC's text-mode font too) is the editable
source of the font: it is drawn from glyphs.py only when missing or with --new-font;
otherwise the pictures take their lettering from the font.txt as it stands. The build does
not run this; it reads the committed outputs.
"""

import argparse
import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from canvas import (Canvas, bounds, dilate, disc, dither, moved, polygon, ring,
                    smooth_text_mask, text_mask)
from font import build_font, read_font, write_font

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
ISSUE = os.path.join(ROOT, "content", "issue4")

# ---- colour tables ----

MAIN_PALETTE = [
    (0, 0, 0), (56, 54, 54), (48, 43, 43), (46, 36, 36), (63, 63, 63), (50, 50, 50),
    (24, 4, 7), (30, 6, 12), (44, 30, 30), (39, 25, 25), (34, 20, 20), (29, 16, 16),
    (24, 12, 12), (19, 9, 9), (63, 63, 63), (63, 63, 63),
]
TITLE_PALETTE = [
    (42, 0, 0), (0, 0, 0), (63, 63, 63), (0, 0, 0), (0, 0, 0), (42, 0, 42),
    (42, 21, 0), (42, 42, 42), (21, 21, 21), (21, 21, 63), (21, 63, 21), (21, 63, 63),
    (63, 21, 21), (63, 21, 63), (63, 63, 21), (63, 63, 63),
]
PULSE_TABLE = [
    (24, 5, 8, 30, 7, 13), (26, 7, 10, 32, 9, 15), (29, 9, 12, 34, 11, 17),
    (31, 12, 15, 36, 14, 20), (34, 14, 17, 38, 17, 21), (37, 17, 20, 41, 20, 24),
    (39, 21, 23, 43, 22, 27), (42, 23, 26, 45, 26, 31), (44, 27, 30, 47, 30, 34),
    (47, 32, 34, 49, 34, 37), (50, 36, 38, 52, 38, 41), (52, 41, 42, 54, 42, 45),
    (55, 46, 47, 56, 47, 49), (57, 51, 52, 58, 52, 53), (60, 57, 57, 60, 57, 58),
    (63, 63, 63, 63, 63, 63),
]
EGA_PALETTE_MAP = list(range(16)) + [0]

# The main palette's colours from dark to light (colours 14 and 15 take part in the text
# fades, 6 and 7 are the text field: the banner and the frame use none of them).
BROWNS = [0, 13, 12, 11, 10, 9, 8, 3]
GREYS = [3, 2, 5, 1, 4]
RAMP = BROWNS + GREYS[1:]

# Title palette: 0 dark red, 1 black, 2 white.
T_RED, T_BLACK, T_WHITE = 0, 1, 2


def write_palettes():
    d = os.path.join(ISSUE, "palettes")
    os.makedirs(d, exist_ok=True)

    def rgb_file(name, comment, rows, label="colours"):
        with open(os.path.join(d, name), "w") as out:
            out.write(f"# {comment}\n")
            for i, row in enumerate(rows):
                if i % 4 == 0:
                    out.write(f"# {label} {i}-{i + 3}\n")
                out.write(" ".join(f"{v:2d}" for v in row) + "\n")

    rgb_file("main.txt", "main screen: colour number, red green blue 0-63", MAIN_PALETTE)
    rgb_file("title.txt", "title picture: red green blue 0-63", TITLE_PALETTE)
    rgb_file("pulse.txt", "text fade steps: colour 14 R G B, colour 15 R G B", PULSE_TABLE,
             "steps")
    with open(os.path.join(d, "ega-map.txt"), "w") as out:
        out.write("# attribute-controller palette registers 0-15, then the overscan\n")
        out.write(" ".join(str(v) for v in EGA_PALETTE_MAP) + "\n")


# ---- lettering ----


def lettering(cv, font, text, x, y, sx, sy, fill, outline=None, shadow=None,
              shadow_offset=(2, 2), spacing=0, smooth=False):
    """Big letters from the font: a shadow, an outline, then the face. `fill` may be a
    function of (x, y, top, bottom) for gradients. Smooth letters (sx == sy, spacing in
    font pixels) have their diagonal steps rounded off."""
    if smooth:
        mask = moved(smooth_text_mask(font, text, sx, spacing), x, y)
    else:
        mask = moved(text_mask(font, text, sx, sy, spacing), x, y)
    _, top, _, bottom = bounds(mask)
    edge = dilate(mask, 1, square=True) if outline is not None else mask
    if shadow is not None:
        cv.paint(moved(edge, *shadow_offset), shadow)
    if outline is not None:
        cv.paint(edge, outline)
    if callable(fill):
        cv.paint(mask, lambda px, py: fill(px, py, top, bottom))
    else:
        cv.paint(mask, fill)
    return mask


def text_width(text, sx=1, spacing=0):
    return len(text) * (8 * sx + spacing) - spacing


# ---- banner ----


def make_banner(font):
    w, h = 640, 80
    cv = Canvas(w, h)
    # A plate of browns, lit from above, darkening towards its lower rim.
    for y in range(h):
        for x in range(w):
            t = 0.62 - 0.5 * (y / h) + 0.08 * ((x / w) - 0.5)
            cv.set(x, y, dither(BROWNS[1:7], t, x, y))
    # Fine grooves that run across the plate.
    for y in range(6, 72, 4):
        for x in range(w):
            if cv.get(x, y) != BROWNS[1]:
                cv.set(x, y, BROWNS[max(1, BROWNS.index(cv.get(x, y)) - 1)])
    # A sun emblem at the left, echoing the one of the font.
    cx, cy = 52, 40
    for r0, r1, c in ((0, 17, 13), (17, 19, 0)):
        cv.paint(ring(cx, cy, r0, r1), c)
    cv.paint(disc(cx, cy, 16), lambda x, y: dither(GREYS, 1 - (y - cy + 16) / 40, x, y))
    cv.paint(disc(cx - 4, cy - 5, 5), lambda x, y: dither(GREYS, 1.0, x, y))
    for k in range(12):
        a = k * math.pi / 6 + math.pi / 12
        tip = (cx + 33 * math.cos(a), cy + 33 * math.sin(a))
        s1 = (cx + 21 * math.cos(a - 0.16), cy + 21 * math.sin(a - 0.16))
        s2 = (cx + 21 * math.cos(a + 0.16), cy + 21 * math.sin(a + 0.16))
        ray = polygon([s1, tip, s2])
        cv.paint(dilate(ray, 1), 0)
        cv.paint(ray, lambda x, y: dither(GREYS, 0.9 - (y - cy + 33) / 90, x, y))
    # The name: the font's capitals at five times their size, chrome from white to rose.
    def chrome(x, y, top, bottom):
        t = (y - top) / max(1, bottom - top)
        if t < 0.5:
            return dither([5, 1, 4], 1.0 - t * 1.6, x, y)
        return dither([8, 3, 2, 5], 1.4 - t * 1.4, x, y)

    name = "TARVENDEL"
    lettering(cv, font, name, 102, 2, 5, 5, chrome, outline=0, shadow=13,
              shadow_offset=(4, 4), smooth=True)
    # "Issue #4" in a recessed plaque at the right.
    px0, py0, px1, py1 = 478, 22, 626, 58
    cv.rect(px0, py0, px1, py1, 0)
    for y in range(py0 + 1, py1 - 1):
        for x in range(px0 + 1, px1 - 1):
            cv.set(x, y, dither(BROWNS[1:4], 0.9 - (y - py0) / 40, x, y))
    cv.hline(px0, px1, py1, 8)
    cv.vline(px1, py0, py1 + 1, 8)
    label = "Issue #4"
    lx = px0 + (px1 - px0 - text_width(label, 2, -1)) // 2
    lettering(cv, font, label, lx, py0 + 2, 2, 2,
              lambda x, y, t, b: dither([3, 2, 5, 1, 4], 1.2 - (y - t) / (b - t), x, y),
              outline=0, spacing=-1)
    # The rim: a lit edge and a black line under which the text field begins.
    cv.hline(0, w, 76, 8)
    cv.hline(0, w, 77, 10)
    cv.hline(0, w, 78, 13)
    cv.hline(0, w, 79, 0)
    cv.hline(0, w, 0, 13)
    return cv


# ---- control panel ----

BUTTON_X = [16 + 64 * i for i in range(6)]  # byte columns 2, 10, 18, 26, 34, 42
BUTTON_Y, BUTTON_W, BUTTON_H = 10, 56, 30
KEYCAPS = [(400, 10), (400, 27), (472, 10), (472, 27)]  # F1, F2, F3, F4
KEYCAP_W, KEYCAP_H = 16, 13
BUTTON_NAMES = ["left", "right", "up", "down", "esc", "enter"]
BUTTON_WORDS = ["Left", "Right", "Up", "Down", "Esc", "Enter"]

MINI = {  # 3 x 5 figures for the key caps
    "F": ["###", "#..", "##.", "#..", "#.."],
    "1": [".#.", "##.", ".#.", ".#.", "###"],
    "2": ["##.", "..#", ".#.", "#..", "###"],
    "3": ["##.", "..#", ".#.", "..#", "##."],
    "4": ["#.#", "#.#", "###", "..#", "..#"],
}


def mini_mask(text, x0, y0):
    mask = set()
    for i, ch in enumerate(text):
        for y, row in enumerate(MINI[ch]):
            for x, c in enumerate(row):
                if c == "#":
                    mask.add((x0 + 4 * i + x, y0 + y))
    return mask


def arrow_icon(kind, cx, cy):
    """A small arrow or key symbol centred on (cx, cy)."""
    if kind == "left":
        return polygon([(cx - 8, cy), (cx - 1, cy - 5), (cx - 1, cy - 2), (cx + 8, cy - 2),
                        (cx + 8, cy + 2), (cx - 1, cy + 2), (cx - 1, cy + 5)])
    if kind == "right":
        return {(2 * cx - x - 1, y) for x, y in arrow_icon("left", cx, cy)}
    if kind == "up":
        return polygon([(cx, cy - 5), (cx + 7, cy + 1), (cx + 2, cy + 1), (cx + 2, cy + 5),
                        (cx - 2, cy + 5), (cx - 2, cy + 1), (cx - 7, cy + 1)])
    if kind == "down":
        return {(x, 2 * cy - y - 1) for x, y in arrow_icon("up", cx, cy)}
    if kind == "enter":  # a bent arrow: down from the right, then to the left
        bar = polygon([(cx + 5, cy - 5), (cx + 8, cy - 5), (cx + 8, cy + 2), (cx - 3, cy + 2),
                       (cx - 3, cy - 1), (cx + 5, cy - 1)])
        head = polygon([(cx - 9, cy + 0.5), (cx - 3, cy - 4), (cx - 3, cy + 5)])
        return bar | head
    # esc: an arrow leaving a box through its open upper left corner, the way out
    box = {(x, y) for x in range(cx - 2, cx + 8) for y in range(cy - 2, cy + 6)
           if x in (cx - 2, cx + 7) or y in (cy - 2, cy + 5)}
    box = {(x, y) for x, y in box if not (x < cx + 3 and y < cy + 2)}
    shaft = {(cx - 5 + i + a, cy - 4 + i) for i in range(8) for a in (0, 1)}
    head = {(cx - 6 + i, cy - 5) for i in range(6)} | {(cx - 6, cy - 5 + i) for i in range(6)}
    head |= {(cx - 5 + i, cy - 4) for i in range(4)} | {(cx - 5, cy - 4 + i) for i in range(4)}
    return box | shaft | head


def draw_button(cv, x0, y0, kind, word, font, pressed):
    """A large key: black outline, bevel, light face with icon and word. Pressed, the
    bevel turns round, the face darkens and its content moves a pixel down and right."""
    w, h = BUTTON_W, BUTTON_H
    cv.rect(x0, y0, x0 + w, y0 + h, 0)
    d = 1 if pressed else 0
    face = [8, 3, 2, 5] if pressed else [2, 5, 1, 4]
    for y in range(y0 + 1, y0 + h - 1):
        for x in range(x0 + 1, x0 + w - 1):
            cv.set(x, y, dither(face, 0.95 - 0.8 * (y - y0) / h, x, y))
    if pressed:
        cv.hline(x0 + 1, x0 + w - 1, y0 + 1, 13)
        cv.vline(x0 + 1, y0 + 1, y0 + h - 1, 13)
        cv.hline(x0 + 2, x0 + w - 1, y0 + 2, 11)
        cv.vline(x0 + 2, y0 + 2, y0 + h - 1, 11)
    else:
        cv.hline(x0 + 1, x0 + w - 2, y0 + 1, 4)
        cv.vline(x0 + 1, y0 + 1, y0 + h - 2, 4)
        cv.hline(x0 + 1, x0 + w - 1, y0 + h - 2, 10)
        cv.vline(x0 + w - 2, y0 + 1, y0 + h - 1, 10)
        cv.hline(x0 + 2, x0 + w - 2, y0 + h - 3, 8)
        cv.vline(x0 + w - 3, y0 + 2, y0 + h - 2, 8)
    ink = 12 if pressed else 13
    cv.paint(arrow_icon(kind, x0 + w // 2 + d, y0 + 8 + d), ink)
    tx = x0 + (w - text_width(word)) // 2 + d
    cv.paint(moved(text_mask(font, word), tx, y0 + 12 + d), ink)


def draw_keycap(cv, x0, y0, label, pressed):
    w, h = KEYCAP_W, KEYCAP_H
    cv.rect(x0, y0, x0 + w, y0 + h, 0)
    d = 1 if pressed else 0
    face = [8, 3, 2] if pressed else [2, 5, 1]
    for y in range(y0 + 1, y0 + h - 1):
        for x in range(x0 + 1, x0 + w - 1):
            cv.set(x, y, dither(face, 0.9 - 0.7 * (y - y0) / h, x, y))
    if pressed:
        cv.hline(x0 + 1, x0 + w - 1, y0 + 1, 13)
        cv.vline(x0 + 1, y0 + 1, y0 + h - 1, 13)
    else:
        cv.hline(x0 + 1, x0 + w - 2, y0 + 1, 4)
        cv.vline(x0 + 1, y0 + 1, y0 + h - 2, 4)
        cv.hline(x0 + 1, x0 + w - 1, y0 + h - 2, 10)
        cv.vline(x0 + w - 2, y0 + 1, y0 + h - 1, 10)
    cv.paint(mini_mask(label, x0 + 5 + d, y0 + 4 + d), 12 if pressed else 13)


def recess(cv, x0, y0, x1, y1, inner=None):
    """A sunk tray: dark upper and left edge, lit lower and right edge."""
    if inner is not None:
        cv.rect(x0, y0, x1, y1, inner)
    cv.hline(x0 - 1, x1 + 1, y0 - 1, 13)
    cv.vline(x0 - 1, y0 - 1, y1 + 1, 13)
    cv.hline(x0 - 1, x1 + 1, y1, 9)
    cv.vline(x1, y0 - 1, y1 + 1, 9)


def panel_caption(cv, font, text, x, glyph_top, colour=1):
    mask = moved(text_mask(font, text), x, glyph_top)
    cv.paint(moved(mask, 1, 1), 0)
    cv.paint(mask, colour)


def make_frame(font):
    w, h = 640, 50
    cv = Canvas(w, h)
    for y in range(h):
        for x in range(w):
            cv.set(x, y, dither([13, 12, 11, 10], 0.85 - 0.75 * y / h, x, y))
    cv.hline(0, w, 0, 0)
    cv.hline(0, w, 1, 8)
    cv.hline(0, w, 2, 9)
    cv.hline(0, w, 48, 13)
    cv.hline(0, w, 49, 0)
    # Trays for the large keys and the F keys.
    recess(cv, 10, 6, 394, 44, inner=None)
    for y in range(6, 44):
        for x in range(10, 394):
            cv.set(x, y, dither([0, 13, 12], 0.2 + 0.5 * y / h, x, y))
    recess(cv, 398, 6, 546, 44)
    for y in range(6, 44):
        for x in range(398, 546):
            cv.set(x, y, dither([13, 12, 11], 0.3 + 0.5 * y / h, x, y))
    for i, x in enumerate(BUTTON_X):
        draw_button(cv, x, BUTTON_Y, BUTTON_NAMES[i], BUTTON_WORDS[i], font, False)
    labels = ["Tune 1", "Tune 2", "Tune 3", "Off"]
    for i, (x, y) in enumerate(KEYCAPS):
        draw_keycap(cv, x, y, f"F{i + 1}", False)
        panel_caption(cv, font, labels[i], x + KEYCAP_W + 3, y - 1)
    # The display window: the program draws the tune digit (byte column 76, lines 15-23)
    # and the page digits (columns 74 and 76, lines 25-36) in colour 8 on its black.
    recess(cv, 589, 11, 620, 40, inner=0)
    sep = moved(text_mask(font, "/"), 600, 23)
    cv.paint({(x, y) for x, y in sep if 25 <= y <= 36}, 8)
    panel_caption(cv, font, "Tune", 551, 13)
    panel_caption(cv, font, "Page", 551, 24)
    return cv


def check_digit_cells(frame):
    for x0, y0, y1 in ((608, 15, 24), (592, 25, 37), (608, 25, 37)):
        for y in range(y0, y1):
            for x in range(x0, x0 + 8):
                assert frame.get(x, y) == 0, (x, y)


def check_no_text_colours(cv, name):
    used = {c for row in cv.px for c in row}
    assert not used & {6, 7, 14, 15}, (name, used)


# ---- background art ----


def make_backgrounds():
    """Two panels in colours 0/1: the sun over the waves on the left, the moon and the
    stars over them on the right. Colour 1 shows as colour 7 over the field's
    6, a faint glow behind the text."""
    w, h = 184, 216
    left = Canvas(w, h)
    cx, cy = 92, 92
    left.paint(ring(cx, cy, 40, 46), 1)
    left.paint(ring(cx, cy, 28, 31), 1)
    left.paint(disc(cx, cy, 20), 1)
    for k in range(16):
        a = k * math.pi / 8
        tip = (cx + 82 * math.cos(a), cy + 82 * math.sin(a))
        s1 = (cx + 50 * math.cos(a - 0.09), cy + 50 * math.sin(a - 0.09))
        s2 = (cx + 50 * math.cos(a + 0.09), cy + 50 * math.sin(a + 0.09))
        if k % 2:
            tip = (cx + 66 * math.cos(a), cy + 66 * math.sin(a))
        left.paint(polygon([s1, tip, s2]), 1)
    waves(left, 150, phase=0.0)
    right = Canvas(w, h)
    # A crescent moon among four-pointed stars.
    moon = disc(cx + 4, cy - 4, 44) - disc(cx + 26, cy - 18, 38)
    right.paint(moon, 1)
    right.paint(ring(cx + 4, cy - 4, 50, 52) - disc(cx + 30, cy - 20, 46), 1)
    for sx, sy, r in ((40, 30, 9), (150, 48, 7), (132, 118, 11), (30, 120, 5),
                      (100, 20, 4), (165, 100, 4), (60, 68, 3)):
        star = polygon([(sx, sy - r), (sx + r / 4, sy - r / 4), (sx + r, sy),
                        (sx + r / 4, sy + r / 4), (sx, sy + r), (sx - r / 4, sy + r / 4),
                        (sx - r, sy), (sx - r / 4, sy - r / 4)])
        right.paint(star, 1)
    waves(right, 150, phase=1.3)
    return left, right


def waves(cv, top, phase):
    for band in range(4):
        y0 = top + band * 16
        amp = 5 + band
        for x in range(cv.width):
            yc = y0 + amp * math.sin(x / (14 + 3 * band) + phase + band)
            for y in range(int(yc), int(yc) + 3 + band // 2):
                cv.set(x, y, 1)


# ---- title picture ----


def make_title(font):
    w, h = 464, 481
    cv = Canvas(w, h, T_RED)
    cx, cy = 232, 300  # the sun's centre, on the horizon
    # A black night sky thinning into the red of the horizon through a dither, with a
    # sunburst of wedges one dither step lighter.
    for y in range(0, cy):
        for x in range(w):
            a = math.atan2(y - cy, x - cx)
            burst = 0.12 if int((a + math.pi) / (math.pi / 14)) % 2 else 0.0
            cv.set(x, y, dither([T_RED, T_BLACK], 1.05 - y / cy - burst, x, y))
    # The sun: white, cut by red bands that thicken towards the horizon, ringed in black.
    cv.paint(dilate({p for p in disc(cx, cy, 80) if p[1] < cy}, 3), T_BLACK)
    cv.paint({p for p in disc(cx, cy, 80) if p[1] < cy}, T_WHITE)
    for i, y in enumerate(range(cy - 44, cy, 8)):
        cv.rect(cx - 90, y, cx + 90, y + 1 + i, T_RED)
    # The sea: a perspective grid in red on black, and the sun's glitter on it.
    cv.rect(0, cy, w, h - 1, T_BLACK)
    cv.rect(0, cy, w, cy + 1, T_RED)
    y, step = cy + 3, 3
    while y < h - 1:
        cv.rect(0, int(y), w, int(y) + 1, T_RED)
        y += step
        step *= 1.32
    for k in range(-12, 13):
        x_far = cx + k * 10
        x_near = cx + k * 70
        for yy in range(cy, h - 1):
            t = (yy - cy) / (h - 1 - cy)
            cv.set(int(x_far + (x_near - x_far) * t), yy, T_RED)
    rng = random.Random(4)
    yy, gap = cy + 4, 4.0
    while yy < h - 50:
        depth = (yy - cy) / (h - 50 - cy)
        half = 30 + 110 * depth
        for _ in range(int(6 + 10 * depth)):
            length = rng.randint(2, 5 + int(14 * depth))
            x = int(cx + rng.gauss(0, half / 2.2))
            if abs(x - cx) < half:
                cv.rect(x, int(yy), x + length, int(yy) + 1 + int(depth * 2), T_WHITE)
        yy += gap
        gap *= 1.12
    credit = "a Quillfire production"
    lettering(cv, font, credit, (w - text_width(credit)) // 2, 458, 1, 1, T_WHITE,
              outline=T_BLACK)
    # The name across the sky, and the issue under it.
    name = "TARVENDEL"
    sx, sy = 6, 6
    tw = text_width(name, sx)
    def face(x, y, top, bottom):
        t = (y - top) / (bottom - top)
        return T_WHITE if t < 0.62 or (x + y) % 2 else T_RED
    lettering(cv, font, name, (w - tw) // 2 + 3, 16, sx, sy, face, outline=T_BLACK,
              shadow=T_BLACK, shadow_offset=(4, 4), smooth=True)
    issue = "Issue #4"
    iw = text_width(issue, 3, 0)
    lettering(cv, font, issue, (w - iw) // 2, 118, 3, 3, T_WHITE, outline=T_BLACK,
              smooth=True)
    # A thin rule above and below the lettering.
    for y, c in ((12, T_WHITE), (178, T_WHITE)):
        cv.rect(12, y, w - 12, y + 1, c)
    # Row 480 is carried by plane 0 only and never shown: keep it colour 0.
    cv.rect(0, 480, w, 481, T_RED)
    return cv


# ---- preview ----


def cp437_code(ch):
    special = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
    if ch in special:
        return special.index(ch) + 1
    return ch.encode("cp437")[0]


def make_preview(path, font, banner, frame, backgrounds, pressed_enter, pressed_f1):
    """The main screen as the reader composes it, with the first menu page, its first
    item highlighted, the Enter button and the F1 key cap pressed, tune 1 and page 1 of 2."""
    screen = Canvas(640, 480)
    screen.rect(0, 75, 640, 435, 6)
    for panel, col in zip(backgrounds, (12, 45)):
        for y in range(panel.height):
            for x in range(panel.width):
                if panel.get(x, y):
                    screen.set(col * 8 + x, 142 + y, 7)
    screen.blit(frame, 0, 430)
    screen.blit(banner, 0, 0)
    screen.blit(pressed_enter, 42 * 8, 440)
    screen.blit(pressed_f1, 50 * 8, 440)

    def glyph(code, x0, y0, lines, invert=False):
        for y, gl in enumerate(lines):
            for x in range(8):
                on = font[code][gl][x] ^ invert
                c = screen.get(x0 + x, y0 + y)
                screen.set(x0 + x, y0 + y, c | 8 if on else c & 7)

    page = os.path.join(ISSUE, "menu", "page0.txt")
    if os.path.exists(page):
        rows = open(page, encoding="utf-8").read().split("\n")[:20]
        for r, text in enumerate(rows):
            text = text.ljust(80)
            for c, ch in enumerate(text):
                glyph(cp437_code(ch), c * 8, 96 + r * 16, range(16),
                      invert=(r == 3 and 25 <= c < 36))
    glyph(0x31, 76 * 8, 445, [2, 3, 4, 5, 6, 7, 8, 10, 11])
    glyph(0x31, 74 * 8, 455, range(2, 14))
    glyph(0x32, 76 * 8, 455, range(2, 14))
    screen.save(path, MAIN_PALETTE)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--new-font", action="store_true",
                    help="draw the issue's font.txt afresh from glyphs.py")
    ap.add_argument("--preview", help="also write a picture of the composed main screen")
    args = ap.parse_args()

    font_path = os.path.join(ISSUE, "font.txt")
    os.makedirs(ISSUE, exist_ok=True)
    if args.new_font or not os.path.exists(font_path):
        write_font(font_path, build_font())
    font = read_font(font_path)

    write_palettes()
    pics = os.path.join(ISSUE, "pictures")
    os.makedirs(pics, exist_ok=True)

    banner = make_banner(font)
    check_no_text_colours(banner, "banner")
    banner.save(os.path.join(pics, "banner.png"), MAIN_PALETTE)

    frame = make_frame(font)
    check_no_text_colours(frame, "frame")
    check_digit_cells(frame)
    frame.save(os.path.join(pics, "frame.png"), MAIN_PALETTE)

    pressed_buttons = []
    for i, name in enumerate(BUTTON_NAMES):
        pressed = Canvas(640, 50)
        draw_button(pressed, 0, 0, name, BUTTON_WORDS[i], font, True)
        pressed = pressed.crop(0, 0, BUTTON_W, BUTTON_H)
        released = frame.crop(BUTTON_X[i], BUTTON_Y, BUTTON_W, BUTTON_H)
        assert pressed.px[0] == released.px[0] and pressed.px[-1] == released.px[-1]
        pressed.save(os.path.join(pics, f"button-{name}.png"), MAIN_PALETTE)
        pressed_buttons.append(pressed)
    pressed_caps = []
    for i, (x, y) in enumerate(KEYCAPS):
        pressed = Canvas(KEYCAP_W, KEYCAP_H)
        draw_keycap(pressed, 0, 0, f"F{i + 1}", True)
        pressed.save(os.path.join(pics, f"keycap-f{i + 1}.png"), MAIN_PALETTE)
        pressed_caps.append(pressed)

    backgrounds = make_backgrounds()
    for panel, side in zip(backgrounds, ("left", "right")):
        panel.save(os.path.join(pics, f"background-{side}.png"), MAIN_PALETTE)

    title = make_title(font)
    title.save(os.path.join(pics, "title.png"), TITLE_PALETTE)

    if args.preview:
        make_preview(args.preview, font, banner, frame, backgrounds, pressed_buttons[5],
                     pressed_caps[0])


if __name__ == "__main__":
    main()
