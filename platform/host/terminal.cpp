// The sysop's terminal on ncurses: video memory drawn as the PC shows it, and the terminal's bytes
// handed to the key table (keys.cpp) for the BIOS keyboard.
#include "platform/host/terminal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string_view>

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/crt.h"
#include "platform/host/keys.h"
#include "platform/machine.h"
#include "platform/video.h"

// The function forms only: curses' macros (erase, clear, move ...) would shadow C++ members.
#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace {

// ---- The terminal -------------------------------------------------------------------------------

enum class ColourMode { Colours16, Colours8, Mono };

struct Terminal {
    bool open = false;
    bool suspended = false;
    bool gone = false; // the terminal hung up: nothing more is drawn on it
    SCREEN* screen = nullptr;
    FILE* file = nullptr; // the named device, opened by us
    std::string device;   // its name
    int inFd = -1, outFd = -1;
    termios savedIn{}, savedOut{};
    bool haveSavedIn = false, haveSavedOut = false;
    std::string savedLocale;
    struct sigaction savedWinch {};
    std::string restoreBytes; // leave the alternate screen, cursor on, attributes off
    ColourMode colours = ColourMode::Mono;
    std::array<wchar_t, 256> glyphs{};
    std::vector<std::uint8_t> shadow; // video memory as last drawn
    int rows = 0, columns = 0;
    bool redrawAll = true;
    int cursorShown = -1; // -1: unknown, forces curs_set
    int cursorRow = -1, cursorColumn = -1;
    std::string pending; // bytes of a key sequence not yet complete
};
Terminal term;

// Set while ncurses is in the middle of something: a close from a signal then restores by hand.
volatile std::sig_atomic_t cursesBusy = 0;
volatile std::sig_atomic_t resized = 0;

struct CursesBusy {
    CursesBusy() { cursesBusy = 1; }
    ~CursesBusy() { cursesBusy = 0; }
    CursesBusy(const CursesBusy&) = delete;
    CursesBusy& operator=(const CursesBusy&) = delete;
};

// The machine owns the signals: ncurses puts handlers of its own on SIGINT, SIGTERM and SIGTSTP
// where none is set (its SIGINT handler would end the program without the exit chain). Whatever
// it does to them is undone around each call that takes or gives back the terminal.
struct SignalsKept {
    static constexpr int kept[] = {SIGINT, SIGTERM, SIGTSTP};
    struct sigaction saved[std::size(kept)]{};
    SignalsKept() {
        for (std::size_t i = 0; i < std::size(kept); ++i)
            sigaction(kept[i], nullptr, &saved[i]);
    }
    ~SignalsKept() {
        for (std::size_t i = 0; i < std::size(kept); ++i)
            sigaction(kept[i], &saved[i], nullptr);
    }
    SignalsKept(const SignalsKept&) = delete;
    SignalsKept& operator=(const SignalsKept&) = delete;
};

void onWinch(int) {
    resized = 1;
}

