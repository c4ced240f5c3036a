// The sysop's terminal on ncurses: video memory drawn as the PC shows it, and the terminal's bytes
// handed to the key table (keys.cpp) for the BIOS keyboard.
//
// ncurses never writes to the terminal itself: it draws into a memory file, and what it drew goes
// to the terminal without blocking whenever the terminal takes it. A terminal that reads slowly
// (an ssh link, a stalled tmux) so only delays its own screen: the next frame is drawn when the
// last one has gone, from video memory as it is then, and every step between is skipped.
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
#include <vector>

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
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
#include <termcap.h>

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
    // The drawing: ncurses writes into drawFd (a memory file); the bytes wait in `out` until the
    // terminal, through writeFd, has taken them.
    int drawFd = -1;
    FILE* drawFile = nullptr;
    int writeFd = -1;
    bool ownWriteFd = false; // writeFd is our own non-blocking opening of the terminal
    int writeHandle = -1;    // the machine's watch on writeFd
    std::string out;
    std::size_t outSent = 0;
    bool presentWanted = false; // a present came while a frame was still going out
    bool bellWanted = false;
    bool bellRung = false;            // since the terminal was taken
    std::uint32_t bellRungMillis = 0; // on the machine's clock
    bool noticeShown = false;         // the terminal is too small: the notice is on it
    // A terminal one row short (80x24, the common default) shows all but the screen's top row,
    // and says so on its top row for a few seconds once it has that size.
    std::int64_t cropNoticeUntil = -1; // monotonic microseconds; -1: not shown for this size
    bool cropNoticeUp = false;         // a notice is on the top row (this one or the machine's)
    // The machine's line for the sysop (machineSysopNotice): on the top row for a while from the
    // first frame after it came.
    unsigned sysopNoticeCount = 0;
    std::int64_t sysopNoticeUntil = -1;
    int screenTop = 0, screenLeft = 0; // where the PC's screen sits on the terminal
};
Terminal term;

// The terminal rings at most this often: a caller's bells in chat, or a door's through the
// monitor, come as one ring and not as a din the sysop cannot stop.
constexpr std::uint32_t bellGapMillis = 250;

// Whether a bell may ring now; if so it counts as rung.
bool bellDue() {
    std::uint32_t now = machineMillisOfDay();
    std::uint32_t since = now >= term.bellRungMillis ? now - term.bellRungMillis
                                                     : now + 86400000u - term.bellRungMillis;
    if (term.bellRung && since < bellGapMillis) return false;
    term.bellRung = true;
    term.bellRungMillis = now;
    return true;
}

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

// The modes ncurses' raw(), noecho() and nonl() would set: ncurses cannot set them itself, as
// it writes into a memory file and not into the terminal.
void takeProgramModes() {
    // Standard output first: on one terminal with standard input, the input's modes are the last.
    if (term.haveSavedOut && term.outFd != term.inFd) {
        termios modes = term.savedOut;
        modes.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
        tcsetattr(term.outFd, TCSANOW, &modes);
    }
    if (term.haveSavedIn) {
        termios modes = term.savedIn;
        modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG | IEXTEN | ECHO | ECHONL);
        modes.c_iflag &= ~static_cast<tcflag_t>(IXON | BRKINT | PARMRK | ICRNL);
        modes.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
        modes.c_cc[VMIN] = 1;
        modes.c_cc[VTIME] = 0;
        tcsetattr(term.inFd, TCSANOW, &modes);
    }
}

