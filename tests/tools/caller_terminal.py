#!/usr/bin/python3
"""A caller's terminal on a socket: an independent terminal emulator (pyte) draws what the door
sends and answers its cursor position reports, as a real terminal does.

    caller_terminal.py ENCODING COLUMNS ROWS [--rip] [--mute] [--types=TEXT]

The socket is descriptor 3. ENCODING is utf-8 (today's terminal: a two-byte character is one
column) or cp437 (a BBS terminal: a byte a column, a form feed clears and homes). --rip also
answers the RIPscrip query (ESC [ !) as a RIPscrip terminal does, which pyte is not; --mute
answers nothing; --types sends TEXT, as a caller typing, when the door's first bytes come.
Prints "ready" once it listens; when the door's end of the line closes, the rows of the screen
without their trailing blanks, then "cursor COLUMN ROW" (1-based).
"""
import codecs
import os
import sys

import pyte

SOCKET = 3
RIP_QUERY = b"\x1b[!"
RIP_ANSWER = b"RIPSCRIP015400"


class Terminal(pyte.Screen):
    def __init__(self, columns, rows, mute):
        super().__init__(columns, rows)
        self.mute = mute

    def write_process_input(self, data):
        if not self.mute:
            os.write(SOCKET, data.encode("ascii"))


def main():
    encoding, columns, rows = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    flags = sys.argv[4:]
    rip = "--rip" in flags
    mute = "--mute" in flags
    types = next((f[len("--types="):] for f in flags if f.startswith("--types=")), "")
    screen = Terminal(columns, rows, mute)
    stream = pyte.Stream(screen)
    decoder = codecs.getincrementaldecoder(encoding)(errors="replace")

    def draw(data):
        text = decoder.decode(data)
        if encoding == "cp437":
            text = text.replace("\f", "\x1b[2J\x1b[H")
        stream.feed(text)

    print("ready", flush=True)
    while True:
        data = os.read(SOCKET, 4096)
        if not data:
            break
        if types:
            os.write(SOCKET, types.encode("ascii"))
            types = ""
        if not rip:
            draw(data)
            continue
        # A RIPscrip terminal takes its query for itself and answers it in its turn.
        for i, part in enumerate(data.split(RIP_QUERY)):
            if i > 0 and not mute:
                os.write(SOCKET, RIP_ANSWER)
            draw(part)
    try:
        for row in screen.display:
            print(row.rstrip())
        print("cursor %d %d" % (screen.cursor.x + 1, screen.cursor.y + 1), flush=True)
    except BrokenPipeError:  # a test that did not want the screen
        sys.stdout = None


if __name__ == "__main__":
    main()
