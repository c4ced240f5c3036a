// The sysop's terminal against a real terminal: the probe program runs in a tmux pane; what the
// pane shows, what the probe's keyboard gets, and how the pane is left afterwards are checked.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/harness.h"
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The pane's state that the probe must leave as it found it.
constexpr const char* paneModes =
    "alternate=#{alternate_on} cursor=#{cursor_flag} keypad=#{keypad_flag} "
    "cursorkeys=#{keypad_cursor_flag} insert=#{insert_flag} wrap=#{wrap_flag} "
    "mouse=#{mouse_any_flag}";

// One tmux server of our own with one 80x25 pane that runs the probe between two looks at the
// terminal's modes.
class TerminalTmux : public testing::Test {
  protected:
    std::string folder, socket;
    virtual const char* terminalType() const { return "tmux-256color"; }
    virtual const char* videoSetting() const { return "--video=vga"; }

    void SetUp() override {
        SKIP_WITHOUT_TOOL("tmux");
        std::string name = scratchFolder() + "/terminal-tmux-XXXXXX";
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        folder = name;
        socket = "statsdoor-" + std::to_string(getpid()) + "-" + folder.substr(folder.size() - 6);
        std::ofstream(folder + "/tmux.conf") << "set -g default-terminal tmux-256color\n";
        std::ofstream(folder + "/child.sh") << "#!/bin/sh\nstty -g > " << folder << "/child\n";
        chmod((folder + "/child.sh").c_str(), 0755);
        std::ofstream(folder + "/run.sh")
            << "read go\n"
            << "stty -g > " << folder << "/before\n"
            << "echo before-probe\n"
            << "TERM=" << terminalType() << " " << STATSDOOR_TERMINAL_PROBE << " --console=tty "
            << videoSetting() << " " << folder << "/pid " << folder << "/keys " << folder
            << "/child.sh\n"
            << "echo $? > " << folder << "/code\n"
            << "stty -g > " << folder << "/after\n"
            << "echo after-probe\n"
            << "exec sleep 600\n";
        tmux("-f " + folder + "/tmux.conf new-session -d -s probe -x 80 -y 25 'sh " + folder +
             "/run.sh'");
        ASSERT_GT(std::atoi(show("#{pane_pid}").c_str()), 0) << show("#{pane_pid}");
        beforeModes = show(paneModes);
        tmux("pipe-pane -t probe -o 'cat >> " + folder + "/raw'");
        tmux("send-keys -t probe Enter"); // go
        ASSERT_TRUE(waitFor([&] { return row(25) == "ready"; })) << screen();
    }

    void TearDown() override {
        if (!socket.empty()) tmux("kill-server");
        if (!folder.empty()) commandOutput("rm -rf '" + folder + "'");
    }

    std::string tmux(const std::string& args) { return tmuxCommand(socket, args); }
    std::string show(const std::string& format) {
        return trimmed(tmux("display-message -p -t probe '" + format + "'"));
    }
    std::string screen(bool escapes = false) {
        return tmux(std::string("capture-pane -p ") + (escapes ? "-e " : "") + "-t probe");
    }
    std::string row(int n, bool escapes = false) {
        std::vector<std::string> rows = lines(screen(escapes));
        return n <= static_cast<int>(rows.size()) ? trimmed(rows[n - 1]) : std::string();
    }
    // A real terminal answers in its own time: look again until it shows what is expected.
    static bool waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 1000; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }
    std::vector<std::string> keys() { return lines(readFile(folder + "/keys")); }

    void expectTerminalGivenBack(int code) {
        ASSERT_TRUE(waitFor([&] { return screen().find("after-probe") != std::string::npos; }))
            << screen();
        EXPECT_EQ(trimmed(readFile(folder + "/code")), std::to_string(code));
        EXPECT_EQ(readFile(folder + "/after"), readFile(folder + "/before")); // termios
        EXPECT_EQ(show(paneModes), beforeModes);
        // The main screen is back with what the shell wrote before the probe.
        EXPECT_NE(screen().find("before-probe"), std::string::npos) << screen();
        EXPECT_EQ(screen().find("ready"), std::string::npos) << screen();
    }

    std::string beforeModes;
};

