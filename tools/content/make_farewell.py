#!/usr/bin/env python3
"""Draws the farewell text screen of Tarvendel #4 and writes content/issue4/farewell.bin.

The screen is 13 rows of 80 text-mode cells, each a character byte and an attribute
byte (bits 0-3 foreground, 4-6 background, bit 7 blink), the raw layout of the colour
text buffer that the .BIN text-art editors save.  The message is set in big letters
of a 5 x 5 pixel font; two pixel rows make one text row, drawn with the half and full
block characters, so a letter is three text rows high with a half row of space below.
Only the block characters DBh-DFh, FAh, FEh and blanks are used.

Run from anywhere:  python3 tools/content/make_farewell.py [--preview]
"""
import pathlib
import sys

OUT = pathlib.Path(__file__).resolve().parents[2] / "content" / "issue4" / "farewell.bin"
COLUMNS, ROWS = 80, 13

FULL, LOWER, LEFT, RIGHT, UPPER = 0xDB, 0xDC, 0xDD, 0xDE, 0xDF
MIDDLE_DOT, SQUARE, BLANK = 0xFA, 0xFE, 0x20
BLINK = 0x80

FONT = {
    "T": ["#####", "..#..", "..#..", "..#..", "..#.."],
    "H": ["#...#", "#...#", "#####", "#...#", "#...#"],
    "A": [".###.", "#...#", "#####", "#...#", "#...#"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#"],
    "K": ["#...#", "#..#.", "###..", "#..#.", "#...#"],
    "S": [".####", "#....", ".###.", "....#", "####."],
    "F": ["#####", "#....", "####.", "#....", "#...."],
    "O": [".###.", "#...#", "#...#", "#...#", ".###."],
    "R": ["####.", "#...#", "####.", "#..#.", "#...#"],
    "E": ["#####", "#....", "####.", "#....", "#####"],
    "D": ["####.", "#...#", "#...#", "#...#", "####."],
    "I": [".###.", "..#..", "..#..", "..#..", ".###."],
    "G": [".####", "#....", "#..##", "#...#", ".###."],
    "V": ["#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "L": ["#....", "#....", "#....", "#....", "#####"],
    "#": [".#.#.", "#####", ".#.#.", "#####", ".#.#."],
    "4": ["#..#.", "#..#.", "#####", "...#.", "...#."],
    " ": ["...", "...", "...", "...", "..."],
}


class Screen:
    def __init__(self):
        self.cells = [[(BLANK, 0x07) for _ in range(COLUMNS)] for _ in range(ROWS)]

    def put(self, row, col, char, attr):
        if 0 <= row < ROWS and 0 <= col < COLUMNS:
            self.cells[row][col] = (char, attr)

    def bytes(self):
        return bytes(b for row in self.cells for cell in row for b in cell)


def text_width(text):
    return sum(len(FONT[c][0]) + 1 for c in text) - 1


def big_text(screen, top, text, row_attrs, blink_from=None):
    """Sets text in big letters from text row top, centred; row_attrs colours each of the
    three text rows; letters from index blink_from on get the blink bit."""
    col = (COLUMNS - text_width(text)) // 2
    for index, ch in enumerate(text):
        glyph = FONT[ch] + ["." * len(FONT[ch][0])]
        for r in range(3):
            attr = row_attrs[r] | (BLINK if blink_from is not None and index >= blink_from else 0)
            for x in range(len(glyph[0])):
                upper, lower = glyph[2 * r][x] == "#", glyph[2 * r + 1][x] == "#"
                char = {(True, True): FULL, (True, False): UPPER, (False, True): LOWER}.get(
                    (upper, lower))
                if char is not None:
                    screen.put(top + r, col + x, char, attr)
        col += len(glyph[0]) + 1


def border(screen, row, attr_dots, attr_squares):
    """A row of small dots with squares every eighth column; the squares blink."""
    for col in range(COLUMNS):
        if col % 8 == 3:
            screen.put(row, col, SQUARE, attr_squares | BLINK)
        else:
            screen.put(row, col, MIDDLE_DOT, attr_dots)


def side_bars(screen, top, bottom, attr):
    """Half-block bars down both edges, framing the message."""
    for row in range(top, bottom + 1):
        screen.put(row, 0, RIGHT, attr)
        screen.put(row, COLUMNS - 1, LEFT, attr)


def draw():
    screen = Screen()
    border(screen, 0, 0x08, 0x0E)
    big_text(screen, 1, "THANKS FOR", [0x0F, 0x0B, 0x03])
    big_text(screen, 4, "READING", [0x0F, 0x0B, 0x03])
    big_text(screen, 8, "TARVENDEL #4", [0x0E, 0x0C, 0x04], blink_from=10)
    side_bars(screen, 1, 11, 0x01)
    border(screen, 12, 0x08, 0x0E)
    return screen


def preview(screen):
    for row in screen.cells:
        print("".join(bytes([c]).decode("cp437") for c, _ in row))


def main():
    screen = draw()
    data = screen.bytes()
    assert len(data) == COLUMNS * ROWS * 2
    if "--preview" in sys.argv:
        preview(screen)
        return
    OUT.write_bytes(data)


if __name__ == "__main__":
    main()
