"""A small indexed-colour canvas with the few drawing helpers the pictures need."""

from PIL import Image

# Ordered 4 x 4 dither thresholds, 0..15.
BAYER = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def dither(ramp, t, x, y):
    """The colour of `ramp` (dark to light) for brightness t in 0..1 at pixel (x, y)."""
    t = min(max(t, 0.0), 1.0) * (len(ramp) - 1)
    low = int(t)
    if low >= len(ramp) - 1:
        return ramp[-1]
    frac = t - low
    return ramp[low + 1] if frac * 16 > BAYER[y % 4][x % 4] + 0.5 else ramp[low]


class Canvas:
    def __init__(self, width, height, colour=0):
        self.width, self.height = width, height
        self.px = [[colour] * width for _ in range(height)]

    def inside(self, x, y):
        return 0 <= x < self.width and 0 <= y < self.height

    def set(self, x, y, colour):
        if self.inside(x, y):
            self.px[y][x] = colour

    def get(self, x, y):
        return self.px[y][x]

    def rect(self, x0, y0, x1, y1, colour):
        """Fills x0..x1-1, y0..y1-1."""
        for y in range(max(y0, 0), min(y1, self.height)):
            for x in range(max(x0, 0), min(x1, self.width)):
                self.px[y][x] = colour

    def hline(self, x0, x1, y, colour):
        self.rect(x0, y, x1, y + 1, colour)

    def vline(self, x, y0, y1, colour):
        self.rect(x, y0, x + 1, y1, colour)

    def paint(self, mask, colour, dx=0, dy=0):
        """Paints a set of (x, y) pixels; colour may be a function of (x, y)."""
        for x, y in mask:
            x, y = x + dx, y + dy
            if self.inside(x, y):
                self.px[y][x] = colour(x, y) if callable(colour) else colour

    def blit(self, other, dx, dy):
        for y in range(other.height):
            for x in range(other.width):
                self.set(x + dx, y + dy, other.px[y][x])

    def crop(self, x0, y0, w, h):
        out = Canvas(w, h)
        for y in range(h):
            out.px[y] = self.px[y0 + y][x0 : x0 + w]
        return out

    def save(self, path, palette63):
        img = Image.new("P", (self.width, self.height))
        img.putdata([c for row in self.px for c in row])
        flat = [round(v * 255 / 63) for rgb in palette63 for v in rgb]
        img.putpalette(flat)
        img.save(path, optimize=False)


def text_mask(font, text, sx=1, sy=1, spacing=0):
    """Pixels of `text` drawn with the 8 x 16 font, each font pixel sx by sy."""
    mask = set()
    x0 = 0
    for ch in text:
        glyph = font[ch.encode("cp437")[0]]
        for gy, row in enumerate(glyph):
            for gx, p in enumerate(row):
                if p:
                    for a in range(sx):
                        for b in range(sy):
                            mask.add((x0 + gx * sx + a, gy * sy + b))
        x0 += 8 * sx + spacing
    return mask


def bounds(mask):
    xs = [x for x, _ in mask]
    ys = [y for _, y in mask]
    return min(xs), min(ys), max(xs) + 1, max(ys) + 1


def moved(mask, dx, dy):
    return {(x + dx, y + dy) for x, y in mask}


def dilate(mask, r=1, square=False):
    out = set()
    for x, y in mask:
        for a in range(-r, r + 1):
            for b in range(-r, r + 1):
                if square or abs(a) + abs(b) <= r:
                    out.add((x + a, y + b))
    return out


def disc(cx, cy, r):
    return {(x, y) for x in range(int(cx - r) - 1, int(cx + r) + 2)
            for y in range(int(cy - r) - 1, int(cy + r) + 2)
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r}


def ring(cx, cy, r0, r1):
    return disc(cx, cy, r1) - disc(cx, cy, r0)


def polygon(points):
    """Pixels whose centres lie inside the polygon (even-odd rule)."""
    ys = [p[1] for p in points]
    out = set()
    n = len(points)
    for y in range(int(min(ys)), int(max(ys)) + 1):
        yc = y + 0.5
        xs = []
        for i in range(n):
            (x0, y0), (x1, y1) = points[i], points[(i + 1) % n]
            if (y0 <= yc < y1) or (y1 <= yc < y0):
                xs.append(x0 + (yc - y0) * (x1 - x0) / (y1 - y0))
        xs.sort()
        for a, b in zip(xs[::2], xs[1::2]):
            for x in range(int(a + 0.5), int(b + 0.5)):
                out.add((x, y))
    return out


def scale2x(grid):
    """Doubles a 0/1 grid, rounding off diagonal steps (the Scale2x rule)."""
    h, w = len(grid), len(grid[0])
    out = [[0] * (2 * w) for _ in range(2 * h)]

    def at(x, y):
        return grid[y][x] if 0 <= x < w and 0 <= y < h else 0

    for y in range(h):
        for x in range(w):
            p, a, b, c, d = at(x, y), at(x, y - 1), at(x + 1, y), at(x - 1, y), at(x, y + 1)
            e = [p, p, p, p]
            if c == a and c != d and a != b:
                e[0] = a
            if a == b and a != c and b != d:
                e[1] = b
            if d == c and d != b and c != a:
                e[2] = c
            if b == d and b != a and d != c:
                e[3] = d
            out[2 * y][2 * x], out[2 * y][2 * x + 1] = e[0], e[1]
            out[2 * y + 1][2 * x], out[2 * y + 1][2 * x + 1] = e[2], e[3]
    return out


def smooth_text_mask(font, text, scale, spacing=0):
    """Like text_mask at `scale` times the size, with the diagonals smoothed: the text is
    doubled with Scale2x twice and then brought to its size by repeating lines."""
    gap = max(0, spacing)
    n = len(text)
    grid = [[0] * (n * (8 + gap)) for _ in range(16)]
    for i, ch in enumerate(text):
        glyph = font[ch.encode("cp437")[0]]
        for y in range(16):
            for x in range(8):
                grid[y][i * (8 + gap) + x] = glyph[y][x]
    big = scale2x(scale2x(grid))
    h, w = len(grid) * scale, len(grid[0]) * scale
    return {(x, y) for y in range(h) for x in range(w)
            if big[y * 4 // scale][x * 4 // scale]}
