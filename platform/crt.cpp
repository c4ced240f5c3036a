// The text console over video memory, as the classic console unit behaves: a window, a cursor
// that the window confines, one text attribute, and the BIOS keyboard queue.
#include "platform/crt.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/machine.h"
#include "platform/speaker.h"
#include "platform/video.h"

namespace {

constexpr std::uint8_t normalAttribute = 0x07;
constexpr std::uint8_t blinkBit = 0x80;

// The window as 0-based screen cells, both corners inside.
struct Window {
    int left = 0, top = 0, right = 79, bottom = 24;
};
Window window;
std::uint8_t textAttr = normalAttribute;

struct KeyQueue {
    std::array<std::uint16_t, crtKeyQueueSize> keys{}; // ASCII in the low byte, scan above
    int head = 0;
    int count = 0;
    int pendingScan = -1; // the second half of an extended key already read
};
KeyQueue keyboard;

// Codes that act instead of being drawn: 7, 8, 10 and 13.
constexpr unsigned controlMask = (1u << 7) | (1u << 8) | (1u << 10) | (1u << 13);
inline bool isControl(unsigned char c) {
    return c < 14 && ((controlMask >> c) & 1u) != 0;
}

struct Screen {
    std::uint8_t* memory;
    int columns;
};
Screen screen() {
    return Screen{videoSegmentMemory(videoActiveSegment()), videoColumns()};
}

void fillCells(std::uint8_t* cell, int count, std::uint8_t attr) {
    for (int i = 0; i < count; ++i) {
        cell[2 * i] = ' ';
        cell[2 * i + 1] = attr;
    }
}

// The window's rows move up one; the bottom row comes in blank in the current attribute.
void scrollWindowUp(const Screen& s) {
    int width = window.right - window.left + 1;
    auto rowAt = [&](int row) { return s.memory + (row * s.columns + window.left) * 2; };
    if (width == s.columns) {
        std::memmove(rowAt(window.top), rowAt(window.top + 1),
                     static_cast<std::size_t>((window.bottom - window.top) * s.columns * 2));
    } else {
        for (int row = window.top; row < window.bottom; ++row)
            std::memmove(rowAt(row), rowAt(row + 1), static_cast<std::size_t>(width * 2));
    }
    fillCells(rowAt(window.bottom), width, textAttr);
}

void fullScreenWindow() {
    window = Window{0, 0, videoColumns() - 1, videoRows() - 1};
}

// A cursor put outside the window by other means (the BIOS) is brought back before a write.
void confine(int& x, int& y) {
    x = std::clamp(x, window.left, window.right);
    y = std::clamp(y, window.top, window.bottom);
}

bool keyWaiting() {
    return keyboard.pendingScan >= 0 || keyboard.count > 0;
}

} // namespace

void crtReset() {
    fullScreenWindow();
    textAttr = normalAttribute;
    keyboard = KeyQueue{};
}

void crtWindow(int x1, int y1, int x2, int y2) {
    if (x1 < 1 || y1 < 1 || x1 > x2 || y1 > y2 || x2 > videoColumns() || y2 > videoRows()) return;
    window = Window{x1 - 1, y1 - 1, x2 - 1, y2 - 1};
    videoSetCursorPosition(window.left, window.top);
}

void crtClrScr() {
    Screen s = screen();
    int width = window.right - window.left + 1;
    for (int row = window.top; row <= window.bottom; ++row)
        fillCells(s.memory + (row * s.columns + window.left) * 2, width, textAttr);
    videoSetCursorPosition(window.left, window.top);
    machineNoteConsoleOutput();
}

void crtClrEol() {
    Screen s = screen();
    VideoCursor c = videoCursor();
    int x = c.column, y = c.row;
    confine(x, y);
    fillCells(s.memory + (y * s.columns + x) * 2, window.right - x + 1, textAttr);
    machineNoteConsoleOutput();
}

void crtGotoXY(int x, int y) {
    int width = window.right - window.left + 1;
    int height = window.bottom - window.top + 1;
    if (x < 1 || y < 1 || x > width || y > height) return;
    videoSetCursorPosition(window.left + x - 1, window.top + y - 1);
}

int crtWhereX() {
    return videoCursor().column - window.left + 1;
}

int crtWhereY() {
    return videoCursor().row - window.top + 1;
}

void crtTextColor(std::uint8_t colour) {
    std::uint8_t foreground =
        colour > 15 ? static_cast<std::uint8_t>((colour & 0x0F) | blinkBit) : colour;
    textAttr = static_cast<std::uint8_t>((textAttr & 0x70) | foreground);
}

void crtTextBackground(std::uint8_t colour) {
    textAttr = static_cast<std::uint8_t>((textAttr & 0x8F) | ((colour & 7) << 4));
}

std::uint8_t crtTextAttr() {
    return textAttr;
}

void crtSetTextAttr(std::uint8_t attr) {
    textAttr = attr;
}

std::uint16_t crtLastMode() {
    return static_cast<std::uint16_t>(videoMode() + (videoRows() > 25 ? crtFont8x8 : 0));
}

void crtTextMode(std::uint16_t mode) {
    videoSetMode(mode);
    fullScreenWindow();
    textAttr = normalAttribute;
    machineNoteConsoleOutput();
}

int crtScreenRows() {
    return videoRows();
}

int crtScreenColumns() {
    return videoColumns();
}

