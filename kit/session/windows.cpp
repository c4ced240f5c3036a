/*
 * Draws framed boxes and puts back the screen beneath them. Placing, colours and text go through
 * one ANSI switch: the door's output calls with it, the local console alone without. Opening a
 * window reads the covered cells from video memory before the frame is drawn; closing sends them
 * to the caller and writes them back into that memory. Overlapping windows must close in the
 * reverse order of opening, since each holds what lay beneath it at the time.
 */
#include "kit/session/windows.h"

#include <cstring>
#include <string>

#include "kit/session/output.h"
#include "kit/session/session.h"
#include "kit/util/util.h"
#include "platform/cp437.h"
#include "platform/crt.h"
#include "platform/video.h"

namespace {

struct Frame {
    char topLeft, top, topRight, side, bottomLeft, bottomRight;
};
constexpr auto singleLines = "┌─┐│└┘"_cp437;
constexpr auto doubleLines = "╔═╗║╚╝"_cp437;
constexpr std::string_view plainLines = "+-+|++";

Frame frameOf(DoorBoxLines lines) {
    // Graphics level 1 wins over the style asked for, so a Double box is drawn in plain characters
    // too. The other two literals are one byte a glyph, which lets the six be picked by index.
    std::string_view s = session.graphicsMode == 1       ? plainLines
                         : lines == DoorBoxLines::Double ? std::string_view(doubleLines)
                                                         : std::string_view(singleLines);
    return {s[0], s[1], s[2], s[3], s[4], s[5]};
}

// A caller without ANSI cannot follow the cursor: then boxes are the sysop's alone.
bool toBothScreens() {
    return session.ansiMode == 1;
}
void place(int column, int row) {
    if (toBothScreens())
        doorGoto(static_cast<std::uint16_t>(column), static_cast<std::uint16_t>(row));
    else
        crtGotoXY(column, row);
}
void colours(std::uint16_t foreground, std::uint16_t background) {
    if (toBothScreens()) {
        doorSetForeground(foreground); // its reset comes first: the background after it
        doorSetBackground(background);
    } else {
        setLocalForeground(foreground);
        setLocalBackground(background);
    }
}
void text(std::string_view s) {
    if (toBothScreens())
        doorWrite(s);
    else
        crtWrite(s);
}

std::uint8_t* cellAt(int column, int row) {
    std::uint8_t* screen = videoSegmentMemory(videoSegment());
    // Column and row are 1-based in the window, and its edges 1-based on the screen, hence the 2
    // taken off. With the window at 1, 1, column 5 of row 3 gives x 4, y 2 and byte (2 * 80 + 4) *
    // 2 = 328.
    int x = crtWindowLeft() + column - 2, y = crtWindowTop() + row - 2;
    return screen + (static_cast<std::size_t>(y) * 80 + static_cast<std::size_t>(x)) * 2;
}

int width(const DoorRegion& r) {
    return r.right - r.left + 1;
}

} // namespace

bool doorBoxFits(const DoorRegion& r) {
    int columns = crtWindowRight() - crtWindowLeft() + 1;
    int rows = crtWindowBottom() - crtWindowTop() + 1;
    if (r.left < 1 || r.top < 1 || r.right > columns || r.bottom > rows) return false;
    if (r.right <= r.left || r.bottom <= r.top) return false;
    return !(r.right == columns && r.bottom == rows);
}

bool doorDrawBox(const DoorBox& box) {
    const DoorRegion& r = box.region;
    if (!doorBoxFits(r)) return false;
    Frame f = frameOf(box.lines);
    std::size_t inside = static_cast<std::size_t>(width(r) - 2);
    colours(box.foreground, box.background);

    std::string top(inside, f.top);
    // Two columns are kept for the spaces around the title. A box 20 wide has 18 inside, so a
    // title of 4 starts at (18 - 4 - 2) / 2 = 6, with 6 line characters on either side.
    std::string_view title = box.title.substr(0, inside >= 2 ? inside - 2 : 0);
    if (!title.empty()) {
        std::size_t at = (inside - title.size() - 2) / 2;
        top.replace(at, title.size() + 2, " " + std::string(title) + " ");
    }
    place(r.left, r.top);
    text(f.topLeft + top + f.topRight);
    std::string middle = f.side + std::string(inside, ' ') + f.side;
    for (int row = r.top + 1; row < r.bottom; ++row) {
        place(r.left, row);
        text(middle);
    }
    place(r.left, r.bottom);
    text(f.bottomLeft + std::string(inside, f.top) + f.bottomRight);
    place(r.left + 1, r.top + 1);
    return true;
}

bool doorOpenWindow(DoorWindow& w, const DoorBox& box) {
    const DoorRegion& r = box.region;
    // Checked before `w` is touched, so a refused box leaves the window's earlier contents alone.
    if (!doorBoxFits(r)) return false;
    w.region = r;
    std::size_t n = 0;
    for (int row = r.top; row <= r.bottom; ++row) {
        const std::uint8_t* cell = cellAt(r.left, row);
        for (int i = 0; i < width(r); ++i, cell += 2)
            w.cells[n++] = static_cast<std::uint16_t>(cell[0] | cell[1] << 8);
    }
    w.cursorColumn = static_cast<std::uint16_t>(crtWhereX());
    w.cursorRow = static_cast<std::uint16_t>(crtWhereY());
    w.foreground = session.localForeground;
    w.background = session.localBackground;
    w.open = true;
    return doorDrawBox(box);
}

void doorCloseWindow(DoorWindow& w) {
    if (!w.open) return;
    const DoorRegion& r = w.region;
    // The caller is sent each row in runs of one attribute; the local screen gets its cells back
    // as they were, blink and all.
    std::size_t n = 0;
    for (int row = r.top; row <= r.bottom; ++row) {
        place(r.left, row);
        std::string run;
        int attribute = -1;
        for (int i = 0; i < width(r); ++i) {
            std::uint16_t cell = w.cells[n + static_cast<std::size_t>(i)];
            int a = cell >> 8;
            if (a != attribute) {
                // The run goes out before the colours change, as it belongs to the old attribute.
                // With `localMode` other than 0 nothing is sent, though the local cells still come
                // back.
                if (!run.empty() && toBothScreens() && session.localMode == 0) sendToCaller(run);
                run.clear();
                attribute = a;
                // Bit 7, the blink, is left out here: 0x9E gives foreground 14 on background 1.
                colours(static_cast<std::uint16_t>(a & 0x0F),
                        static_cast<std::uint16_t>(a >> 4 & 7));
            }
            char c = static_cast<char>(cell & 0xFF);
            run += static_cast<unsigned char>(c) < 32 ? ' ' : c; // a control code is no glyph there
        }
        if (!run.empty() && toBothScreens() && session.localMode == 0) sendToCaller(run);
        std::uint8_t* cell = cellAt(r.left, row);
        // `n` moves on in this loop only; the one above reads the same row through `n + i`.
        for (int i = 0; i < width(r); ++i, cell += 2, ++n) {
            cell[0] = static_cast<std::uint8_t>(w.cells[n] & 0xFF);
            cell[1] = static_cast<std::uint8_t>(w.cells[n] >> 8);
        }
    }
    colours(w.foreground, w.background);
    place(w.cursorColumn, w.cursorRow);
    w.open = false;
}