TEST_F(TerminalTmux, DrawsVideoMemoryAsThePcShowsIt) {
    // A caller's control sequences stored in video memory are glyphs and nothing else.
    EXPECT_EQ(row(1), "←[2J←]0;pwned•←[6n¢31m♪◙◘♀|");
    EXPECT_NE(show("#{pane_title}"), "pwned");
    std::string raw = readFile(folder + "/raw");
    EXPECT_NE(raw.find("←]0;pwned"), std::string::npos) << raw;
    for (std::string sequence : {"\x1b]0;pwned", "\x1b[6n", "\a"})
        EXPECT_EQ(raw.find(sequence), std::string::npos) << "sent to the terminal: " << sequence;
    EXPECT_EQ(show("#{alternate_on}"), "1");
    // Colours: light yellow on blue, then blinking light red on black, in 16 colours.
    std::string colours = row(2, true);
    for (std::string sgr : {"\x1b[93m", "\x1b[44m", "\x1b[5m", "\x1b[91m", "\x1b[40m"})
        EXPECT_NE(colours.find(sgr), std::string::npos) << colours;
    EXPECT_EQ(row(2), "yellow on blue blinking red");
    // The BIOS cursor: column 41, row 12.
    EXPECT_EQ(show("#{cursor_flag} #{cursor_x},#{cursor_y}"), "1 40,11");
    ASSERT_TRUE(
        waitFor([&] { return readFile(folder + "/raw").find("ready") != std::string::npos; }));
    std::size_t drawn = readFile(folder + "/raw").size();
    tmux("send-keys -t probe h");
    EXPECT_TRUE(waitFor([&] { return show("#{cursor_flag}") == "0"; }));
    EXPECT_EQ(row(3), "last key: 104");
    EXPECT_EQ(row(1), "←[2J←]0;pwned•←[6n¢31m♪◙◘♀|");
    // Only what changed went out: one short row and the cursor, not the screen again.
    ASSERT_TRUE(
        waitFor([&] { return readFile(folder + "/raw").find("104") != std::string::npos; }));
    EXPECT_LT(readFile(folder + "/raw").size() - drawn, 100u);
    // Nothing came back from the terminal by itself (a cursor report would be keys).
    EXPECT_EQ(keys(), std::vector<std::string>{"104"});
    tmux("send-keys -t probe q");
    expectTerminalGivenBack(0);
}

TEST_F(TerminalTmux, KeysArriveAsPcKeys) {
    struct Row {
        const char* tmuxKey;
        const char* pcKey; // ASCII, or 0 and the scan code
    };
    const Row rows[] = {
        {"a", "97"},     {"Z", "90"},       {"5", "53"},       {"Enter", "13"},   {"Escape", "27"},
        {"BSpace", "8"}, {"Tab", "9"},      {"C-c", "3"},      {"M-x", "0/45"},   {"M-i", "0/23"},
        {"F1", "0/59"},  {"F2", "0/60"},    {"F3", "0/61"},    {"F4", "0/62"},    {"F5", "0/63"},
        {"F6", "0/64"},  {"F7", "0/65"},    {"F8", "0/66"},    {"F9", "0/67"},    {"F10", "0/68"},
        {"Up", "0/72"},  {"Down", "0/80"},  {"Left", "0/75"},  {"Right", "0/77"}, {"Home", "0/71"},
        {"End", "0/79"}, {"PPage", "0/73"}, {"NPage", "0/81"}, {"IC", "0/82"},    {"DC", "0/83"},
    };
    std::vector<std::string> expected;
    for (const Row& key : rows) {
        // One at a time: an escape followed at once by a letter would be Alt with it.
        tmux(std::string("send-keys -t probe ") + key.tmuxKey);
        expected.push_back(key.pcKey);
        ASSERT_TRUE(waitFor([&] { return keys().size() >= expected.size(); })) << key.tmuxKey;
        EXPECT_EQ(keys().back(), key.pcKey) << key.tmuxKey;
    }
    EXPECT_EQ(keys(), expected);
    EXPECT_EQ(row(3), std::string("last key: ") + rows[std::size(rows) - 1].pcKey);
    tmux("send-keys -t probe q");
    expectTerminalGivenBack(0);
}

TEST_F(TerminalTmux, BellReachesTheTerminal) {
    tmux("send-keys -t probe b");
    EXPECT_TRUE(waitFor([&] { return readFile(folder + "/raw").find('\a') != std::string::npos; }));
    EXPECT_EQ(row(1), "←[2J←]0;pwned•←[6n¢31m♪◙◘♀|"); // a bell, not a glyph
    tmux("send-keys -t probe q");
    expectTerminalGivenBack(0);
}