bool usable(const char* capability) {
    return capability != nullptr && capability != reinterpret_cast<const char*>(-1);
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void restoreModes() {
    if (term.haveSavedOut) tcsetattr(term.outFd, TCSANOW, &term.savedOut);
    if (term.haveSavedIn) tcsetattr(term.inFd, TCSANOW, &term.savedIn);
}

bool utf8Locale() {
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

// PC colour number (blue 1, green 2, cyan 3, red 4, ...) to curses' (red 1, green 2, yellow 3 ...).
constexpr short cursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Colour pairs by PC foreground and background. An 8-colour terminal has 64 pairs including pair 0,
// which ncurses fixes as white on black: that is the PC's normal light grey on black.
short pairOf(int foreground, int background) {
    if (term.colours == ColourMode::Colours16)
        return static_cast<short>(1 + ((foreground << 3) | background));
    return static_cast<short>(((foreground ^ 7) << 3) | background);
}

void setUpColours() {
    term.colours = ColourMode::Mono;
    if (!has_colors() || start_color() == ERR) return;
    int foregrounds = 0;
    if (COLORS >= 16 && COLOR_PAIRS > 128) {
        term.colours = ColourMode::Colours16;
        foregrounds = 16;
    } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
        term.colours = ColourMode::Colours8;
        foregrounds = 8;
    } else {
        return;
    }
    for (int fg = 0; fg < foregrounds; ++fg)
        for (int bg = 0; bg < 8; ++bg) {
            short pair = pairOf(fg, bg);
            if (pair == 0) continue;
            init_pair(pair, static_cast<short>(cursesColour[fg & 7] + (fg & 8)), cursesColour[bg]);
        }
}

// How one attribute byte looks on this terminal.
struct CellLook {
    attr_t attributes = A_NORMAL;
    short pair = 0;
    bool blank = false;
};

CellLook lookOf(std::uint8_t attr) {
    CellLook look;
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    if (attr & 0x80) look.attributes |= A_BLINK;
    bool monoAdapter = videoKind() == VideoKind::Mono;
    if (!monoAdapter && term.colours != ColourMode::Mono) {
        if (term.colours == ColourMode::Colours8 && (fg & 8)) look.attributes |= A_BOLD;
        look.pair = pairOf(term.colours == ColourMode::Colours16 ? fg : fg & 7, bg);
        return look;
    }
    // The monochrome adapter's meanings, also the best a colourless terminal can do.
    if (fg & 8) look.attributes |= A_BOLD;
    if ((attr & 0x77) == 0)
        look.blank = true;
    else if (bg != 0)
        look.attributes |= A_REVERSE;
    else if (monoAdapter && (fg & 7) == 1)
        look.attributes |= A_UNDERLINE;
    return look;
}

void drawCell(int row, int column, std::uint8_t ch, std::uint8_t attr) {
    CellLook look = lookOf(attr);
    wchar_t text[2] = {look.blank ? L' ' : term.glyphs[ch], L'\0'};
    cchar_t cell;
    setcchar(&cell, text, look.attributes, look.pair, nullptr);
    // The bottom-right cell reports an error (the cursor cannot move on) but is drawn.
    mvwadd_wch(stdscr, row, column, &cell);
}

void takeNewSize() {
    resized = 0;
    winsize size{};
    if (ioctl(term.outFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resize_term(size.ws_row, size.ws_col);
    term.redrawAll = true;
}

void closeFile() {
    if (term.file != nullptr) std::fclose(term.file);
    term.file = nullptr;
}

} // namespace

bool terminalOpen(const std::string& device, std::string& why) {
    if (term.open) return true;
    if (device.empty()) {
        if (!isatty(STDIN_FILENO)) return why = "standard input is not a terminal", false;
        if (!isatty(STDOUT_FILENO)) return why = "standard output is not a terminal", false;
        term.inFd = STDIN_FILENO;
        term.outFd = STDOUT_FILENO;
    } else {
        int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return why = device + ": " + std::strerror(errno), false;
        if (!isatty(fd)) {
            ::close(fd);
            return why = device + " is not a terminal", false;
        }
        term.file = fdopen(fd, "r+");
        if (term.file == nullptr) {
            ::close(fd);
            return why = device + ": " + std::strerror(errno), false;
        }
        term.inFd = term.outFd = fd;
    }
    term.device = device;
    term.haveSavedIn = tcgetattr(term.inFd, &term.savedIn) == 0;
    term.haveSavedOut = tcgetattr(term.outFd, &term.savedOut) == 0;

    // The glyphs go out as UTF-8 whatever locale the program started in.
    term.savedLocale = std::setlocale(LC_CTYPE, nullptr);
    if (std::setlocale(LC_CTYPE, "") == nullptr || !utf8Locale())
        std::setlocale(LC_CTYPE, "C.UTF-8");

    {
        SignalsKept signalsKept;
        CursesBusy busy;
        FILE* out = term.file != nullptr ? term.file : stdout;
        FILE* in = term.file != nullptr ? term.file : stdin;
        term.screen = newterm(nullptr, out, in);
    }
    if (term.screen == nullptr) {
        const char* type = std::getenv("TERM");
        why = std::string("cannot drive terminal type \"") + (type != nullptr ? type : "") + "\"";
        std::setlocale(LC_CTYPE, term.savedLocale.c_str());
        restoreModes();
        closeFile();
        return false;
    }
    set_term(term.screen);
    {
        CursesBusy busy;
        raw();
        noecho();
        nonl();
        keypad(stdscr, TRUE);
        nodelay(stdscr, TRUE);
        typeahead(-1); // input is ours to read; never cut a redraw short for it
        leaveok(stdscr, FALSE);
        scrollok(stdscr, FALSE);
        setUpColours();
    }
    for (std::size_t i = 0; i < term.glyphs.size(); ++i) {
        auto glyph = static_cast<wchar_t>(cp437::glyphs[i]);
        term.glyphs[i] = wcwidth(glyph) == 1 ? glyph : L'?';
    }
    term.restoreBytes.clear();
    for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
        const char* capability = tigetstr(name);
        if (usable(capability)) term.restoreBytes += capability;
    }
    terminalLearnKeys([](const char* name) -> const char* {
        const char* capability = tigetstr(name);
        return usable(capability) ? capability : nullptr;
    });

    struct sigaction winch {};
    winch.sa_handler = onWinch;
    sigemptyset(&winch.sa_mask);
    sigaction(SIGWINCH, &winch, &term.savedWinch);

    static bool exitHandler = false;
    if (!exitHandler) exitHandler = std::atexit(terminalClose) == 0;

    term.open = true;
    term.suspended = false;
    term.gone = false;
    term.redrawAll = true;
    term.cursorShown = -1;
    term.rows = term.columns = 0;
    term.pending.clear();
    takeNewSize();
    terminalPresent();
    return true;
}

void terminalClose() {
    if (!term.open) return;
    term.open = false;
    if (cursesBusy) {
        // Interrupted inside ncurses (a fatal signal): put the terminal back by hand.
        writeAll(term.outFd, term.restoreBytes);
        restoreModes();
        return;
    }
    if (!term.suspended) {
        SignalsKept signalsKept;
        endwin();
    }
    restoreModes();
    delscreen(term.screen);
    term.screen = nullptr;
    closeFile();
    sigaction(SIGWINCH, &term.savedWinch, nullptr);
    std::setlocale(LC_CTYPE, term.savedLocale.c_str());
    term.suspended = false;
    term.pending.clear();
    terminalForgetKeys();
}

bool terminalIsOpen() {
    return term.open;
}

int terminalInputFd() {
    return term.open ? term.inFd : -1;
}

void terminalPresent() {
    if (!term.open || term.suspended || term.gone) return;
    const std::uint8_t* memory = videoSegmentMemory(videoActiveSegment());
    if (memory == nullptr) return;
    int columns = std::clamp(crtScreenColumns(), 1, 80);
    int rows = std::clamp(crtScreenRows(), 1, static_cast<int>(videoSegmentBytes / (columns * 2)));
    CursesBusy busy;
    if (resized) takeNewSize();
    if (rows != term.rows || columns != term.columns) {
        term.rows = rows;
        term.columns = columns;
        term.redrawAll = true;
    }
    auto bytes = static_cast<std::size_t>(rows * columns * 2);
    term.shadow.resize(bytes);
    int shownRows = std::min(rows, getmaxy(stdscr));
    int shownColumns = std::min(columns, getmaxx(stdscr));
    bool changed = false;
    if (term.redrawAll) {
        werase(stdscr); // also blanks what lies outside the PC's screen
        changed = true;
    }
    for (int row = 0; row < shownRows; ++row) {
        const std::uint8_t* line = memory + row * columns * 2;
        std::uint8_t* drawn = term.shadow.data() + row * columns * 2;
        if (!term.redrawAll && std::memcmp(line, drawn, columns * 2) == 0) continue;
        for (int column = 0; column < shownColumns; ++column) {
            int at = column * 2;
            if (!term.redrawAll && line[at] == drawn[at] && line[at + 1] == drawn[at + 1]) continue;
            drawCell(row, column, line[at], line[at + 1]);
            changed = true;
        }
    }
    std::memcpy(term.shadow.data(), memory, bytes);
    term.redrawAll = false;

    VideoCursor cursor = videoCursor();
    bool show = cursor.visible() && cursor.row >= 0 && cursor.row < shownRows &&
                cursor.column >= 0 && cursor.column < shownColumns;
    if (static_cast<int>(show) != term.cursorShown) {
        curs_set(show ? 1 : 0);
        term.cursorShown = show;
        changed = true;
    }
    if (show && (cursor.row != term.cursorRow || cursor.column != term.cursorColumn)) {
        term.cursorRow = cursor.row;
        term.cursorColumn = cursor.column;
        changed = true;
    }
    if (!changed) return;
    if (show) wmove(stdscr, cursor.row, cursor.column);
    wnoutrefresh(stdscr);
    doupdate();
}

bool terminalReadKeys() {
    if (!term.open || term.gone) return false;
    if (term.suspended) return true; // the child program reads the terminal now
    // An escape sequence comes in one write; an escape with nothing after it for a moment is the
    // Esc key on its own.
    constexpr int escapeWaitMs = 25;
    std::vector<PcKey> keys;
    bool gone = false;
    bool waited = false;
    for (;;) {
        pollfd ready{term.inFd, POLLIN, 0};
        int timeout = term.pending.empty() ? 0 : escapeWaitMs;
        int n = poll(&ready, 1, timeout);
        if (n > 0) {
            char buffer[512];
            ssize_t got = read(term.inFd, buffer, sizeof buffer);
            if (got > 0) {
                term.pending.append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                gone = true;
            }
        } else if (n < 0 && errno != EINTR) {
            gone = true;
        } else if (n == 0 && !term.pending.empty()) {
            waited = true;
        }
        bool final = gone || waited;
        std::size_t used = terminalDecodeInto(term.pending, final, keys);
        term.pending.erase(0, used);
        if (term.pending.empty() || final) break;
    }
    term.pending.clear();
    for (const PcKey& key : keys)
        crtPushKey(key.ascii, key.scan);
    if (!keys.empty()) machineNoteActivity();
    if (gone) term.gone = true;
    return !gone;
}

void terminalBell() {
    if (!term.open || term.suspended || term.gone) return;
    CursesBusy busy;
    beep();
}

void terminalSuspend() {
    if (!term.open || term.suspended) return;
    {
        SignalsKept signalsKept;
        CursesBusy busy;
        endwin();
    }
    restoreModes();
    term.suspended = true;
}

void terminalResume() {
    if (!term.open || !term.suspended) return;
    term.suspended = false;
    // A shell that had the device as its controlling terminal hangs it up as it ends (a pty's
    // does not): the device is opened afresh under the same descriptor.
    if (term.file != nullptr) {
        int fresh = ::open(term.device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fresh >= 0) {
            dup3(fresh, term.inFd, O_CLOEXEC);
            ::close(fresh);
        }
    }
    {
        SignalsKept signalsKept;
        CursesBusy busy;
        // The first update after endwin takes the terminal back: program modes, alternate screen.
        clearok(curscr, TRUE);
        doupdate();
    }
    term.redrawAll = true;
    term.cursorShown = -1;
    term.pending.clear();
    resized = 1; // the child may have left the terminal at another size
    terminalPresent();
}
