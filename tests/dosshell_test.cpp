// The sysop's DOS shell (Alt-D): the caller's port closed around it, the screen saved and
// restored, the command interpreter from COMSPEC run on the sysop's terminal; nothing runs
// without a terminal; nothing the caller sends can start it.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kit/comm/port.h"
#include "kit/comm/uart.h"
#include "kit/session/hotkeys.h"
#include "kit/session/input.h"
#include "platform/cpu.h"
#include "tests/pty_console.h"
#include "tests/session_fixtures.h"

namespace {

constexpr std::uint8_t scanD = 32;
const std::string standBy = "Sysop dropping to Dos, please stand-by....";

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// COMSPEC for as long as a test runs: a script in the test folder that leaves a mark, lists its
// own descriptors and ends.
struct Interpreter {
    std::string path, mark, saved;
    bool had = false;
    explicit Interpreter(const TestMachine& m) {
        path = m.folder + "/shell.sh";
        mark = m.folder + "/shell-ran";
        std::ofstream(path) << "#!/bin/sh\nls -l /proc/$$/fd > '" << mark << "'\nexit 7\n";
        chmod(path.c_str(), 0755);
        if (const char* c = std::getenv("COMSPEC")) had = true, saved = c;
        setenv("COMSPEC", path.c_str(), 1);
    }
    ~Interpreter() {
        if (had)
            setenv("COMSPEC", saved.c_str(), 1);
        else
            unsetenv("COMSPEC");
    }
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;
    bool ran() const { return std::filesystem::exists(mark); }
    std::string descriptors() const { return readFile(mark); }
};

// What the machine looked like the moment the shell started: taken in the parent just before
// the fork of dosExec.
struct AtFork {
    bool taken = false;
    std::uint8_t uartOpen = 0xFF;
    std::size_t fossilCalls = 0;
    std::string screen;
};
AtFork atFork;
bool atForkArmed = false;
std::vector<std::uint8_t> fossilTrace; // AH of every INT 14h call
InterruptHandler fossilHandler = nullptr;

void takeAtFork() {
    if (!atForkArmed) return;
    atForkArmed = false;
    atFork.taken = true;
    atFork.uartOpen = uartPort[1].isOpen;
    atFork.fossilCalls = fossilTrace.size();
    atFork.screen = screenText();
}

void tracedFossil(Registers& r) {
    fossilTrace.push_back(r.ah());
    fossilHandler(r);
}

void watchTheShell() {
    static bool registered = pthread_atfork(takeAtFork, nullptr, nullptr) == 0;
    ASSERT_TRUE(registered);
    atFork = AtFork{};
    atForkArmed = true;
    fossilTrace.clear();
    fossilHandler = getIntVec(0x14);
    setIntVec(0x14, tracedFossil);
}

class DosShellWithCaller : public ::testing::TestWithParam<SessionDriver> {};

// The sysop's Alt-D with a terminal: the shell runs with the port closed, inherits none of the
// machine's descriptors, and the door comes back with its screen and a working port.
TEST_P(DosShellWithCaller, ShellRunsWithThePortClosed) {
    const bool fossil = std::string(GetParam().name) == "FOSSIL";
    SocketCaller caller;
    TestMachine& m = startCallerSession(caller, GetParam().config);
    PtyConsole console(m);
    ASSERT_TRUE(console.ok);
    Interpreter shell(m);
    watchTheShell();
    Script script({
        sysopKey(nullptr, 0, scanD),
        callerSends([] { return atFork.taken; }, caller, "x"),
    });
    std::string afterShell;
    std::uint8_t key = 0;
    std::uint8_t uartOpenAfter = 0;
    std::vector<std::uint8_t> fossilAfter;
    int code = runSession([&] {
        doorWriteLine("The door's own screen.");
        doorReadChar(key);
        afterShell = screenText();
        uartOpenAfter = uartPort[1].isOpen;
        fossilAfter.assign(fossilTrace.begin() + static_cast<long>(atFork.fossilCalls),
                           fossilTrace.end());
        doorWrite("after the shell");
        portFlushOutput();
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(script.done());
    ASSERT_TRUE(shell.ran());
    ASSERT_TRUE(atFork.taken);
    EXPECT_EQ(shell.descriptors().find("socket:"), std::string::npos) << shell.descriptors();
    EXPECT_EQ(key, 'x') << "the caller's key after the shell reaches the door";

    // Closed while the shell ran, selected again afterwards.
    if (fossil) {
        ASSERT_GT(atFork.fossilCalls, 0u);
        EXPECT_EQ(fossilTrace[atFork.fossilCalls - 1], 0x05) << "deinitialised before the shell";
        ASSERT_GE(fossilAfter.size(), 2u);
        EXPECT_EQ(fossilAfter[0], 0x05);
        EXPECT_EQ(fossilAfter[1], 0x04) << "initialised again after it";
    } else {
        EXPECT_EQ(atFork.uartOpen, 0);
        EXPECT_EQ(uartOpenAfter, 1);
    }
    // The door's screen, as it was when the shell started (the status row's clock goes on).
    auto window = [](const std::string& screen) { return screen.substr(0, 24 * 81); };
    EXPECT_EQ(window(afterShell), window(atFork.screen));
    EXPECT_NE(afterShell.find(standBy), std::string::npos);
    EXPECT_NE(afterShell.find("The door's own screen."), std::string::npos);

    std::string received = readAvailable(caller.peer, 50);
    EXPECT_NE(received.find(standBy + "\r\n"), std::string::npos) << "told before the port closed";
    EXPECT_NE(received.find("after the shell"), std::string::npos) << "the port works again";
}

// Nothing the caller sends starts the shell: every byte, and the sequences a terminal sends for
// Alt-D, an extended key's 0 and scan code, and telnet's command byte.
TEST_P(DosShellWithCaller, CallerCannotStartIt) {
    SocketCaller caller;
    TestMachine& m = startCallerSession(caller, GetParam().config);
    PtyConsole console(m);
    ASSERT_TRUE(console.ok);
    Interpreter shell(m);
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    for (const char* s : {"\x1b"
                          "d",
                          "\x1b"
                          "D",
                          "\xc3\xa4", "\xe4", "\xff\xfd\x01"})
        bytes += s;
    bytes += std::string("\0 ", 2) + std::string("\0\x20\0\x20", 4) + "\xe0\x20";
    bytes += "!!!";
    Script script({callerSends(nullptr, caller, bytes)});
    int code = runSession([] {
        int bangs = 0;
        while (bangs < 3) {
            std::uint8_t key;
            doorReadChar(key);
            bangs = key == '!' ? bangs + 1 : 0;
        }
        EXPECT_EQ(crtKeysWaiting(), 0) << "no caller byte became a local key";
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(script.done());
    EXPECT_FALSE(shell.ran());
    EXPECT_EQ(screenText().find(standBy), std::string::npos);
}

// Without a terminal there is nothing to hand over: the shell does not run and the door goes on
// as if it had ended, its port closed and selected again.
TEST_P(DosShellWithCaller, WithoutATerminalTheShellDoesNotRun) {
    SocketCaller caller;
    TestMachine& m = startCallerSession(caller, GetParam().config);
    Interpreter shell(m);
    Script script({
        sysopKey(nullptr, 0, scanD),
        callerSends(onScreen(standBy), caller, "x"),
    });
    std::string after;
    std::uint8_t key = 0;
    int code = runSession([&] {
        doorWriteLine("The door's own screen.");
        doorReadChar(key);
        after = screenText();
        doorWrite("still here");
        portFlushOutput();
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(shell.ran());
    EXPECT_EQ(key, 'x');
    EXPECT_NE(after.find(standBy), std::string::npos);
    EXPECT_NE(after.find("The door's own screen."), std::string::npos);
    std::string received = readAvailable(caller.peer, 50);
    EXPECT_NE(received.find(standBy + "\r\n"), std::string::npos);
    EXPECT_NE(received.find("still here"), std::string::npos);
}

// On a line that sends at the programmed rate the output is still queued when the sysop presses
// Alt-D: it goes out before the port closes, the stand-by line with it.
TEST_P(DosShellWithCaller, QueuedOutputLeavesBeforeThePortCloses) {
    SocketCaller caller;
    TestMachine& m = startMachineWithLines({caller.spec(",pace"), "", "", ""});
    writeFile("QBXINF.CTL", std::string("BBSTYPE DOORSYS\r\nSTATUS OFF\r\n") + GetParam().config);
    writeFile("DOOR.SYS", doorSysFor(1));
    Interpreter shell(m);
    int code = runSession([] {
        doorWriteLine("queued before the shell");
        dropToDos();
        doorWrite("after");
        portFlushOutput();
    });
    EXPECT_EQ(code, 0);
    std::string received = readAvailable(caller.peer, 50);
    EXPECT_NE(received.find("queued before the shell\r\n\r\n" + standBy + "\r\nafter"),
              std::string::npos)
        << received;
}

INSTANTIATE_TEST_SUITE_P(Drivers, DosShellWithCaller, ::testing::ValuesIn(sessionDrivers),
                         [](const ::testing::TestParamInfo<SessionDriver>& info) {
                             return std::string(info.param.name);
                         });

// A local session: the shell runs on the terminal and the screen comes back; no port is touched.
TEST(DosShell, LocalSessionRunsTheShell) {
    TestMachine& m = startLocalSession();
    PtyConsole console(m);
    ASSERT_TRUE(console.ok);
    Interpreter shell(m);
    std::string after;
    int code = runSession([&] {
        doorWriteLine("Local door.");
        dropToDos();
        after = screenText();
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(shell.ran());
    EXPECT_NE(after.find("Local door."), std::string::npos);
    EXPECT_NE(after.find(standBy), std::string::npos);
}

// A COMSPEC that names no program: the run fails silently and the door goes on.
TEST(DosShell, MissingInterpreterComesBackAsIfItHadEnded) {
    TestMachine& m = startLocalSession();
    PtyConsole console(m);
    ASSERT_TRUE(console.ok);
    std::string saved = std::getenv("COMSPEC") ? std::getenv("COMSPEC") : "";
    setenv("COMSPEC", (m.folder + "/no-such-shell").c_str(), 1);
    std::string after;
    int code = runSession([&] {
        doorWriteLine("Local door.");
        dosShell();
        after = screenText();
    });
    if (saved.empty())
        unsetenv("COMSPEC");
    else
        setenv("COMSPEC", saved.c_str(), 1);
    EXPECT_EQ(code, 0);
    EXPECT_NE(after.find("Local door."), std::string::npos);
}

} // namespace
