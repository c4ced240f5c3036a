// Video memory and the video BIOS (INT 10h, INT 11h) of the virtual PC.
#pragma once

#include <cstdint>

#include "platform/machine.h"

struct Registers {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
    std::uint8_t al() const { return static_cast<std::uint8_t>(ax); }
    std::uint8_t bh() const { return static_cast<std::uint8_t>(bx >> 8); }
    std::uint8_t bl() const { return static_cast<std::uint8_t>(bx); }
    std::uint8_t ch() const { return static_cast<std::uint8_t>(cx >> 8); }
    std::uint8_t cl() const { return static_cast<std::uint8_t>(cx); }
    std::uint8_t dh() const { return static_cast<std::uint8_t>(dx >> 8); }
    std::uint8_t dl() const { return static_cast<std::uint8_t>(dx); }
    void setAh(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
    void setAl(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
    void setBh(std::uint8_t v) { bx = static_cast<std::uint16_t>((bx & 0x00FF) | (v << 8)); }
    void setBl(std::uint8_t v) { bx = static_cast<std::uint16_t>((bx & 0xFF00) | v); }
    void setCh(std::uint8_t v) { cx = static_cast<std::uint16_t>((cx & 0x00FF) | (v << 8)); }
    void setCl(std::uint8_t v) { cx = static_cast<std::uint16_t>((cx & 0xFF00) | v); }
    void setDh(std::uint8_t v) { dx = static_cast<std::uint16_t>((dx & 0x00FF) | (v << 8)); }
    void setDl(std::uint8_t v) { dx = static_cast<std::uint16_t>((dx & 0xFF00) | v); }
};

inline constexpr std::uint16_t videoMonoSegment = 0xB000;
inline constexpr std::uint16_t videoColourSegment = 0xB800;
inline constexpr std::uint32_t videoSegmentBytes = 0x8000;

// The adapter's state. The console asks for the cursor and the mode at every character it
// writes, so the questions below are inline.
struct VideoState {
    VideoKind kind = VideoKind::Vga;
    std::uint8_t mode = 3;
    int rows = 25;
    int columns = 80;
    int fontHeight = 16;
    int cursorColumn = 0, cursorRow = 0;
    std::uint8_t cursorStart = 0x0D, cursorEnd = 0x0E;
};
extern VideoState videoState;
extern std::uint8_t videoMonoMemory[videoSegmentBytes];
extern std::uint8_t videoColourMemory[videoSegmentBytes];

// The 32 KiB text segment at B000h or B800h (any other segment: nullptr).
inline std::uint8_t* videoSegmentMemory(std::uint16_t segment) {
    switch (segment) {
    case videoMonoSegment: return videoMonoMemory;
    case videoColourSegment: return videoColourMemory;
    default: return nullptr;
    }
}
// The segment the current text mode displays, and its size.
inline std::uint16_t videoActiveSegment() {
    return videoState.mode == 7 ? videoMonoSegment : videoColourSegment;
}
inline VideoKind videoKind() {
    return videoState.kind;
}

void biosInt10(Registers& r); // AH=01h cursor shape, AH=03h cursor, AH=12h BL=10h, AX=1130h
std::uint16_t biosInt11();    // the equipment word

// The BIOS cursor as the sysop's terminal shows it.
struct VideoCursor {
    int column, row;         // 0-based screen position
    std::uint8_t start, end; // scan lines; bit 5 of start hides it
    bool visible() const { return (start & 0x20) == 0; }
};
inline VideoCursor videoCursor() {
    return VideoCursor{videoState.cursorColumn, videoState.cursorRow, videoState.cursorStart,
                       videoState.cursorEnd};
}
inline void videoSetCursorPosition(int column, int row) { // used by the console
    videoState.cursorColumn = column;
    videoState.cursorRow = row;
}

// The adapter's state, for the console and the front end.
void videoReset(VideoKind kind); // machineStart: adapter chosen, both segments blank, start mode
// Sets a text mode as the BIOS does (screen blanked, cursor home, cursor shape of the font).
// mode is a console mode (crtBW80, crtCO80, crtMono, 0 and 1 for 40 columns) plus crtFont8x8;
// the adapter takes the nearest it has: a monochrome adapter only mode 7, a CGA no mode 7 (BW80
// instead) and no 8x8 font switch; an EGA has 43 rows with the 8x8 font, a VGA 50.
void videoSetMode(std::uint16_t mode);
inline std::uint8_t videoMode() { // the BIOS mode number: 0 to 3 or 7
    return videoState.mode;
}
inline int videoRows() {
    return videoState.rows;
}
inline int videoColumns() {
    return videoState.columns;
}

// Another machine's screen shown on this one, for the monitor's side of --attach: its adapter,
// mode, size and cursor, and the cells of its displayed segment (rows x columns x 2 bytes, which
// fit the segment).
void videoMirror(VideoKind kind, std::uint8_t mode, int columns, int rows, VideoCursor cursor,
                 const std::uint8_t* cells);
