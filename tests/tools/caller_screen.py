#!/usr/bin/python3
"""Draws what a caller's terminal was sent and prints the 80x25 screen it shows.

    caller_screen.py cp437 FILE   a BBS terminal: code page 437, a form feed clears and homes
    caller_screen.py utf-8 FILE   today's terminal: UTF-8, a form feed only moves down a line

Prints the 25 rows without their trailing blanks, a line "--", then each row's attributes as
runs of "foreground/background/bold*count", so that two screens compare cell for cell. A byte
that is not UTF-8 in a utf-8 stream is an error (exit code 1).
"""
import sys

import pyte

COLUMNS, ROWS = 80, 25


def main():
    encoding, path = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        text = f.read().decode(encoding)
    if encoding == "cp437":
        # The PC's control codes stay control codes in Python's cp437; only the form feed means
        # something else on a BBS terminal than on a VT100.
        text = text.replace("\f", "\x1b[2J\x1b[H")
    screen = pyte.Screen(COLUMNS, ROWS)
    pyte.Stream(screen).feed(text)
    for row in screen.display:
        print(row.rstrip())
    print("--")
    for y in range(ROWS):
        runs = []
        for x in range(COLUMNS):
            cell = screen.buffer[y][x]
            look = "%s/%s/%d" % (cell.fg, cell.bg, cell.bold)
            if runs and runs[-1][0] == look:
                runs[-1][1] += 1
            else:
                runs.append([look, 1])
        print(" ".join("%s*%d" % (look, n) for look, n in runs))


if __name__ == "__main__":
    main()