// What ncurses drew since the last call, taken out of the memory file into `out`.
void collectDrawing() {
    off_t drawn = lseek(term.drawFd, 0, SEEK_CUR);
    if (drawn <= 0) return;
    std::size_t at = term.out.size();
    term.out.resize(at + static_cast<std::size_t>(drawn));
    ssize_t got = pread(term.drawFd, term.out.data() + at, static_cast<std::size_t>(drawn), 0);
    term.out.resize(at + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (ftruncate(term.drawFd, 0) != 0) {
        // A memory file that cannot shrink grows; the drawing stays right all the same.
    }
    lseek(term.drawFd, 0, SEEK_SET);
}

void watchWrites(bool on) {
    if (term.writeHandle >= 0) machineSetHostFdEvents(term.writeHandle, on ? POLLOUT : 0);
}

// Sends what is waiting in `out`: as much as the terminal takes now, or, with a wait, all of it
// within waitMs. A terminal that fails a write has gone.
void sendDrawing(int waitMs) {
    while (term.outSent < term.out.size()) {
        ssize_t n =
            write(term.writeFd, term.out.data() + term.outSent, term.out.size() - term.outSent);
        if (n > 0) {
            term.outSent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitMs > 0) {
            pollfd ready{term.writeFd, POLLOUT, 0};
            if (poll(&ready, 1, waitMs) > 0) continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        term.gone = true; // the terminal hung up
        term.outSent = term.out.size();
    }
    if (term.outSent == term.out.size()) {
        term.out.clear();
        term.outSent = 0;
    }
    watchWrites(!term.out.empty());
}

bool drawingGoing() {
    return !term.out.empty();
}

// Lets ncurses act on the terminal and sends what it drew, waiting for a terminal that is slow
// (taking and giving the terminal back, not frames).
constexpr int handOverWaitMs = 1000;
void sendAllDrawn() {
    collectDrawing();
    sendDrawing(handOverWaitMs);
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
    // What a terminal shows after a resize is its own affair (tmux brings back what it hid when
    // it shrank): the next update clears it all.
    clearok(curscr, TRUE);
    term.redrawAll = true;
    term.noticeShown = false;
    term.cropNoticeUntil = -1;
}

void closeFile() {
    if (term.file != nullptr) std::fclose(term.file);
    term.file = nullptr;
}

void closeDrawing() {
    if (term.writeHandle >= 0) machineRemoveHostFd(term.writeHandle);
    term.writeHandle = -1;
    if (term.drawFile != nullptr) std::fclose(term.drawFile); // and drawFd with it
    term.drawFile = nullptr;
    term.drawFd = -1;
    if (term.ownWriteFd) ::close(term.writeFd);
    term.writeFd = -1;
    term.ownWriteFd = false;
    term.out.clear();
    term.outSent = 0;
}

// The terminal took more of the last frame; once it has all of it, the latest screen follows.
void onWritable() {
    sendDrawing(0);
    if (!drawingGoing() && term.presentWanted) terminalPresent();
}

// The one line a terminal too small for the PC's screen shows instead of it.
void showSizeNotice(int rows, int columns) {
    if (term.noticeShown) return;
    werase(stdscr);
    std::string notice = std::string(program_invocation_short_name) + ": this terminal is " +
                         std::to_string(getmaxx(stdscr)) + "x" + std::to_string(getmaxy(stdscr)) +
                         "; the door's screen needs " + std::to_string(columns) + "x" +
                         std::to_string(rows) + " (" + std::to_string(columns) + "x" +
                         std::to_string(rows - 1) +
                         " without its top row). The door is running: it shows here once the "
                         "terminal is that big.";
    mvwaddstr(stdscr, 0, 0, notice.c_str()); // wrapped where the terminal is narrower still
    curs_set(0);
    term.cursorShown = 0;
    term.noticeShown = true;
    term.redrawAll = true; // the screen comes back whole when the terminal is big enough
    wnoutrefresh(stdscr);
    doupdate();
}

// Whether the notice of a top row not shown is to be on the terminal now: from the first frame
// drawn at that size, for a few seconds.
bool cropNoticeDue(int hidden) {
    constexpr std::int64_t cropNoticeMicros = 5000000;
    if (hidden == 0) return false;
    std::int64_t now = machineMonotonicMicros();
    if (term.cropNoticeUntil < 0) term.cropNoticeUntil = now + cropNoticeMicros;
    return now < term.cropNoticeUntil;
}

bool sysopNoticeDue() {
    constexpr std::int64_t sysopNoticeMicros = 10000000;
    unsigned count = machineSysopNoticeCount();
    if (count == 0) return false;
    std::int64_t now = machineMonotonicMicros();
    if (count != term.sysopNoticeCount) {
        term.sysopNoticeCount = count;
        term.sysopNoticeUntil = now + sysopNoticeMicros;
    }
    return now < term.sysopNoticeUntil;
}

// On the terminal's top row, over the door's row there, which is drawn again when it goes. A
// line longer than the row (a path in it) takes the rows it needs below, three at most.
void showTopNotice(std::string notice) {
    for (char& c : notice)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    int width = std::max(getmaxx(stdscr), 1);
    std::vector<std::string> rows(1);
    int glyphs = 0;
    for (char c : notice) {
        bool starts = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        if (starts && glyphs == width) {
            rows.emplace_back();
            glyphs = 0;
        }
        rows.back() += c;
        glyphs += starts ? 1 : 0;
    }
    rows.back().append(static_cast<std::size_t>(width - glyphs), ' ');
    if (rows.size() > 3) rows.resize(3);
    wattr_set(stdscr, A_REVERSE, 0, nullptr);
    for (std::size_t row = 0; row < rows.size(); ++row)
        mvwaddstr(stdscr, static_cast<int>(row), 0, rows[row].c_str());
    wattr_set(stdscr, A_NORMAL, 0, nullptr);
    term.cropNoticeUp = true;
}

} // namespace

namespace {

// Our own opening of the terminal, so that not blocking on it changes nothing for the shell that
// shares the terminal's standard descriptors. Without one, writes block as they would.
void openWriteFd() {
    std::string self = "/proc/self/fd/" + std::to_string(term.outFd);
    term.writeFd = ::open(self.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    term.ownWriteFd = term.writeFd >= 0;
    if (!term.ownWriteFd) term.writeFd = term.outFd;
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
    // A terminal that cannot place the cursor would show the screen as a stream of text.
    if (!terminalTypeCanDraw(why)) {
        closeFile();
        return false;
    }
    term.drawFd = memfd_create("sysop-screen", MFD_CLOEXEC);
    term.drawFile = term.drawFd >= 0 ? fdopen(term.drawFd, "w") : nullptr;
    if (term.drawFile == nullptr) {
        why = std::string("no memory file for the drawing: ") + std::strerror(errno);
        if (term.drawFd >= 0) ::close(term.drawFd);
        term.drawFd = -1;
        closeFile();
        return false;
    }
    openWriteFd();
    term.haveSavedIn = tcgetattr(term.inFd, &term.savedIn) == 0;
    term.haveSavedOut = tcgetattr(term.outFd, &term.savedOut) == 0;

    // The glyphs go out as UTF-8 whatever locale the program started in.
    term.savedLocale = std::setlocale(LC_CTYPE, nullptr);
    if (std::setlocale(LC_CTYPE, "") == nullptr || !utf8Locale())
        std::setlocale(LC_CTYPE, "C.UTF-8");

    {
        SignalsKept signalsKept;
        CursesBusy busy;
        FILE* in = term.file != nullptr ? term.file : stdin;
        term.screen = newterm(nullptr, term.drawFile, in);
    }
    if (term.screen == nullptr) {
        const char* type = std::getenv("TERM");
        why = std::string("cannot drive terminal type \"") + (type != nullptr ? type : "") + "\"";
        std::setlocale(LC_CTYPE, term.savedLocale.c_str());
        restoreModes();
        closeDrawing();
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
    takeProgramModes();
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
    term.noticeShown = false;
    term.cursorShown = -1;
    term.rows = term.columns = 0;
    term.pending.clear();
    term.presentWanted = term.bellWanted = term.bellRung = false;
    term.writeHandle = machineAddHostFd(term.writeFd, 0, [](short) { onWritable(); });
    machineSetHostFdWakes(term.writeHandle, false); // a frame going out is no input to wait for
    takeNewSize();
    terminalPresent();
    return true;
}

void terminalClose() {
    if (!term.open) return;
    if (!cursesBusy && !term.suspended) {
        // The sysop sees the last screen whole before the terminal goes back.
        sendDrawing(handOverWaitMs);
        if (term.presentWanted) {
            terminalPresent();
            sendDrawing(handOverWaitMs);
        }
    }
    term.open = false;
    if (cursesBusy) {
        // Interrupted inside ncurses (a fatal signal): put the terminal back by hand, after the
        // rest of the last frame so that no sequence is left cut in half.
        if (term.outSent < term.out.size())
            writeAll(term.outFd, std::string_view(term.out).substr(term.outSent));
        writeAll(term.outFd, term.restoreBytes);
        restoreModes();
        return;
    }
    if (!term.suspended) {
        SignalsKept signalsKept;
        endwin();
        sendAllDrawn();
    }
    restoreModes();
    delscreen(term.screen);
    term.screen = nullptr;
    closeDrawing();
    closeFile();
    sigaction(SIGWINCH, &term.savedWinch, nullptr);
    std::setlocale(LC_CTYPE, term.savedLocale.c_str());
    term.suspended = false;
    term.pending.clear();
    terminalForgetKeys();
}

bool terminalTypeCanDraw(std::string& why) {
    const char* type = std::getenv("TERM");
    std::string name = type != nullptr ? type : "";
    // The termcap entry points read the description without taking the terminal; they are
    // asked before any screen is open.
    char entry[2048];
    char capability[1024];
    char* area = capability;
    if (type == nullptr || tgetent(entry, type) != 1)
        return why = "cannot drive terminal type \"" + name + "\"", false;
    if (tgetstr("cm", &area) == nullptr || tgetflag("hc") > 0 || tgetflag("gn") > 0)
        return why = "terminal type \"" + name + "\" cannot place the cursor", false;
    return true;
}

bool terminalIsOpen() {
    return term.open;
}

int terminalInputFd() {
    return term.open ? term.inFd : -1;
}

void terminalPresent() {
    if (!term.open || term.suspended || term.gone) return;
    if (drawingGoing()) {
        term.presentWanted = true; // drawn from the screen as it is once this frame has gone
        return;
    }
    term.presentWanted = false;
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
        term.noticeShown = false;
        term.cropNoticeUntil = -1;
    }
    int height = getmaxy(stdscr), width = getmaxx(stdscr);
    // One row short: the top row goes, so that the status line and the row being written (the
    // bottom one, where text scrolls) stay in sight.
    int hidden = height == rows - 1 && rows > 1 && width >= columns ? 1 : 0;
    if (height < rows - hidden || width < columns) {
        showSizeNotice(rows, columns);
    } else {
        // A larger terminal shows the PC's screen in its middle.
        int top = (height - rows + hidden) / 2, left = (width - columns) / 2;
        if (top != term.screenTop || left != term.screenLeft) term.redrawAll = true;
        term.screenTop = top;
        term.screenLeft = left;
        auto bytes = static_cast<std::size_t>(rows * columns * 2);
        term.shadow.resize(bytes);
        bool changed = false;
        if (term.redrawAll) {
            werase(stdscr); // also blanks what lies outside the PC's screen
            changed = true;
        }
        bool sysopDue = sysopNoticeDue();
        bool cropDue = cropNoticeDue(hidden);
        // A notice gone: the rows it covered (some perhaps outside the PC's screen) drawn anew.
        if (term.cropNoticeUp && !sysopDue && !cropDue && !term.redrawAll) {
            werase(stdscr);
            term.redrawAll = true;
            changed = true;
        }
        for (int row = hidden; row < rows; ++row) {
            const std::uint8_t* line = memory + row * columns * 2;
            std::uint8_t* drawn = term.shadow.data() + row * columns * 2;
            bool whole = term.redrawAll;
            if (!whole && std::memcmp(line, drawn, columns * 2) == 0) continue;
            for (int column = 0; column < columns; ++column) {
                int at = column * 2;
                if (!whole && line[at] == drawn[at] && line[at + 1] == drawn[at + 1]) continue;
                drawCell(top + row - hidden, left + column, line[at], line[at + 1]);
                changed = true;
            }
        }
        std::memcpy(term.shadow.data(), memory, bytes);
        term.redrawAll = false;
        term.cropNoticeUp = false;
        if (sysopDue) {
            showTopNotice(std::string(program_invocation_short_name) + ": " + machineSysopNotice());
            changed = true;
        } else if (cropDue) {
            showTopNotice(std::string(program_invocation_short_name) + ": a terminal of " +
                          std::to_string(getmaxx(stdscr)) + "x" + std::to_string(getmaxy(stdscr)) +
                          ": the top row is not shown (" + std::to_string(columns) + "x" +
                          std::to_string(rows) + " shows it)");
            changed = true;
        }

        VideoCursor cursor = videoCursor();
        bool show = cursor.visible() && cursor.row >= hidden && cursor.row < rows &&
                    cursor.column >= 0 && cursor.column < columns && !term.cropNoticeUp;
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
        if (changed) {
            if (show) wmove(stdscr, top + cursor.row - hidden, left + cursor.column);
            wnoutrefresh(stdscr);
            doupdate();
        }
    }
    if (term.bellWanted && bellDue()) {
        term.bellWanted = false;
        beep();
    }
    collectDrawing();
    sendDrawing(0);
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
    if (drawingGoing() || !bellDue()) {
        // Behind a frame that is still going out, or too soon after the last: rung with a later
        // frame, and many as one.
        term.bellWanted = true;
        return;
    }
    CursesBusy busy;
    beep();
    collectDrawing();
    sendDrawing(0);
}

void terminalSuspend() {
    if (!term.open || term.suspended) return;
    sendDrawing(handOverWaitMs);
    {
        SignalsKept signalsKept;
        CursesBusy busy;
        endwin();
    }
    sendAllDrawn();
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
        // The screen's own opening went with the hang-up too.
        if (term.ownWriteFd) {
            ::close(term.writeFd);
            openWriteFd();
        }
    }
    takeProgramModes();
    {
        SignalsKept signalsKept;
        CursesBusy busy;
        // The first update after endwin takes the terminal back: alternate screen, keypad.
        clearok(curscr, TRUE);
        doupdate();
    }
    sendAllDrawn();
    term.redrawAll = true;
    term.cursorShown = -1;
    term.pending.clear();
    resized = 1; // the child may have left the terminal at another size
    terminalPresent();
}
