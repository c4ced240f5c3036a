// The sysop's terminal on a pseudo-terminal of the test's own: keys written on the terminal's side
// reach the BIOS keyboard, a terminal that goes away is noticed, and the modes come back exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "harness.h"
#include "platform/crt.h"
#include "platform/host/terminal.h"
#include "platform/machine.h"

namespace {

// The terminal type ncurses reads, for as long as a test runs.
struct TermSetting {
    std::string saved;
    bool had = false;
    explicit TermSetting(const char* type) {
        if (const char* term = std::getenv("TERM")) had = true, saved = term;
        setenv("TERM", type, 1);
    }
    ~TermSetting() {
        if (had)
            setenv("TERM", saved.c_str(), 1);
        else
            unsetenv("TERM");
    }
    TermSetting(const TermSetting&) = delete;
    TermSetting& operator=(const TermSetting&) = delete;
};

class PtyTerminal : public testing::Test {
  protected:
    int master = -1;
    int observer = -1; // a descriptor of our own on the terminal, to look at its modes
    TermSetting term{"xterm-256color"};

    void SetUp() override {
        startTestMachine();
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        ioctl(master, TIOCSWINSZ, &size);
        device = ptsname(master);
        observer = open(device.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(observer, 0);
        ASSERT_EQ(tcgetattr(observer, &before), 0);
        std::string why;
        ASSERT_TRUE(terminalOpen(device, why)) << why;
        drain();
    }

    void TearDown() override {
        terminalClose();
        if (observer >= 0) close(observer);
        if (master >= 0) close(master);
    }

    // What the terminal front end wrote; read so that the terminal never stalls on a full buffer.
    std::string drain() {
        std::string out;
        char buffer[4096];
        pollfd ready{master, POLLIN, 0};
        while (poll(&ready, 1, 20) > 0 && (ready.revents & POLLIN)) {
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }

    // Types bytes on the terminal and lets the front end read them.
    void type(const std::string& bytes) {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        pollfd ready{terminalInputFd(), POLLIN, 0};
        ASSERT_EQ(poll(&ready, 1, 5000), 1);
        ASSERT_TRUE(terminalReadKeys());
    }

    std::vector<int> queuedKeys() {
        std::vector<int> keys;
        while (crtKeyPressed())
            keys.push_back(static_cast<unsigned char>(crtReadKey()));
        return keys;
    }

    bool sameModes() {
        termios now{};
        tcgetattr(observer, &now);
        return now.c_iflag == before.c_iflag && now.c_oflag == before.c_oflag &&
               now.c_cflag == before.c_cflag && now.c_lflag == before.c_lflag &&
               std::equal(std::begin(now.c_cc), std::end(now.c_cc), std::begin(before.c_cc));
    }

    std::string device;
    termios before{};
};

TEST_F(PtyTerminal, KeysReachTheBiosKeyboard) {
    EXPECT_FALSE(sameModes()); // raw while the front end has it
    const struct {
        std::string bytes;
        std::vector<int> keys; // as crtReadKey gives them
    } rows[] = {
        {"a", {'a'}},
        {"\r", {13}},
        {"\x1b[A\x1bOP\x1b[21~", {0, 72, 0, 59, 0, 68}},
        {"\x1bx", {0, 45}},
        {"\x1b", {27}}, // nothing follows: the Esc key
        {"\x1b[6~q", {0, 81, 'q'}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bytes.substr(1));
        type(row.bytes);
        EXPECT_EQ(queuedKeys(), row.keys);
    }
}

TEST_F(PtyTerminal, GoneTerminalIsNoticed) {
    close(master);
    master = -1;
    pollfd ready{terminalInputFd(), POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 5000), 1);
    EXPECT_FALSE(terminalReadKeys());
    EXPECT_FALSE(terminalReadKeys());
    terminalPresent(); // draws nothing on a gone terminal, and does not fail
    EXPECT_TRUE(terminalIsOpen());
}

TEST_F(PtyTerminal, ModesComeBackExactly) {
    terminalSuspend();
    EXPECT_TRUE(sameModes()) << "a child program gets the terminal as it was";
    EXPECT_NE(drain().find("\x1b[?1049l"), std::string::npos); // main screen
    terminalResume();
    EXPECT_FALSE(sameModes());
    EXPECT_NE(drain().find("\x1b[?1049h"), std::string::npos); // alternate screen again
    terminalClose();
    EXPECT_TRUE(sameModes());
    EXPECT_FALSE(terminalIsOpen());
    EXPECT_EQ(terminalInputFd(), -1);
    terminalClose(); // twice is harmless
    EXPECT_TRUE(sameModes());
}

// Bells on the sysop's terminal, a caller's in chat (the console's bell) or a door's through the
// monitor (each of its bell messages), ring a few times a second at most, however many come.
TEST_F(PtyTerminal, BellsRingAFewTimesASecondAtMost) {
    struct Row {
        const char* name;
        std::function<void()> bell;
    } rows[] = {
        {"the console's bell", [] { crtWrite("\a"); }},
        {"the monitor's bell message", [] { terminalBell(); }},
    };
    auto rings = [&] {
        std::string out = drain();
        return std::count(out.begin(), out.end(), '\a');
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        machineDelay(1000); // apart from the row before
        for (int i = 0; i < 1000; ++i)
            row.bell();
        terminalPresent();
        EXPECT_EQ(rings(), 1) << "a thousand at once";
        // One every 10 ms for two seconds of the machine's clock.
        for (int i = 0; i < 200; ++i) {
            machineDelay(10);
            row.bell();
            terminalPresent();
        }
        long rung = rings();
        EXPECT_GE(rung, 4);
        EXPECT_LE(rung, 10);
    }
}

// ncurses would put handlers of its own on these; the machine's must stay.
TEST(PtyTerminalSignals, HandlersStayTheMachines) {
    startTestMachine();
    TermSetting term("xterm-256color");
    const int signals[] = {SIGINT, SIGTERM, SIGTSTP};
    auto handlers = [&] {
        std::vector<void (*)(int)> out;
        for (int number : signals) {
            struct sigaction action {};
            sigaction(number, nullptr, &action);
            out.push_back(action.sa_handler);
        }
        return out;
    };
    const std::vector<void (*)(int)> before = handlers();
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string why;
    ASSERT_TRUE(terminalOpen(ptsname(master), why)) << why;
    EXPECT_EQ(handlers(), before);
    terminalSuspend();
    terminalResume();
    EXPECT_EQ(handlers(), before);
    terminalClose();
    EXPECT_EQ(handlers(), before);
    close(master);
}

} // namespace
