// A small program for the tests of the sysop's terminal: a machine with its console on a real
// terminal, a caller's hostile text in video memory, and every key logged as it arrives.
//
// Words after the machine's settings: PIDFILE KEYLOG [CHILD]. PIDFILE gets this process's id,
// KEYLOG one line per key ("65" or "0/59" for an extended key). Keys: 'h' hides the BIOS cursor,
// 'b' writes a bell, 'x' runs CHILD (a host command) through dosExec, 'q' ends with code 0.
#include <cstdio>
#include <string>
#include <string_view>

#include <unistd.h>

#include "platform/board.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/video.h"

namespace {

// What a caller may send to act on a terminal: clear the screen, set the window title, ask for
// a cursor report (whose answer would come back as keys), an 8-bit CSI, bell and line controls.
constexpr std::string_view hostile = "\x1b[2J\x1b]0;pwned\x07\x1b[6n\x9b"
                                     "31m\r\n\b\x0c|";

void storeAsCaller(std::string_view text, int row) {
    std::uint8_t* screen = videoSegmentMemory(videoActiveSegment()) + row * 80 * 2;
    for (std::size_t i = 0; i < text.size(); ++i) {
        screen[2 * i] = static_cast<std::uint8_t>(text[i]);
        screen[2 * i + 1] = 0x07;
    }
}

} // namespace

int main(int argc, char** argv) {
    SettingsParse parse = machineParseSettings(argc, argv);
    if (parse.outcome != SettingsParse::Outcome::Run) {
        std::fprintf(stderr, "%s\n", parse.error.c_str());
        return 2;
    }
    machineStart(parse.settings, parse.programWords);
    std::string keyLog = paramStr(2).str();
    std::string child = paramStr(3).str();
    if (std::FILE* f = std::fopen(paramStr(1).str().c_str(), "w")) {
        std::fprintf(f, "%d\n", static_cast<int>(getpid()));
        std::fclose(f);
    }

    storeAsCaller(hostile, 0);
    crtGotoXY(1, 2);
    crtTextColor(14);
    crtTextBackground(1);
    crtWrite("yellow on blue");
    crtTextColor(12 + 16);
    crtTextBackground(0);
    crtWrite(" blinking red");
    crtTextColor(7);
    crtGotoXY(1, 4);
    for (int i = 0; i < 8; ++i)
        crtWrite("0123456789"); // the whole width
    crtGotoXY(1, 25);
    crtWrite("ready");

    for (;;) {
        crtGotoXY(41, 12);
        char c = crtReadKey();
        std::string shown = std::to_string(static_cast<unsigned char>(c));
        if (c == 0) {
            shown += '/';
            shown += std::to_string(static_cast<unsigned char>(crtReadKey()));
        }
        crtGotoXY(1, 3);
        crtClrEol();
        crtWrite("last key: " + shown);
        if (std::FILE* f = std::fopen(keyLog.c_str(), "a")) {
            std::fprintf(f, "%s\n", shown.c_str());
            std::fclose(f);
        }
        if (c == 'h') {
            Registers r;
            r.setAh(0x01);
            r.cx = 0x2000; // bit 5 of the start line: no cursor
            biosInt10(r);
        }
        if (c == 'b') crtWrite('\a');
        if (c == 'x') dosExec(child, "");
        if (c == 'q') halt(0);
    }
}
