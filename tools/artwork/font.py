"""The issue's 8 x 16 code page 437 font: building it, and reading and writing font.txt.

font.txt is the editable source of the font; `build_font` only makes its first version
from the hand-drawn glyphs of glyphs.py and the line and block characters drawn here.
"""

from glyphs import ACCENTED, ACCENTS, DOTLESS_I, G

WIDTH, HEIGHT = 8, 16


def blank():
    return [[0] * WIDTH for _ in range(HEIGHT)]


def paint(cell, top, rows):
    for dy, row in enumerate(rows):
        for x, ch in enumerate(row[:WIDTH]):
            if ch == "#":
                cell[top + dy][x] = 1


def from_rows(top, rows):
    cell = blank()
    paint(cell, top, rows)
    return cell


def inverted(cell):
    return [[1 - p for p in row] for row in cell]


# ---- line and block characters ----

# Arms of each box-drawing character: up, down, left, right; 0 none, 1 single, 2 double.
BOX_ARMS = {
    0xB3: (1, 1, 0, 0), 0xB4: (1, 1, 1, 0), 0xB5: (1, 1, 2, 0), 0xB6: (2, 2, 1, 0),
    0xB7: (0, 2, 1, 0), 0xB8: (0, 1, 2, 0), 0xB9: (2, 2, 2, 0), 0xBA: (2, 2, 0, 0),
    0xBB: (0, 2, 2, 0), 0xBC: (2, 0, 2, 0), 0xBD: (2, 0, 1, 0), 0xBE: (1, 0, 2, 0),
    0xBF: (0, 1, 1, 0), 0xC0: (1, 0, 0, 1), 0xC1: (1, 0, 1, 1), 0xC2: (0, 1, 1, 1),
    0xC3: (1, 1, 0, 1), 0xC4: (0, 0, 1, 1), 0xC5: (1, 1, 1, 1), 0xC6: (1, 1, 0, 2),
    0xC7: (2, 2, 0, 1), 0xC8: (2, 0, 0, 2), 0xC9: (0, 2, 0, 2), 0xCA: (2, 0, 2, 2),
    0xCB: (0, 2, 2, 2), 0xCC: (2, 2, 0, 2), 0xCD: (0, 0, 2, 2), 0xCE: (2, 2, 2, 2),
    0xCF: (1, 0, 2, 2), 0xD0: (2, 0, 1, 1), 0xD1: (0, 1, 2, 2), 0xD2: (0, 2, 1, 1),
    0xD3: (2, 0, 0, 1), 0xD4: (1, 0, 0, 2), 0xD5: (0, 1, 0, 2), 0xD6: (0, 2, 0, 1),
    0xD7: (2, 2, 1, 1), 0xD8: (1, 1, 2, 2), 0xD9: (1, 0, 1, 0), 0xDA: (0, 1, 0, 1),
}

# The single line runs through column 3 and line 7; a double line is two rails one pixel
# to either side of it. Lines that reach a cell's edge meet the next cell's lines there.
CX, CY = 3, 7
OPPOSITE = {"u": "d", "d": "u", "l": "r", "r": "l"}
# The perpendicular arms on the negative and positive side of each arm's rails.
SIDES = {"u": ("l", "r"), "d": ("l", "r"), "l": ("u", "d"), "r": ("u", "d")}


def rail_depth(arms, arm, side):
    """How far past the centre line a rail of `arm` runs, in pixels (negative: short)."""
    kind = arms[arm]
    perps = [arms[p] for p in SIDES[arm] if arms[p]]
    if kind == 1:
        if arms[OPPOSITE[arm]]:
            return 0
        if len(perps) == 2:  # a tee: stop at the near rail of the crossing line
            return -1 if 2 in perps else 0
        if len(perps) == 1:  # a corner: reach the far rail so that the corner closes
            return 1 if perps[0] == 2 else 0
        return 0
    near = arms[SIDES[arm][side]]
    if near:
        return -1 if near == 2 else 0
    if arms[OPPOSITE[arm]]:
        return 0
    far = arms[SIDES[arm][1 - side]]
    return 1 if far == 2 else 0


