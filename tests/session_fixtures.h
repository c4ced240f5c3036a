// Door sessions for the tests of the sysop's functions and the door's media: a local session, or
// a caller at the far end of a socket on COM1 with either driver; scripted keys for the sysop and
// the caller, each given once the screen shows its cue; and a small terminal that draws what
// the caller received, to set beside the local screen.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kit/session/output.h"
#include "kit/session/session.h"
#include "kit/session/startup.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "tests/harness.h"
#include "tests/serial_fixtures.h"

// DOOR.SYS for JOHN DOE on COM1 (or COM0:, a local caller) at 19200 bps.
inline std::string doorSysFor(int port, int minutes = 30, bool ansi = true) {
    std::string s;
    for (int i = 1; i <= 52; ++i) {
        std::string v = i == 1    ? "COM" + std::to_string(port) + ":"
                        : i == 5  ? "19200"
                        : i == 10 ? "John Doe"
                        : i == 19 ? std::to_string(minutes)
                        : i == 20 ? (ansi ? "GR" : "NG")
                                  : "";
        s += v + "\r\n";
    }
    return s;
}

struct SessionDriver {
    const char* name;
    const char* config; // the configuration line that picks it
};
inline const SessionDriver sessionDrivers[] = {{"FOSSIL", ""}, {"INTERNAL", "INTERNAL\r\n"}};

// One step of a script: once `cue` holds (no cue: at once), the sysop's key is pushed or the
// caller's bytes are sent.
struct Step {
    std::function<bool()> cue;
    std::function<void()> act;
};
inline Step sysopKey(std::function<bool()> cue, std::uint8_t ascii, std::uint8_t scan = 0) {
    return {std::move(cue), [=] { crtPushKey(ascii, scan); }};
}
inline Step sysopKeys(std::function<bool()> cue, const std::string& text) {
    return {std::move(cue), [=] {
                for (char c : text)
                    crtPushKey(static_cast<std::uint8_t>(c), 0);
            }};
}
inline Step callerSends(std::function<bool()> cue, const SocketCaller& caller,
                        const std::string& bytes) {
    return {std::move(cue), [&caller, bytes] { caller.send(bytes); }};
}
// Cues.
inline std::function<bool()> onScreen(const std::string& text) {
    return [text] { return screenText().find(text) != std::string::npos; };
}
inline std::function<bool()> rowIs(int row, const std::string& start) {
    return [row, start] { return screenRow(row).rfind(start, 0) == 0; };
}

// Runs the steps from the machine's idle hook, each at the first wait after its cue holds.
struct Script {
    std::vector<Step> steps;
    std::size_t next = 0;
    explicit Script(std::vector<Step> s) : steps(std::move(s)) {
        machineSetIdleHook([this] {
            if (next < steps.size() && (!steps[next].cue || steps[next].cue())) {
                steps[next].act();
                ++next;
                machineNoteActivity();
            }
        });
    }
    ~Script() { machineSetIdleHook(nullptr); }
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;
    bool done() const { return next == steps.size(); }
};

// The screen as the exit chain found it, before the kit's exit routine put the text mode back.
inline std::string sessionEndScreen;
inline ExitProc sessionChainedExit = nullptr;
inline void keepSessionEndScreen() {
    sessionEndScreen = screenText();
    exitProc = sessionChainedExit;
}

// A session inside a program: doorInit over the files already written, a clear screen, then fn.
// The exit code, as the program ends.
inline int runSession(const std::function<void()>& fn) {
    sessionEndScreen.clear();
    return runAsProgram([&] {
        kitModulesInit();
        doorInit("QBXINF.CTL");
        sessionChainedExit = exitProc;
        exitProc = keepSessionEndScreen;
        doorClearScreen();
        fn();
        halt(0);
    });
}

// A local session (the sysop's logon); the configuration's own lines are added.
inline TestMachine& startLocalSession(const std::string& config = "STATUS OFF\r\n") {
    TestMachine& m = startTestMachine();
    writeFile("QBXINF.CTL", "BBSTYPE SYSOP\r\n" + config);
    return m;
}

