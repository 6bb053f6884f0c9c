#!/usr/bin/env python3
"""Writes the two menu pages and items.txt of Tarvendel #4 from one list of items.

The menu rows and items.txt are generated together so that every label on a menu row
is, character for character, the label that items.txt gives for it.  Run from the
repository root:  python3 tools/content/make_menus.py
"""
import pathlib

ISSUE = pathlib.Path(__file__).resolve().parents[2] / "content" / "issue4"
LABEL_COLUMN = 25

# (item, menu page, text row, category shown left of the line, label)
ITEMS = [
    (0, 0, 3, "editorial", "Editor Talk"),
    (1, 0, 4, "news", "Scene News & Hot Gossip"),
    (2, 0, 6, "party", "Party Report: Frostbyte '93, Four Days Awake"),
    (3, 0, 7, "coding", "Coding: Mode 12h & Bit Planes"),
    (4, 0, 9, "coding", "Coding: Palette Fades"),
    (5, 0, 10, "review", "Demo Review: Hexaflora"),
    (6, 0, 11, "review", "Game Review: Rust Citadel"),
    (7, 0, 12, "interview", "Interview: Vix (Nebulon)"),
    (8, 0, 13, "charts", "Charts: Demos, Crews, Coders"),
    (9, 0, 14, "mail", "Letters: Readers Write In"),
    (10, 0, 15, "greets", "Greetings & Groups"),
    (11, 0, 17, "coding", "Coding: LZW and Growing Codes"),
    (12, 0, 18, "interview", "Interview: Mira 'Sinewave' Holtz, the Module Queen"),
    (13, 1, 3, "coding", "Coding: The MOD File"),
    (14, 1, 4, "coding", "Coding: The MTM Format, Dissected"),
    (15, 1, 5, "adverts", "Classifieds!"),
    (16, 1, 6, "charts", "Mod Charts"),
    (17, 1, 7, "coding", "Coding: GUS Hacking"),
    (18, 1, 8, "review", "Review: Tonebox"),
    (19, 1, 10, "interview", "Interview: Tamsin 'Pixel Witch' Orr of Halo"),
    (20, 1, 11, "music", "This Issue's Soundtrack (F1-F4)"),
    (21, 1, 13, "compo", "The 1K Coding Compo Results"),
    (22, 1, 15, "fiction", "Fiction Page"),
    (23, 1, 16, "coding", "Coding: The PC Timer"),
    (24, 1, 17, "dates", "Party Calendar & BBS Listings"),
    (25, 1, 18, "the end", "Next Issue"),
]

# Highlight lengths the reader's item table expects; checked so a label edit cannot
# silently change the bar width.
LABEL_LENGTHS = [11, 23, 44, 29, 21, 22, 25, 24, 28, 25, 18, 29, 50,
                 20, 33, 12, 10, 19, 15, 43, 31, 27, 12, 20, 29, 10]

LINE_COLUMN = 17


def header(page):
    title = "▓▒░ T A R V E N D E L ░▒▓"
    right = "☼ issue #4 · april 1993 ☼"
    row0 = " " + title + " " * (80 - 2 - len(title) - len(right)) + right
    part = ["C O N T E N T S  ·  side one", "C O N T E N T S  ·  side two"][page]
    row1 = " " * 2 + part
    row1 += " " * (80 - len(row1) - 26) + "a Quillfire production"
    row2 = "═" * LINE_COLUMN + "╤" + "═" * (80 - LINE_COLUMN - 1)
    return [row0, row1, row2]


def footer(page):
    hint = " ◄ ► other side · ↑ ↓ choose · Enter reads · Esc quits "
    left = "═" * LINE_COLUMN + "╧" + "═" * 3
    row = left + hint
    return row + "═" * (80 - len(row))


def item_row(number, category, label):
    left = category.rjust(LINE_COLUMN - 2) + "  " if category else " " * LINE_COLUMN
    left = left[:LINE_COLUMN] + "│" + "  " + f"{number + 1:02d}" + " ►"
    return left.ljust(LABEL_COLUMN) + label


def gap_row():
    return " " * LINE_COLUMN + "├" + "─" * 4


def page_lines(page):
    rows = {}
    for number, p, row, category, label in ITEMS:
        if p == page:
            rows[row] = item_row(number, category, label)
    lines = header(page)
    for row in range(3, 19):
        lines.append(rows.get(row, gap_row()))
    lines.append(footer(page))
    return lines


def main():
    for (number, _, _, _, label), length in zip(ITEMS, LABEL_LENGTHS):
        assert len(label.rstrip()) == length, (number, label, len(label), length)
    for page in (0, 1):
        lines = page_lines(page)
        assert len(lines) == 20 and all(len(l) <= 80 for l in lines), page
        for number, p, row, _, label in ITEMS:
            if p == page:
                assert lines[row][LABEL_COLUMN:].rstrip() == label
        text = "\n".join(l.rstrip() for l in lines) + "\n"
        (ISSUE / "menu" / f"page{page}.txt").write_text(text, encoding="utf-8")
    out = ["# Tarvendel #4 menu items: ITEM PAGE ROW | LABEL",
           "# LABEL is the menu row from column 25 with trailing blanks dropped.",
           "# Written by tools/content/make_menus.py together with menu/page0.txt and",
           "# menu/page1.txt; edit the script and run it again to change a label.",
           "#",
           "# Who is who in this issue: Tarvendel is made by the group Quillfire;",
           "# issue #4 is dated April 1993.  Frostbyte '93 is the party of the report,",
           "# Hexaflora the demo and Rust Citadel the game reviewed, Vix of Nebulon the",
           "# coder, Mira 'Sinewave' Holtz the musician, Tamsin 'Pixel Witch' Orr of Halo",
           "# the graphician interviewed, Tonebox the tracker reviewed.",
           ""]
    for number, page, row, _, label in ITEMS:
        out.append(f"{number} {page} {row} | {label}")
    (ISSUE / "items.txt").write_text("\n".join(out) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