def box_glyph(u, d, l, r):
    arms = {"u": u, "d": d, "l": l, "r": r}
    cell = blank()
    for arm, kind in arms.items():
        if not kind:
            continue
        rails = [(0, 0)] if kind == 1 else [(-1, 0), (1, 1)]
        for offset, side in rails:
            depth = rail_depth(arms, arm, side)
            if arm in "ud":
                x = CX + offset
                ys = range(0, CY + depth + 1) if arm == "u" else range(CY - depth, HEIGHT)
                for y in ys:
                    cell[y][x] = 1
            else:
                y = CY + offset
                xs = range(0, CX + depth + 1) if arm == "l" else range(CX - depth, WIDTH)
                for x in xs:
                    cell[y][x] = 1
    return cell


def shade(pattern):
    """A shade from a pattern that repeats every 4 pixels across and 2 lines down."""
    return [[1 if pattern[y % 2][x % 4] == "#" else 0 for x in range(WIDTH)]
            for y in range(HEIGHT)]


def block(x0, x1, y0, y1):
    cell = blank()
    for y in range(y0, y1):
        for x in range(x0, x1):
            cell[y][x] = 1
    return cell


# ---- accented letters ----


def squeeze_capital(top, rows):
    """A capital two lines shorter (lines 4 to 11), for a mark above it."""
    assert top == 2 and len(rows) == 10
    return 4, [row for i, row in enumerate(rows) if i not in (2, 6)]


def accented(base, accent):
    top, rows = DOTLESS_I if base == "dotless i" else G[base]
    mark_top, mark_rows = ACCENTS[accent]
    if base.isupper() and accent != "cedilla":
        top, rows = squeeze_capital(top, rows)
        mark_top = max(0, 3 - len(mark_rows)) if accent != "ring" else 1
    cell = from_rows(top, rows)
    paint(cell, mark_top, mark_rows)
    return cell


def ring_glyph():
    return from_rows(5, ["..####..", ".##..##.", ".#....#.", ".#....#.", ".##..##.",
                         "..####.."])


def build_font():
    """All 256 glyphs, each 16 rows of 8 pixels (0 or 1)."""
    font = [blank() for _ in range(256)]
    for key, (top, rows) in G.items():
        code = ord(key) if isinstance(key, str) else key
        font[code] = from_rows(top, rows)
    for code, (base, accent) in ACCENTED.items():
        font[code] = accented(base, accent)
    font[0x08] = inverted(font[0x07])
    font[0x09] = ring_glyph()
    font[0x0A] = inverted(font[0x09])
    font[0xB0] = shade(["#...", "..#."])
    font[0xB1] = shade(["#.#.", ".#.#"])
    font[0xB2] = shade([".###", "##.#"])
    for code, arms in BOX_ARMS.items():
        font[code] = box_glyph(*arms)
    font[0xDB] = block(0, 8, 0, 16)
    font[0xDC] = block(0, 8, 8, 16)
    font[0xDD] = block(0, 4, 0, 16)
    font[0xDE] = block(4, 8, 0, 16)
    font[0xDF] = block(0, 8, 0, 8)
    for code in (0x00, 0x20, 0xFF):
        font[code] = blank()
    return font


# ---- font.txt ----


def cp437_char(code):
    if code < 0x20:
        return " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"[code]
    if code == 0x7F:
        return "⌂"
    if code == 0xFF:
        return "nbsp"
    return bytes([code]).decode("cp437")


def write_font(path, font):
    with open(path, "w", encoding="utf-8") as out:
        for code, cell in enumerate(font):
            if code:
                out.write(f"\n; {cp437_char(code)}\n")
            out.write(f"glyph {code:02X}\n")
            for row in cell:
                out.write("".join("#" if p else "." for p in row) + "\n")


def read_font(path):
    """Reads font.txt back into 256 glyphs of 16 rows of 8 pixels."""
    font = []
    lines = [ln.rstrip("\n") for ln in open(path, encoding="utf-8")]
    lines = [ln for ln in lines if ln.strip() and not ln.startswith(";")]
    i = 0
    while i < len(lines):
        header = lines[i].split()
        assert header[0] == "glyph" and int(header[1], 16) == len(font), lines[i]
        rows = lines[i + 1 : i + 1 + HEIGHT]
        assert all(len(r) == WIDTH and set(r) <= {"#", "."} for r in rows), header
        font.append([[1 if ch == "#" else 0 for ch in r] for r in rows])
        i += 1 + HEIGHT
    assert len(font) == 256
    return font
