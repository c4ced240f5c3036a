// Video memory and the video BIOS: a colour VGA by default, or the EGA, CGA or monochrome adapter
// that the settings choose.
#include "platform/video.h"

#include <cstring>

#include "platform/textmode.h"

namespace {

constexpr std::uint8_t normalAttribute = 0x07;

void blank(std::uint8_t* memory) {
    for (std::size_t i = 0; i < videoSegmentBytes; i += 2) {
        memory[i] = ' ';
        memory[i + 1] = normalAttribute;
    }
}

bool hasEgaBios() {
    return videoState.kind == VideoKind::Vga || videoState.kind == VideoKind::Ega;
}

// The BIOS's own cursor for a font: two lines near the bottom of the cell.
void setDefaultCursorShape() {
    int h = videoState.fontHeight;
    videoState.cursorStart = static_cast<std::uint8_t>(h == 8 ? 6 : h - 3);
    videoState.cursorEnd = static_cast<std::uint8_t>(h == 8 ? 7 : h - 2);
}

} // namespace

VideoState videoState;
std::uint8_t videoMonoMemory[videoSegmentBytes];
std::uint8_t videoColourMemory[videoSegmentBytes];

void videoReset(VideoKind kind) {
    videoState = VideoState{};
    videoState.kind = kind;
    blank(videoMonoMemory);
    blank(videoColourMemory);
    videoSetMode(kind == VideoKind::Mono ? crtMono : crtCO80);
}

void videoSetMode(std::uint16_t mode) {
    bool font8x8 = (mode & crtFont8x8) != 0;
    auto number = static_cast<std::uint8_t>(mode & 0xFF);
    if (number > 3 && number != 7) number = 3;
    switch (videoState.kind) {
    case VideoKind::Mono:
        number = 7;
        font8x8 = false;
        break;
    case VideoKind::Cga:
        if (number == 7) number = 2;
        font8x8 = false; // the CGA's font is 8x8 already; it stays at 25 rows
        break;
    case VideoKind::Ega:
    case VideoKind::Vga: break;
    }
    videoState.mode = number;
    videoState.columns = number <= 1 ? 40 : 80;
    switch (videoState.kind) {
    case VideoKind::Mono: videoState.fontHeight = 14; break;
    case VideoKind::Cga: videoState.fontHeight = 8; break;
    case VideoKind::Ega: videoState.fontHeight = font8x8 ? 8 : 14; break;
    case VideoKind::Vga: videoState.fontHeight = font8x8 ? 8 : 16; break;
    }
    videoState.rows = !font8x8 ? 25 : videoState.kind == VideoKind::Ega ? 43 : 50;
    blank(number == 7 ? videoMonoMemory : videoColourMemory);
    videoState.cursorColumn = 0;
    videoState.cursorRow = 0;
    setDefaultCursorShape();
}

void videoMirror(VideoKind kind, std::uint8_t mode, int columns, int rows, VideoCursor cursor,
                 const std::uint8_t* cells) {
    videoState.kind = kind;
    videoState.mode = mode;
    videoState.columns = columns;
    videoState.rows = rows;
    videoState.cursorColumn = cursor.column;
    videoState.cursorRow = cursor.row;
    videoState.cursorStart = cursor.start;
    videoState.cursorEnd = cursor.end;
    std::memcpy(videoSegmentMemory(videoActiveSegment()), cells,
                static_cast<std::size_t>(rows * columns * 2));
}

void biosInt10(Registers& r) {
    switch (r.ah()) {
    case 0x01: // set cursor shape: CH first scan line (bit 5 hides it), CL last
        videoState.cursorStart = r.ch();
        videoState.cursorEnd = r.cl();
        break;
    case 0x02: // set cursor position (page 0 only)
        videoState.cursorRow = r.dh();
        videoState.cursorColumn = r.dl();
        break;
    case 0x03: // read cursor position and shape
        r.setDh(static_cast<std::uint8_t>(videoState.cursorRow));
        r.setDl(static_cast<std::uint8_t>(videoState.cursorColumn));
        r.setCh(videoState.cursorStart);
        r.setCl(videoState.cursorEnd);
        break;
    case 0x0F: // current mode
        r.setAl(videoState.mode);
        r.setAh(static_cast<std::uint8_t>(videoState.columns));
        r.setBh(0);
        break;
    case 0x11: // character generator; only the font information of subfunction 30h
        if (r.al() == 0x30 && hasEgaBios()) {
            r.cx = static_cast<std::uint16_t>(videoState.fontHeight);
            r.setDl(static_cast<std::uint8_t>(videoState.rows - 1));
        }
        break;
    case 0x12: // alternate select; BL=10h EGA information. Without an EGA BIOS nothing changes,
               // which is how a program tells a CGA or a monochrome videoState.
        if (r.bl() == 0x10 && hasEgaBios()) {
            r.setBh(videoState.mode == 7 ? 1 : 0);
            r.setBl(3); // 256 KiB
        }
        break;
    default: break;
    }
}

std::uint16_t biosInt11() {
    constexpr std::uint16_t floppyPresent = 0x0001;
    constexpr std::uint16_t fourSerialPorts = 4 << 9;
    std::uint16_t initialVideo = videoState.kind == VideoKind::Mono ? 3 : 2; // 80x25 mono / colour
    return static_cast<std::uint16_t>(floppyPresent | (initialVideo << 4) | fourSerialPorts);
}