int crtWindowTop() {
    return window.top + 1;
}

int crtWindowBottom() {
    return window.bottom + 1;
}

int crtWindowLeft() {
    return window.left + 1;
}

int crtWindowRight() {
    return window.right + 1;
}

namespace {

// The hot path of all console output: runs of glyphs are stored straight into video memory, row
// by row; only the four control codes and the window's edges break a run.
void writeText(std::string_view text) {
    machineNoteConsoleOutput();
    Screen s = screen();
    VideoCursor cursor = videoCursor();
    int x = cursor.column, y = cursor.row;
    confine(x, y);
    const std::uint8_t attr = textAttr;
    const char* p = text.data();
    const char* const end = p + text.size();
    auto lineFeed = [&] {
        if (y < window.bottom)
            ++y;
        else
            scrollWindowUp(s);
    };
    while (p < end) {
        auto c = static_cast<unsigned char>(*p);
        if (isControl(c)) {
            switch (c) {
            case 7: speakerBell(); break;
            case 8:
                if (x > window.left) --x;
                break;
            case 10: lineFeed(); break;
            case 13: x = window.left; break;
            default: break;
            }
            ++p;
            continue;
        }
        const char* runEnd = p + std::min<std::ptrdiff_t>(window.right - x + 1, end - p);
        std::uint8_t* cell = s.memory + (y * s.columns + x) * 2;
        const char* q = p;
        for (; q < runEnd; ++q) {
            c = static_cast<unsigned char>(*q);
            if (isControl(c)) break;
            cell[0] = c;
            cell[1] = attr;
            cell += 2;
        }
        x += static_cast<int>(q - p);
        p = q;
        if (x > window.right) {
            x = window.left;
            lineFeed();
        }
    }
    videoSetCursorPosition(x, y);
}

} // namespace

void crtWrite(char c) {
    // One glyph that does not reach the window's edge: no run to find, no wrap to check.
    auto code = static_cast<unsigned char>(c);
    VideoCursor cursor = videoCursor();
    if (!isControl(code) && cursor.column >= window.left && cursor.column < window.right &&
        cursor.row >= window.top && cursor.row <= window.bottom) {
        std::uint8_t* cell = videoSegmentMemory(videoActiveSegment()) +
                             (cursor.row * videoColumns() + cursor.column) * 2;
        cell[0] = code;
        cell[1] = textAttr;
        videoSetCursorPosition(cursor.column + 1, cursor.row);
        machineNoteConsoleOutput();
        return;
    }
    writeText(std::string_view(&c, 1));
}

void crtWrite(std::string_view text) {
    if (text.size() == 1)
        crtWrite(text[0]); // a character at a time is how a door shows a file
    else if (!text.empty())
        writeText(text);
}

void crtWriteLine(std::string_view text) {
    crtWrite(text);
    crtWrite(std::string_view("\r\n"));
}

void crtReadLine(PString<255>& line) {
    line.clear();
    for (;;) {
        char c = crtReadKey();
        auto code = static_cast<unsigned char>(c);
        if (code == 0) {
            crtReadKey(); // the scan code of an extended key: no place in a line
        } else if (code == 13) {
            crtWrite(std::string_view("\r\n"));
            return;
        } else if (code == 8) {
            if (!line.empty()) {
                line.popBack();
                crtWrite(std::string_view("\b \b"));
            }
        } else if (code >= 32 && line.size() < line.capacity) {
            line.append(c);
            crtWrite(c);
        }
    }
}

bool crtKeyPressed() {
    if (keyWaiting()) {
        machinePoint();
        return true;
    }
    machineTest();
    return keyWaiting();
}

namespace {

std::uint16_t takeKey() {
    while (keyboard.count == 0)
        machineTest();
    std::uint16_t key = keyboard.keys[static_cast<std::size_t>(keyboard.head)];
    keyboard.head = (keyboard.head + 1) % crtKeyQueueSize;
    --keyboard.count;
    machineNoteActivity();
    return key;
}

} // namespace

char crtReadKey() {
    machinePoint();
    if (keyboard.pendingScan >= 0) {
        auto scan = static_cast<char>(keyboard.pendingScan);
        keyboard.pendingScan = -1;
        return scan;
    }
    std::uint16_t key = takeKey();
    auto ascii = static_cast<std::uint8_t>(key & 0xFF);
    if (ascii == 0) keyboard.pendingScan = key >> 8;
    return static_cast<char>(ascii);
}

std::uint16_t crtReadKeyWord() {
    machinePoint();
    if (keyboard.pendingScan >= 0) {
        auto scan = static_cast<std::uint16_t>(keyboard.pendingScan << 8);
        keyboard.pendingScan = -1;
        return scan;
    }
    return takeKey();
}

int crtKeysWaiting() {
    return keyboard.count;
}

void crtPushKey(std::uint8_t ascii, std::uint8_t scan) {
    if (keyboard.count == crtKeyQueueSize) return;
    int tail = (keyboard.head + keyboard.count) % crtKeyQueueSize;
    keyboard.keys[static_cast<std::size_t>(tail)] = static_cast<std::uint16_t>(ascii | (scan << 8));
    ++keyboard.count;
    machineNoteActivity();
}

void crtDelay(unsigned ms) {
    machineDelay(ms);
}

void crtSound(unsigned hz) {
    speakerSound(hz);
}

void crtNoSound() {
    speakerNoSound();
}
