// Boxes and windows on both screens. They place their lines with the cursor sequence, which only
// an ANSI caller follows: a door shows them to callers with `session.ansiMode` set, and lines to
// the others (as doorPickList does).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// A region of the console window: columns left to right, rows top to bottom, 1-based and
// inclusive, as doorGoto counts them.
struct DoorRegion {
    std::uint8_t left = 1, top = 1, right = 80, bottom = 24;
};

enum class DoorBoxLines : std::uint8_t { Single, Double };

struct DoorBox {
    DoorRegion region{};
    std::uint8_t foreground = 7; // PC colours of the lines, the title and the inside
    std::uint8_t background = 0;
    DoorBoxLines lines = DoorBoxLines::Single;
    std::string_view title{}; // on the top line, centred; cut to fit; empty: none
};

// Whether a box can stand there: at least 2 by 2, inside the console window, and not ending in
// the window's last cell, whose glyph would scroll a PC's screen.
bool doorBoxFits(const DoorRegion& region);
// Draws the box's frame (code page 437 lines; + - | for a caller at graphics level 1) and blanks
// its inside in its colours, on both screens; leaves the cursor at the inside's first cell and
// the box's colours set. Nothing when the box does not fit (false).
bool doorDrawBox(const DoorBox& box);

// A window: a box that gives back what it covered. The kit's local screen shows what an ANSI
// caller's terminal shows, so the covered cells are read there and sent to both when it closes
// (with MONO in the configuration the local screen keeps no colours: the caller's cells then come
// back in light grey on black).
struct DoorWindow {
    DoorRegion region{};
    std::array<std::uint16_t, 80 * 50> cells{}; // character and attribute, row by row
    std::uint16_t cursorColumn = 1, cursorRow = 1;
    std::uint16_t foreground = 7, background = 0;
    bool open = false;
};

// Saves the cells the box covers, the cursor and the colours, then draws the box. False (and
// nothing drawn) when the box does not fit.
bool doorOpenWindow(DoorWindow& window, const DoorBox& box);
// Puts back the covered cells on both screens, then the cursor and the colours of the open.
void doorCloseWindow(DoorWindow& window);