TEST_F(TerminalTmux, SigtermGivesTheTerminalBack) {
    int pid = std::atoi(readFile(folder + "/pid").c_str());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    expectTerminalGivenBack(143);
}

TEST_F(TerminalTmux, ChildProgramGetsTheNormalTerminal) {
    tmux("send-keys -t probe x");
    ASSERT_TRUE(waitFor([&] { return !readFile(folder + "/child").empty(); }));
    // The child saw the terminal as the shell had it, and the probe took it back and redrew.
    EXPECT_EQ(readFile(folder + "/child"), readFile(folder + "/before"));
    EXPECT_TRUE(waitFor([&] { return row(1) == "←[2J←]0;pwned•←[6n¢31m♪◙◘♀|"; })) << screen();
    EXPECT_EQ(show("#{alternate_on}"), "1");
    EXPECT_EQ(row(25), "ready");
    tmux("send-keys -t probe a");
    EXPECT_TRUE(waitFor([&] { return keys().size() == 2; }));
    EXPECT_EQ(keys(), (std::vector<std::string>{"120", "97"}));
    tmux("send-keys -t probe q");
    expectTerminalGivenBack(0);
}

// A terminal too small for the PC's screen says what it needs instead of showing a part of it,
// and that the door runs on; one row short shows all but the top row; a larger one shows the
// screen in its middle; each draws again when resized.
TEST_F(TerminalTmux, SmallerTerminalSaysWhatItNeedsLargerShowsTheScreenCentred) {
    std::string ruler;
    for (int i = 0; i < 8; ++i)
        ruler += "0123456789";
    // The notice wraps at the terminal's width: compared without its blanks.
    auto unblanked = [](std::string text) {
        std::erase(text, ' ');
        return text;
    };
    // Too few columns, too few rows, or both: either alone is too small.
    const struct { int columns, rows; } smaller[] = {{60, 20}, {100, 20}, {60, 30}};
    for (const auto& size : smaller) {
        std::string shape = std::to_string(size.columns) + "x" + std::to_string(size.rows);
        SCOPED_TRACE(shape);
        const std::string notice = "terminal_probe: this terminal is " + shape +
                                   "; the door's screen needs 80x25 (80x24 without its top "
                                   "row). The door is running: it shows here once the terminal "
                                   "is that big.";
        int noticeRows = (static_cast<int>(notice.size()) + size.columns - 1) / size.columns;
        auto shown = [&] {
            std::string text;
            for (int r = 1; r <= noticeRows; ++r)
                text += row(r);
            return text;
        };
        tmux("resize-window -t probe -x " + std::to_string(size.columns) + " -y " +
             std::to_string(size.rows));
        EXPECT_TRUE(waitFor([&] { return unblanked(shown()) == unblanked(notice); })) << screen();
        for (int r = noticeRows + 1; r <= size.rows; ++r)
            EXPECT_EQ(row(r), "") << r;
        EXPECT_EQ(show("#{cursor_flag}"), "0");
    }

    tmux("resize-window -t probe -x 100 -y 31"); // 3 rows above the screen, 10 columns left of it
    const std::string left(10, ' ');
    EXPECT_TRUE(waitFor([&] { return row(28) == left + "ready"; })) << screen();
    EXPECT_EQ(row(3), "");
    EXPECT_EQ(row(4), left + "←[2J←]0;pwned•←[6n¢31m♪◙◘♀|");
    EXPECT_EQ(row(7), left + ruler);
    EXPECT_EQ(show("#{cursor_flag} #{cursor_x},#{cursor_y}"), "1 50,14");
    tmux("send-keys -t probe a");
    EXPECT_TRUE(waitFor([&] { return row(6) == left + "last key: 97"; })) << screen();

    // One row short, as most terminals and ssh start: all but the top row, the status row at the
    // bottom, and for a few seconds a notice of the row not shown over the top.
    tmux("resize-window -t probe -x 80 -y 24");
    EXPECT_TRUE(waitFor([&] { return row(24) == "ready"; })) << screen();
    EXPECT_EQ(row(1), "terminal_probe: a terminal of 80x24: the top row is not shown (80x25 shows "
                      "it)");
    EXPECT_EQ(row(3), ruler);
    EXPECT_EQ(show("#{cursor_flag}"), "0") << "the cursor stays off the notice";
    // Once the notice's time is over, the next frame draws the row under it.
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        tmux("send-keys -t probe a");
        gone = row(1) == "yellow on blue blinking red";
    }
    EXPECT_TRUE(gone) << screen();
    EXPECT_EQ(show("#{cursor_flag} #{cursor_x},#{cursor_y}"), "1 40,10");

    tmux("resize-window -t probe -x 80 -y 25");
    EXPECT_TRUE(waitFor([&] { return row(25) == "ready"; })) << screen();
    EXPECT_EQ(row(4), ruler);
    EXPECT_EQ(show("#{cursor_flag} #{cursor_x},#{cursor_y}"), "1 40,11");
    tmux("send-keys -t probe q");
    expectTerminalGivenBack(0);
}

