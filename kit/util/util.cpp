/*
 * Small helpers for text, files and the PC's screen. BIOS calls tell the adapter, and from it
 * follow the video segment and the height of a character, which shapes the cursor. saveScreen and
 * restoreScreen share one buffer and one cursor position, so utilInit must run first and a second
 * save replaces the first.
 */
#include "kit/util/util.h"

#include <cstring>
#include <memory>

#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/video.h"

namespace {
// Lives for the whole run once utilInit has allocated it.
std::unique_ptr<std::uint8_t[]> screenSaveBuffer;
std::uint16_t savedCursorX = 0;
std::uint16_t savedCursorY = 0;
constexpr std::size_t screenSaveBytes = 4000; // 80 x 25 x (character, attribute)
} // namespace

void utilInit() {
    screenSaveBuffer = std::make_unique<std::uint8_t[]>(screenSaveBytes);
    savedCursorX = 0;
    savedCursorY = 0;
}

PString<255> upCaseString(std::string_view s) {
    PString<255> out(s);
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
    return out;
}

bool fileExists(std::string_view name) {
    TextFile f;
    if (textOpen(f, name) != 0) return false;
    textClose(f);
    return true;
}

bool hasEgaBios() {
    Registers r;
    r.ax = 0x1200;
    r.bx = 0x0010;
    biosInt10(r);
    // A BIOS with this call puts its answer in BX; one without it leaves the 0x0010 that was asked
    // with.
    return r.bx != 0x0010;
}

VideoAdapter detectVideoAdapter() {
    if (hasEgaBios()) {
        Registers r;
        r.ax = 0x1200;
        r.bx = 0x0010;
        biosInt10(r);
        return r.bh() == 0 ? VideoAdapter::videoEgaColor : VideoAdapter::videoEgaMono;
    }
    std::uint16_t equipment = biosInt11();
    // Bits 4 and 5 hold the start-up video mode, 3 being monochrome: 0x0030 gives videoMono,
    // 0x0020 videoCga.
    return ((equipment >> 4) & 3) == 3 ? VideoAdapter::videoMono : VideoAdapter::videoCga;
}

std::uint16_t videoSegment() {
    switch (detectVideoAdapter()) {
    case VideoAdapter::videoMono:
    case VideoAdapter::videoEgaMono: return videoMonoSegment;
    default: return videoColourSegment;
    }
}

std::uint16_t characterHeight() {
    switch (detectVideoAdapter()) {
    case VideoAdapter::videoCga: return 8;
    case VideoAdapter::videoMono: return 14;
    default: {
        Registers r;
        r.ax = 0x1130;
        r.bx = 0x0000;
        biosInt10(r);
        return r.cx;
    }
    }
}

void hideCursor() {
    Registers r;
    r.ax = 0x0100;
    // Bit 5 of CH, beside the cursor's start line, turns it off.
    r.cx = 0x2000;
    biosInt10(r);
}

void setNormalCursor() {
    std::uint16_t height = characterHeight();
    Registers r;
    r.ax = 0x0100;
    // The bottom two scan lines, counted from 0: 14 and 15 for a height of 16, 6 and 7 for 8.
    r.setCh(static_cast<std::uint8_t>(height - 2));
    r.setCl(static_cast<std::uint8_t>(height - 1));
    biosInt10(r);
}

void saveScreen() {
    // Covers 25 rows of 80; rows below them on a taller screen are not kept.
    if (std::uint8_t* screen = videoSegmentMemory(videoSegment()))
        std::memcpy(screenSaveBuffer.get(), screen, screenSaveBytes);
    savedCursorX = static_cast<std::uint16_t>(crtWhereX());
    savedCursorY = static_cast<std::uint16_t>(crtWhereY());
}

void restoreScreen() {
    if (std::uint8_t* screen = videoSegmentMemory(videoSegment()))
        std::memcpy(screen, screenSaveBuffer.get(), screenSaveBytes);
    crtGotoXY(savedCursorX, savedCursorY);
}

PString<255> intToStr(std::int16_t n) {
    char text[8];
    std::int32_t v = n; // widened with its sign
    bool negative = v < 0;
    // -32768 has no positive in 16 bits; here it becomes 32768, and with its sign takes 6 of the 8
    // characters.
    std::uint32_t magnitude =
        negative ? static_cast<std::uint32_t>(-v) : static_cast<std::uint32_t>(v);
    int i = sizeof text;
    do {
        text[--i] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) text[--i] = '-';
    return PString<255>(std::string_view(text + i, sizeof text - static_cast<std::size_t>(i)));
}
