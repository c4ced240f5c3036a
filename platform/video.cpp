// Video memory and the video BIOS: a colour VGA by default, or the EGA, CGA or monochrome adapter
// that the settings choose.
#include "platform/video.h"

#include <array>

#include "platform/crt.h"

namespace {

struct Adapter {
    VideoKind kind = VideoKind::Vga;
    std::uint8_t mode = 3;
    int rows = 25;
    int columns = 80;
    int fontHeight = 16;
    int cursorColumn = 0, cursorRow = 0;
    std::uint8_t cursorStart = 0x0D, cursorEnd = 0x0E;
};
Adapter adapter;

std::array<std::uint8_t, videoSegmentBytes> monoMemory;
std::array<std::uint8_t, videoSegmentBytes> colourMemory;

constexpr std::uint8_t normalAttribute = 0x07;

void blank(std::array<std::uint8_t, videoSegmentBytes>& memory) {
    for (std::size_t i = 0; i < memory.size(); i += 2) {
        memory[i] = ' ';
        memory[i + 1] = normalAttribute;
    }
}

bool hasEgaBios() {
    return adapter.kind == VideoKind::Vga || adapter.kind == VideoKind::Ega;
}

// The BIOS's own cursor for a font: two lines near the bottom of the cell.
void setDefaultCursorShape() {
    int h = adapter.fontHeight;
    adapter.cursorStart = static_cast<std::uint8_t>(h == 8 ? 6 : h - 3);
    adapter.cursorEnd = static_cast<std::uint8_t>(h == 8 ? 7 : h - 2);
}

} // namespace

std::uint8_t* videoSegmentMemory(std::uint16_t segment) {
    switch (segment) {
    case videoMonoSegment: return monoMemory.data();
    case videoColourSegment: return colourMemory.data();
    default: return nullptr;
    }
}

std::uint16_t videoActiveSegment() {
    return adapter.mode == 7 ? videoMonoSegment : videoColourSegment;
}

VideoKind videoKind() {
    return adapter.kind;
}

void videoReset(VideoKind kind) {
    adapter = Adapter{};
    adapter.kind = kind;
    blank(monoMemory);
    blank(colourMemory);
    videoSetMode(kind == VideoKind::Mono ? crtMono : crtCO80);
}

void videoSetMode(std::uint16_t mode) {
    bool font8x8 = (mode & crtFont8x8) != 0;
    auto number = static_cast<std::uint8_t>(mode & 0xFF);
    if (number > 3 && number != 7) number = 3;
    switch (adapter.kind) {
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
    adapter.mode = number;
    adapter.columns = number <= 1 ? 40 : 80;
    switch (adapter.kind) {
    case VideoKind::Mono: adapter.fontHeight = 14; break;
    case VideoKind::Cga: adapter.fontHeight = 8; break;
    case VideoKind::Ega: adapter.fontHeight = font8x8 ? 8 : 14; break;
    case VideoKind::Vga: adapter.fontHeight = font8x8 ? 8 : 16; break;
    }
    adapter.rows = !font8x8 ? 25 : adapter.kind == VideoKind::Ega ? 43 : 50;
    blank(number == 7 ? monoMemory : colourMemory);
    adapter.cursorColumn = 0;
    adapter.cursorRow = 0;
    setDefaultCursorShape();
}

std::uint8_t videoMode() {
    return adapter.mode;
}

int videoRows() {
    return adapter.rows;
}

int videoColumns() {
    return adapter.columns;
}

int videoFontHeight() {
    return adapter.fontHeight;
}

void biosInt10(Registers& r) {
    switch (r.ah()) {
    case 0x01: // set cursor shape: CH first scan line (bit 5 hides it), CL last
        adapter.cursorStart = r.ch();
        adapter.cursorEnd = r.cl();
        break;
    case 0x02: // set cursor position (page 0 only)
        adapter.cursorRow = r.dh();
        adapter.cursorColumn = r.dl();
        break;
    case 0x03: // read cursor position and shape
        r.setDh(static_cast<std::uint8_t>(adapter.cursorRow));
        r.setDl(static_cast<std::uint8_t>(adapter.cursorColumn));
        r.setCh(adapter.cursorStart);
        r.setCl(adapter.cursorEnd);
        break;
    case 0x0F: // current mode
        r.setAl(adapter.mode);
        r.setAh(static_cast<std::uint8_t>(adapter.columns));
        r.setBh(0);
        break;
    case 0x11: // character generator; only the font information of subfunction 30h
        if (r.al() == 0x30 && hasEgaBios()) {
            r.cx = static_cast<std::uint16_t>(adapter.fontHeight);
            r.setDl(static_cast<std::uint8_t>(adapter.rows - 1));
        }
        break;
    case 0x12: // alternate select; BL=10h EGA information. Without an EGA BIOS nothing changes,
               // which is how a program tells a CGA or a monochrome adapter.
        if (r.bl() == 0x10 && hasEgaBios()) {
            r.setBh(adapter.mode == 7 ? 1 : 0);
            r.setBl(3); // 256 KiB
        }
        break;
    default: break;
    }
}

std::uint16_t biosInt11() {
    constexpr std::uint16_t floppyPresent = 0x0001;
    constexpr std::uint16_t fourSerialPorts = 4 << 9;
    std::uint16_t initialVideo = adapter.kind == VideoKind::Mono ? 3 : 2; // 80x25 mono / colour
    return static_cast<std::uint16_t>(floppyPresent | (initialVideo << 4) | fourSerialPorts);
}

VideoCursor videoCursor() {
    return VideoCursor{adapter.cursorColumn, adapter.cursorRow, adapter.cursorStart,
                       adapter.cursorEnd};
}

void videoSetCursorPosition(int column, int row) {
    adapter.cursorColumn = column;
    adapter.cursorRow = row;
}