// A caller on COM1 over a socket pair; the configuration's own lines are added.
inline TestMachine& startCallerSession(SocketCaller& caller, const std::string& config,
                                       int minutes = 30, bool ansi = true) {
    TestMachine& m = startMachineWithLines({caller.comLine(), "", "", ""});
    writeFile("QBXINF.CTL", "BBSTYPE DOORSYS\r\n" + config);
    writeFile("DOOR.SYS", doorSysFor(1, minutes, ansi));
    return m;
}

// Moves the session's start back, so that a test on a caller's line (whose idle waits take real
// time) reaches a minute's boundary of the time limit within a second or two.
inline void sessionStartedSecondsAgo(int seconds) {
    int start = session.startHour * 3600 + session.startMinute * 60 + session.startSecond - seconds;
    session.startHour = static_cast<std::uint16_t>(start / 3600);
    session.startMinute = static_cast<std::uint16_t>(start / 60 % 60);
    session.startSecond = static_cast<std::uint16_t>(start % 60);
}

// What the caller's terminal shows: 80 columns by 24 rows of (character, PC colour), from
// plain text, CR, LF, backspace, form feed, and the colour and cursor sequences the kit sends.
struct CallerScreen {
    static constexpr int columns = 80, rows = 24;
    std::vector<std::string> text = std::vector<std::string>(rows, std::string(columns, ' '));
    std::vector<std::vector<int>> colour =
        std::vector<std::vector<int>>(rows, std::vector<int>(columns, 7));
    int x = 0, y = 0, fg = 7;

    void scroll() {
        text.erase(text.begin());
        text.emplace_back(columns, ' ');
        colour.erase(colour.begin());
        colour.emplace_back(columns, 7);
    }
    void lineFeed() {
        if (++y == rows) {
            scroll();
            y = rows - 1;
        }
    }
    // The PC colour of an SGR: 0 or 1 for intensity, then the ANSI colour 30 to 37.
    void sgr(const std::vector<int>& args) {
        static constexpr int pcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        bool bold = false;
        for (int a : args) {
            if (a == 0) bold = false;
            if (a == 1) bold = true;
            if (a >= 30 && a <= 37) fg = pcOfAnsi[a - 30] + (bold ? 8 : 0);
        }
    }
    void feed(const std::string& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(bytes[i]);
            if (c == 27 && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                std::vector<int> args{0};
                std::size_t j = i + 2;
                for (; j < bytes.size(); ++j) {
                    char d = bytes[j];
                    if (d >= '0' && d <= '9')
                        args.back() = args.back() * 10 + (d - '0');
                    else if (d == ';')
                        args.push_back(0);
                    else
                        break;
                }
                if (j < bytes.size() && bytes[j] == 'm') sgr(args);
                if (j < bytes.size() && (bytes[j] == 'f' || bytes[j] == 'H') && args.size() == 2) {
                    y = std::max(1, args[0]) - 1;
                    x = std::max(1, args[1]) - 1;
                }
                i = j;
            } else if (c == 13) {
                x = 0;
            } else if (c == 10) {
                lineFeed();
            } else if (c == 8) {
                if (x > 0) --x;
            } else if (c == 12) {
                *this = CallerScreen{};
            } else if (c == 7) {
            } else {
                text[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] =
                    static_cast<char>(c);
                colour[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = fg;
                if (++x == columns) {
                    x = 0;
                    lineFeed();
                }
            }
        }
    }
    std::string row(int r) const { return text[static_cast<std::size_t>(r - 1)]; }
};

// A row without its trailing blanks.
inline std::string trimmedRow(std::string row) {
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
}

// The local window's row r as plain characters (no code-page translation: the tests' texts are
// ASCII) and the foreground colour of each cell.
inline std::string localRow(int r) {
    std::string s;
    for (int c = 1; c <= 80; ++c)
        s += static_cast<char>(screenChar(c, r));
    return s;
}
inline int localColour(int column, int row) {
    return screenAttr(column, row) & 0x0F;
}
