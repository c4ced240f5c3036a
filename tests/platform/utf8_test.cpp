// The utf8 line option for callers on today's terminals: code page 437 out as UTF-8 and back, the
// automatic probe of the caller's terminal, and the statistics screen as a UTF-8 terminal
// emulator (pyte) and a real terminal (tmux) draw it, against the screen of a BBS terminal.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "kit/comm/port.h"
#include "kit/comm/uart.h"
#include "platform/host/utf8.h"
#include "platform/ioport.h"
#include "platform/serial.h"
#include "tests/caller_port.h"
#include "tests/serial_fixtures.h"

namespace {

void send(const std::string& text) {
    for (char c : text)
        portSendChar(static_cast<std::uint8_t>(c));
}

TEST(SerialUtf8Settings, TheOptionGoesWithEveryLineKind) {
    struct Row {
        std::string value;
        bool good;
    } rows[] = {
        {"stdio,utf8", true},
        {"fd:0,telnet,utf8", true},
        {"listen:2323,utf8", true},
        {"tcp:127.0.0.1:23,utf8=auto", true},
        {"stdio,raw,pace,lock=9600,utf8", true},
        {"stdio,utf8=yes", false},
        {"stdio,utf", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(serialCheckLine(row.value).empty(), row.good) << row.value;
}

TEST(SerialUtf8, TheProgramsCodePageReachesTheCallerAsUtf8) {
    struct Row {
        std::string sent, wire;
    } rows[] = {
        {"QuIBEx 42", "QuIBEx 42"},
        {"\xDA\xC4\xBF\xB3\xC0\xD9", "┌─┐│└┘"},
        {"\x82\x9C\xE1\xF8", "é£ß°"},
        {"\xB0\xDB\xFE\xF9\xFA", "░█■∙·"},
        // Control codes on the line stay as they are, DEL too; their PC glyphs are not sent.
        {"\r\n\b\a\x1B[0;37m\x7F\x01\x0E", "\r\n\b\a\x1B[0;37m\x7F\x01\x0E"},
        {"\f", "\f\x1B[2J\x1B[H"}, // the clear also for terminals that ignore the form feed
        {"\xFF", "\xC2\xA0"},
    };
    SocketCaller caller;
    startMachineWithLines({caller.comLine(",utf8"), "", "", ""});
    openCallerPort(false);
    for (const Row& row : rows) {
        send(row.sent);
        EXPECT_EQ(collect(caller.peer, row.wire.size()), row.wire);
    }
    EXPECT_EQ(readAvailable(caller.peer, 50), "");
    portClose();
}

// The door's screen wraps at column 80; a terminal of another width gets the line end there.
TEST(SerialUtf8, ALineEndsWhereTheDoorsScreenWraps) {
    const std::string a80(80, 'a'), a79(79, 'a');
    struct Row {
        const char* name;
        std::string sent, wire;
    } rows[] = {
        {"a character after the last column", a80 + "b", a80 + "\r\nb"},
        {"the line's own end", a80 + "\r\nb", a80 + "\r\nb"},
        {"a line feed keeps the wrap pending", a80 + "\nb", a80 + "\n\r\nb"},
        {"the screen's row 5", std::string(77, 'x') + "    |", std::string(77, 'x') + "   \r\n |"},
        {"box characters are one column each", std::string(80, '\xC4') + "\xB3",
         [] {
             std::string s;
             for (int i = 0; i < 80; ++i)
                 s += "─";
             return s + "\r\n│";
         }()},
        {"colours move nothing", a79 + "\x1B[0;1;32mb\x1B[0mc", a79 + "\x1B[0;1;32mb\x1B[0m\r\nc"},
        {"cursor position", "\x1B[5;79Hbc" + std::string("d"), "\x1B[5;79Hbc\r\nd"},
        {"cursor position, row only", a80 + "\x1B[7Hb", a80 + "\x1B[7Hb"},
        {"cursor position past the edge", "\x1B[1;200Hbc", "\x1B[1;200Hb\r\nc"},
        {"forward", "\x1B[78Cbc", "\x1B[78Cbc"},
        {"forward, then one more", "\x1B[78Cbcd", "\x1B[78Cbc\r\nd"},
        {"back", a80 + "\x1B[3Db", a80 + "\x1B[3Db"},
        {"to a column", a80 + "\x1B[1Gb", a80 + "\x1B[1Gb"},
        {"backspace", a80 + "\bb", a80 + "\bb"},
        {"backspace at the first column", "\b\b" + a80 + "b", "\b\b" + a80 + "\r\nb"},
        {"tab", "\t" + std::string(72, 'a') + "b", "\t" + std::string(72, 'a') + "\r\nb"},
        {"tab at the last stop", std::string(75, 'a') + "\tb", std::string(75, 'a') + "\tb"},
        {"form feed", a79 + "\fbc", a79 + "\f\x1B[2J\x1B[Hbc"},
        {"saved and restored", "\x1B[s" + a80 + "\x1B[ub", "\x1B[s" + a80 + "\x1B[ub"},
        {"saved and restored, DEC",
         "\x1B"
         "7" +
             a80 +
             "\x1B"
             "8b",
         "\x1B"
         "7" +
             a80 +
             "\x1B"
             "8b"},
        {"a private mode moves nothing", a80 + "\x1B[?25hb", a80 + "\x1B[?25h\r\nb"},
        {"bell and DEL draw nothing", a80 + "\a\x7F" + "b", a80 + "\a\x7F\r\nb"},
        {"a control code inside a sequence", a79 + "\x1B[\r1;1Hbc", a79 + "\x1B[\r1;1Hbc"},
    };
    // Whole, and a byte at a time: the column and an unfinished sequence carry over.
    for (bool whole : {true, false}) {
        for (const Row& row : rows) {
            Utf8Filter* f = utf8Create(Utf8Mode::On);
            std::string out, got;
            if (whole) {
                utf8Output(f, reinterpret_cast<const std::uint8_t*>(row.sent.data()),
                           row.sent.size(), got);
            } else {
                for (char c : row.sent) {
                    auto b = static_cast<std::uint8_t>(c);
                    utf8Output(f, &b, 1, out);
                    got += out;
                }
            }
            EXPECT_EQ(got, row.wire) << row.name << (whole ? "" : ", a byte at a time");
            utf8Destroy(f);
        }
    }
}

TEST(SerialUtf8, TheCallersUtf8ReachesTheDoorAsCodePage437) {
    struct Row {
        std::string typed, door;
    } rows[] = {
        {"é", "\x82"},
        {"─", "\xC4"},
        {"€", "?"}, // no code page 437 form
        {"😀", "?"}, // four bytes, none either
        {"☺", "?"}, // the PC's glyph of a control code is not that code
        {"\xC2\xA0", "\xFF"},
        {"ab\r\x1B[A\b\x7F", "ab\r\x1B[A\b\x7F"},
        {"\xFF", "?"},         // no UTF-8 text holds it
        {"\x80", "?"},         // a continuation with nothing before it
        {"\xC3(", "?("},       // cut short: the broken sequence, then the byte as itself
        {"\xE0\x80\xAF", "?"}, // an overlong form
        {"\xED\xA0\x80", "?"}, // a surrogate
        {"\xC3\xA9\xE2\x94\x80x", "\x82\xC4x"},
    };
    for (bool fossil : {true, false}) {
        SCOPED_TRACE(fossil ? "FOSSIL" : "INTERNAL");
        SocketCaller caller;
        startMachineWithLines({caller.comLine(",utf8"), "", "", ""});
        openCallerPort(fossil);
        for (const Row& row : rows) {
            caller.send(row.typed);
            EXPECT_EQ(receiveFromPort(row.door.size()), row.door) << row.typed;
        }
        // A sequence split between two reads waits for its end.
        caller.send("\xE2\x94");
        EXPECT_FALSE(pointsUntil([] { return portCharReady(); }, 200));
        caller.send("\x80");
        EXPECT_EQ(receiveFromPort(1), "\xC4");
        EXPECT_FALSE(pointsUntil([] { return portCharReady(); }, 200));
        portClose();
    }
}

TEST(SerialUtf8, TelnetIsOnTheWireSideOfTheTranslation) {
    SocketCaller caller;
    startMachineWithLines({caller.comLine(",telnet,utf8"), "", "", ""});
    openCallerPort(false);
    EXPECT_EQ(collect(caller.peer, 9), "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03");
    // FFh is the no-break space: escaping follows translation, so no FFh reaches the wire.
    send("\xFF\xC4");
    EXPECT_EQ(collect(caller.peer, 5), "\xC2\xA0─");
    // A telnet command inside a character comes off before the character is read.
    caller.send("\xE2\x94\xFF\xF1\x80\r\n");
    EXPECT_EQ(receiveFromPort(2), "\xC4\r");
    portClose();
}

TEST(SerialUtf8, PaceCountsWhatTheProgramSent) {
    // 2400 bits per second: 120 box characters take half a second, though 360 bytes go out.
    SocketCaller caller;
    startMachineWithLines({caller.comLine(",pace,utf8"), "", "", ""});
    uartInit();
    ASSERT_TRUE(uartOpen(1, 2048, 256));
    uartSetLine(1, 2400, 8, 'N', 1);
    std::uint32_t start = machineMillisOfDay();
    for (int i = 0; i < 120; ++i)
        uartWriteChar(1, 0xC4);
    uartDrain(1);
    std::uint32_t took = machineMillisOfDay() - start;
    EXPECT_GE(took, 450u);
    EXPECT_LE(took, 550u);
    std::string wire = collect(caller.peer, 360);
    EXPECT_EQ(wire.size(), 360u);
    EXPECT_EQ(wire.substr(0, 3), "─");
    uartClose(1);
}

// --- the automatic choice ----------------------------------------------------------------

constexpr std::uint16_t com1 = 0x3F8;

// What reaches COM1's receive register, polled as a program without a driver would.
std::string readCom1(std::size_t count) {
    std::string got;
    pointsUntil([&] {
        while (got.size() < count && (ioIn(com1 + 5) & 0x01))
            got.push_back(static_cast<char>(ioIn(com1)));
        return got.size() == count;
    });
    return got;
}

const std::string question = "\r\xC3\xA9\x1B[6n";
const std::string wipe = "\r\x1B[K";

// The caller's terminal while the line opens: once it has read the question it sends its reply,
// a piece at a time.
struct ScriptedTerminal {
    std::string seen;
    std::thread thread;
    ScriptedTerminal(int fd, std::vector<std::string> reply)
        : thread([this, fd, reply] {
              char buffer[256];
              while (seen.find(question) == std::string::npos) {
                  pollfd p{fd, POLLIN, 0};
                  if (poll(&p, 1, 5000) <= 0) return;
                  ssize_t n = ::read(fd, buffer, sizeof buffer);
                  if (n <= 0) return;
                  seen.append(buffer, static_cast<std::size_t>(n));
              }
              for (const std::string& piece : reply) {
                  // Apart, so that the line reads the pieces one by one.
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
                  if (::write(fd, piece.data(), piece.size()) < 0) return;
              }
          }) {}
    ~ScriptedTerminal() { thread.join(); }
};

TEST(SerialUtf8Probe, TranslatesOnlyForATerminalThatCountsTheCharacterAsOneColumn) {
    struct Row {
        const char* terminal;
        std::string options;
        std::vector<std::string> reply;
        bool utf8;
        std::string typed; // what reaches the door
    } rows[] = {
        {"UTF-8", "", {"k", "\x1B[24;2R", "\xC3\xA9"}, true, "k\x82"},
        {"a byte a column", "", {"k", "\x1B[24;3R", "\xC3\xA9"}, false, "k\xC3\xA9"},
        {"silent", "", {"k"}, false, "k"},
        // A cursor key before the report, and the report itself in pieces.
        {"UTF-8, slow", "", {"\x1B[A", "\x1B[1", "0;2", "Rz"}, true, "\x1B[Az"},
        {"UTF-8 over telnet", ",telnet", {"k\xFF\xF1", "\x1B[3;2R\xC3\xA9"}, true, "k\x82"},
        // So much before any report is no terminal answering; the line holds what it bounds.
        {"flooding",
         "",
         {std::string(5000, 'a'), "\x1B[1;2R"},
         false,
         std::string(5000, 'a') + "\x1B[1;2R"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.terminal);
        SocketCaller caller;
        std::string seen;
        {
            ScriptedTerminal terminal(caller.peer, row.reply);
            startMachineWithLines({caller.comLine(row.options + ",utf8=auto"), "", "", ""});
            seen = terminal.seen;
        }
        // On a telnet line the question follows the opening negotiation.
        EXPECT_EQ(seen.substr(seen.size() - question.size()), question);
        // Read at the 8250 itself: the kit's driver drops what came before it set the rate.
        EXPECT_EQ(readCom1(row.typed.size()), row.typed);
        EXPECT_FALSE(pointsUntil([] { return (ioIn(com1 + 5) & 0x01) != 0; }, 200));
        ioOut(com1, 0xC4);
        std::string drawn = row.utf8 ? "─" : "\xC4";
        EXPECT_EQ(collect(caller.peer, wipe.size() + drawn.size()), wipe + drawn);
    }
}

// A caller who floods the line from the moment it opens, until told to stop or `most` bytes
// have gone; how much the line had taken when the probe ended.
struct FloodingCaller {
    std::atomic<std::size_t> sent{0};
    std::atomic<bool> stop{false};
    std::thread thread;
    FloodingCaller(int fd, const std::string& unit, std::size_t most)
        : thread([this, fd, unit, most] {
              std::string block;
              while (block.size() < 64 * 1024)
                  block += unit;
              while (!stop && sent < most) {
                  std::size_t at = sent % unit.size();
                  ssize_t n = ::send(fd, block.data() + at, block.size() - at, MSG_DONTWAIT);
                  if (n > 0) {
                      sent += static_cast<std::size_t>(n);
                      continue;
                  }
                  if (n < 0 && errno != EAGAIN) return;
                  pollfd p{fd, POLLOUT, 0};
                  poll(&p, 1, 10);
              }
          }) {}
    ~FloodingCaller() {
        stop = true;
        thread.join();
    }
};

TEST(SerialUtf8Probe, ACallerWhoFloodsTheLineEndsTheProbeWithinItsBound) {
    constexpr std::size_t mb = 1024 * 1024;
    struct Row {
        const char* flood;
        std::string options, unit;
    } rows[] = {
        {"text, telnet", ",telnet", "abcdefgh"},
        {"text, raw", "", "abcdefgh"},
        {"UTF-8 text, telnet", ",telnet", "\xC3\xA9"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flood);
        SocketCaller caller;
        FloodingCaller flood(caller.peer, row.unit, 1024 * mb);
        startMachineWithLines({caller.comLine(row.options + ",utf8=auto"), "", "", ""});
        // Of a flood that would go on to a gigabyte, the line has taken no more than its bound
        // before the program starts (the socket's own buffers are the rest).
        EXPECT_LT(flood.sent, 2 * mb);
        // The caller's text waits for the program, as on a line without the probe.
        if (row.unit[0] == 'a') {
            EXPECT_EQ(readCom1(row.unit.size()), row.unit);
        }
    }
}

// --- the statistics screen -------------------------------------------------------------------

const std::string keyPrompt = "Press any key to continue.";

// The statistics door as a host starts it, on the sample remote node, its caller on a socket
// passed as an inherited descriptor with `options` after the fd:N.
pid_t startDoor(int line, const std::string& options) {
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(STATSDOOR_SOURCE_DIR "/samples/remote") != 0) _exit(126);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        fcntl(line, F_SETFD, 0); // the host hands the descriptor down
        std::string com = "--com1=fd:" + std::to_string(line) + options;
        execl(STATSDOOR_BINARY, STATSDOOR_BINARY, "--console=none", "--clock=12:00:00", com.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

int doorExitCode(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Everything the caller is sent in one run of the door: its screen, then what follows the key.
std::string callerStream(const std::string& options, int& code) {
    SocketCaller caller;
    pid_t door = startDoor(caller.line, options);
    close(caller.line);
    caller.line = -1;
    std::string got;
    auto more = [&] {
        char buffer[4096];
        pollfd p{caller.peer, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return false;
        ssize_t n = ::read(caller.peer, buffer, sizeof buffer);
        if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
        return n > 0;
    };
    while (got.find(keyPrompt) == std::string::npos && more()) {
    }
    caller.send("x"); // the door waits for its key: the one that ends it
    while (more()) {
    }
    code = doorExitCode(door);
    return got;
}

std::vector<std::string> rowsOf(const std::string& screen) {
    std::vector<std::string> rows;
    std::stringstream in(screen);
    for (std::string line; std::getline(in, line) && line != "--";)
        rows.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
    return rows;
}

class Utf8Screen : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::string missing = pyteMissing(); !missing.empty()) FAIL() << missing;
        int code = -1;
        bbsScreen = emulatorScreen("cp437", callerStream("", code));
        ASSERT_EQ(code, 0);
        // The door's frame and figures, so that two empty screens do not pass for one.
        ASSERT_NE(bbsScreen.find("┌─┐ ┬───"), std::string::npos) << bbsScreen;
        ASSERT_NE(bbsScreen.find("Number Of CAlls······∙ [ 42"), std::string::npos) << bbsScreen;
        ASSERT_NE(bbsScreen.find(keyPrompt), std::string::npos) << bbsScreen;
    }
    std::string bbsScreen; // what a code page 437 caller's BBS terminal shows, colours and all
};

TEST_F(Utf8Screen, AUtf8TerminalEmulatorDrawsTheBbsScreenCellForCell) {
    int code = -1;
    std::string stream = callerStream(",utf8", code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(emulatorScreen("utf-8", stream), bbsScreen);
}

// The door's caller on the Debian telnet client in an 80x25 tmux pane.
class Utf8ScreenInTmux : public Utf8Screen {
  protected:
    std::string socket;
    void TearDown() override {
        if (!socket.empty()) tmux("kill-server");
    }
    std::string tmux(const std::string& args) { return tmuxCommand(socket, args); }
    static bool waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 1000; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }
};

// A terminal wider than the door's screen shows the same rows: it does not wrap at column 80.
TEST_F(Utf8ScreenInTmux, ATerminalOverTelnetShowsTheBbsScreenAtAnyWidth) {
    ASSERT_FALSE(commandOutput("command -v tmux").empty()) << "tmux is needed";
    ASSERT_FALSE(commandOutput("command -v telnet").empty()) << "telnet is needed";
    struct Run {
        std::string options;
        int columns;
    } runs[] = {{",telnet,utf8", 80},
                {",telnet,utf8=auto", 80},
                {",telnet,utf8", 100},
                {",telnet,utf8=auto", 100},
                {",telnet,utf8", 132}};
    for (const Run& run : runs) {
        SCOPED_TRACE(run.options + " at " + std::to_string(run.columns) + " columns");
        TcpListener listener;
        ASSERT_GT(listener.port, 0);
        // A server of its own for each run: the last one may still be on its way out.
        socket = "statsdoor-utf8-" + std::to_string(getpid()) + "-" + std::to_string(listener.port);
        std::string started =
            tmux("-f /dev/null new-session -d -s caller -x " + std::to_string(run.columns) +
                 " -y 25 'telnet 127.0.0.1 " + std::to_string(listener.port) + "; exec sleep 600'");
        pollfd p{listener.fd, POLLIN, 0};
        ASSERT_GT(poll(&p, 1, 10000), 0) << "the caller did not call: " << started;
        int line = listener.acceptOne();
        ASSERT_GE(line, 0);
        pid_t door = startDoor(line, run.options);
        close(line);
        auto pane = [&] { return tmux("capture-pane -p -t caller"); };
        EXPECT_TRUE(waitFor([&] { return pane().find(keyPrompt) != std::string::npos; })) << pane();
        EXPECT_EQ(rowsOf(pane()), rowsOf(bbsScreen));
        tmux("send-keys -t caller x");
        EXPECT_EQ(doorExitCode(door), 0);
        tmux("kill-server");
    }
}

} // namespace
