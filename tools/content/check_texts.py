#!/usr/bin/env python3
"""Checks the issue's text sources before the builder sees them.

Every menu page is 20 lines and every article a whole number of 20-line pages, with
the page count the item table expects; no line is longer than 80 characters; every
character has a code page 437 code; each label in items.txt is exactly what its menu
row holds from column 25.  Prints one line per fault and exits 1 if there was any.
Run from anywhere:  python3 tools/content/check_texts.py [first_item last_item]
"""
import pathlib
import sys

ISSUE = pathlib.Path(__file__).resolve().parents[2] / "content" / "issue4"
PAGES = [2, 2, 4, 7, 7, 3, 4, 5, 3, 4, 2, 7, 5, 3, 3, 2, 3, 3, 3, 2, 1, 3, 2, 6, 4, 5]
LENGTHS = [11, 23, 44, 29, 21, 22, 25, 24, 28, 25, 18, 29, 50,
           20, 33, 12, 10, 19, 15, 43, 31, 27, 12, 20, 29, 10]
ROWS = 20
COLUMNS = 80

# Codes 01h-1Fh and 7Fh show as graphics in code page 437; Python's codec treats them
# as control codes, so they are listed here.
LOW_GRAPHICS = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
CP437 = set(LOW_GRAPHICS) | {"⌂"}
CP437 |= {bytes([b]).decode("cp437") for b in range(0x20, 0x7F)}
CP437 |= {bytes([b]).decode("cp437") for b in range(0x80, 0x100)}


def page_faults(path, lines, pages_wanted):
    faults = []
    if len(lines) % ROWS:
        faults.append(f"{path}: {len(lines)} lines, not a multiple of {ROWS}")
    elif pages_wanted is not None and len(lines) // ROWS != pages_wanted:
        faults.append(f"{path}: {len(lines) // ROWS} pages, want {pages_wanted}")
    for n, line in enumerate(lines):
        # Pages, rows and columns count from 1, as the builder and the reader count them.
        where = f"{path}: line {n + 1}: page {n // ROWS + 1}, row {n % ROWS + 1}"
        if len(line) > COLUMNS:
            faults.append(f"{where}: {len(line)} characters")
        for col, ch in enumerate(line):
            if ch not in CP437:
                faults.append(f"{where}, column {col + 1}: {ch!r} has no code page 437 code")
    return faults


def read_lines(path):
    text = path.read_text(encoding="utf-8")
    if text.endswith("\n"):
        text = text[:-1]
    return text.split("\n")


def main():
    first, last = (int(a) for a in sys.argv[1:3]) if len(sys.argv) > 2 else (0, 25)
    faults = []
    menus = []
    for page in (0, 1):
        path = ISSUE / "menu" / f"page{page}.txt"
        lines = read_lines(path)
        faults += page_faults(path, lines, 1)
        menus.append([l.ljust(COLUMNS) for l in lines])
    seen = set()
    for raw in (ISSUE / "items.txt").read_text(encoding="utf-8").splitlines():
        if not raw.strip() or raw.startswith("#"):
            continue
        head, label = raw.split(" | ", 1)
        item, page, row = (int(x) for x in head.split())
        seen.add(item)
        if menus[page][row][25:].rstrip() != label:
            faults.append(f"items.txt item {item}: label differs from menu page {page} row {row}")
        if len(label) != LENGTHS[item]:
            faults.append(f"items.txt item {item}: label length {len(label)}, want {LENGTHS[item]}")
    if seen != set(range(26)):
        faults.append(f"items.txt: items {sorted(set(range(26)) - seen)} missing")
    for item in range(first, last + 1):
        path = ISSUE / "articles" / f"{item:02d}.txt"
        if not path.exists():
            faults.append(f"{path}: missing")
            continue
        faults += page_faults(path, read_lines(path), PAGES[item])
    for fault in faults:
        print(fault)
    print(f"{len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