// A terminal of 8 colours shows the bright foregrounds in bold.
class TerminalTmux8Colours : public TerminalTmux {
    const char* terminalType() const override { return "screen"; }
};

TEST_F(TerminalTmux8Colours, BrightColoursAreBold) {
    std::string colours = row(2, true);
    for (std::string sgr : {"\x1b[1m", "\x1b[33m", "\x1b[44m", "\x1b[5m", "\x1b[31m"})
        EXPECT_NE(colours.find(sgr), std::string::npos) << colours;
    EXPECT_EQ(colours.find("\x1b[9"), std::string::npos) << colours; // no 16-colour codes
    EXPECT_EQ(row(1), "←[2J←]0;pwned•←[6n¢31m♪◙◘♀|");
    tmux("send-keys -t probe q");
    expectTerminalGivenBack(0);
}

// The monochrome adapter's attributes: bright is bold, a background is reverse, no colours.
class TerminalTmuxMono : public TerminalTmux {
    const char* videoSetting() const override { return "--video=mono"; }
};

TEST_F(TerminalTmuxMono, AttributesAsTheMonochromeAdapterShowsThem) {
    std::string attributes = row(2, true);
    // tmux writes the attributes of a cell as one sequence: bold reverse, then bold blink.
    EXPECT_NE(attributes.find("\x1b[1;7myellow on blue"), std::string::npos) << attributes;
    EXPECT_NE(attributes.find("\x1b[0;1;5m"), std::string::npos) << attributes;
    // No colour but the normal grey on black.
    for (std::string normal : {"\x1b[37m", "\x1b[40m"})
        for (std::size_t at; (at = attributes.find(normal)) != std::string::npos;)
            attributes.erase(at, normal.size());
    for (std::string colour : {"\x1b[3", "\x1b[4", "\x1b[9"})
        EXPECT_EQ(attributes.find(colour), std::string::npos) << attributes;
    EXPECT_EQ(row(2), "yellow on blue blinking red");
    EXPECT_EQ(row(1), "←[2J←]0;pwned•←[6n¢31m♪◙◘♀|");
    tmux("send-keys -t probe q");
    expectTerminalGivenBack(0);
}

// A terminal that cannot place the cursor would show the screen as a stream of text: the program
// is refused before it starts, in one line with its name first, and exit code 2.
TEST(TerminalThatCannotDraw, IsRefusedBeforeTheProgramStarts) {
    SKIP_WITHOUT_TOOL("script");
    struct Row {
        const char* type;
        std::string program, line;
    };
    const std::string probe = std::string(STATSDOOR_TERMINAL_PROBE) + " --console=tty x y";
    const std::string door = std::string("cd " STATSDOOR_SOURCE_DIR "/samples/local && ") +
                             STATSDOOR_BINARY + " --clock=12:00:00";
    const Row rows[] = {
        {"dumb", probe,
         "terminal_probe: --console=tty: terminal type \"dumb\" cannot place the cursor"},
        {"dumb", door, "statsdoor: --console=tty: terminal type \"dumb\" cannot place the cursor"},
        {"no-such-terminal", door,
         "statsdoor: --console=tty: cannot drive terminal type \"no-such-terminal\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        // A terminal of its own (script's pty), whose output is all the program wrote; one that
        // took the terminal after all would wait for a key and be stopped.
        std::string out =
            commandOutput("TERM=" + std::string(row.type) + " timeout 10 script -qec '" +
                          row.program + "' /dev/null </dev/null; echo code=$?");
        EXPECT_EQ(out, row.line + "\r\ncode=2\n");
    }
}

} // namespace
