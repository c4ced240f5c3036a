// The sysop's DOS shell (Alt-D): the caller's port closed around it, the screen saved and
// restored, the command interpreter from COMSPEC run on the sysop's terminal; nothing runs
// without a terminal; nothing the caller sends can start it.
#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <thread>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kit/comm/port.h"
#include "kit/comm/uart.h"
#include "kit/session/dosshell.h"
#include "kit/session/input.h"
#include "platform/cpu.h"
#include "tests/harness.h"
#include "tests/pty_console.h"
#include "tests/session_fixtures.h"

namespace {

constexpr std::uint8_t scanD = 32;
const std::string standBy = "Sysop dropping to Dos, please stand-by....";

// COMSPEC for as long as a test runs: a script in the test folder that leaves a mark, the output
// of `command` (by default a list of its own descriptors), and ends.
struct Interpreter {
    std::string path, mark, saved;
    bool had = false;
    explicit Interpreter(const TestMachine& m, const std::string& command = "ls -l /proc/$$/fd") {
        path = m.folder + "/shell.sh";
        mark = m.folder + "/shell-ran";
        std::ofstream(path) << "#!/bin/sh\n" << command << " > '" << mark << "'\nexit 7\n";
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
    std::string output() const { return readFile(mark); } // what the command printed
};

// What the machine looked like the moment the shell started: taken in the parent just before
// the fork of dosExec.
struct AtFork {
    bool taken = false;
    std::uint8_t uartOpen = 0xFF;
    std::size_t fossilCalls = 0;
    std::string screen;
    std::string callerHad; // what the caller had received by then
};
AtFork atFork;
bool atForkArmed = false;
int atForkCaller = -1;
std::vector<std::uint8_t> fossilTrace; // AH of every INT 14h call
InterruptHandler fossilHandler = nullptr;

void takeAtFork() {
    if (!atForkArmed) return;
    atForkArmed = false;
    atFork.taken = true;
    atFork.uartOpen = uartPort[1].isOpen;
    atFork.fossilCalls = fossilTrace.size();
    atFork.screen = screenText();
    if (atForkCaller >= 0) atFork.callerHad = readAvailable(atForkCaller, 0);
}

void tracedFossil(Registers& r) {
    fossilTrace.push_back(r.ah());
    fossilHandler(r);
}

void watchTheShell(int callerPeer) {
    static bool registered = pthread_atfork(takeAtFork, nullptr, nullptr) == 0;
    ASSERT_TRUE(registered);
    atFork = AtFork{};
    atForkArmed = true;
    atForkCaller = callerPeer;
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
    watchTheShell(caller.peer);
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
    EXPECT_EQ(shell.output().find("socket:"), std::string::npos) << shell.output();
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

    EXPECT_NE(atFork.callerHad.find(standBy + "\r\n"), std::string::npos)
        << "told before the shell started";
    std::string received = readAvailable(caller.peer, 50);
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
    TestMachine& m = startMachineWithLines({caller.comLine(",pace"), "", "", ""});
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

// The shell has the sysop's terminal in the modes it had before the door took it: not raw, echo
// and line editing as the sysop left them.
TEST(DosShell, TheShellHasTheTerminalAsItWasBeforeTheDoor) {
    TestMachine& m = startLocalSession();
    PtyConsole console(m);
    ASSERT_TRUE(console.ok);
    ASSERT_FALSE(console.modesBefore.empty());
    Interpreter shell(m, "stty -g");
    int code = runSession([] { dropToDos(); });
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(shell.ran());
    EXPECT_EQ(shell.output(), console.modesBefore);
}

// On a terminal device the shell has the device as the controlling terminal of a session of its
// own, in the foreground there, so that job control works.
TEST(DosShell, TheShellHasTheDeviceAsItsControllingTerminal) {
    TestMachine& m = startLocalSession();
    PtyConsole console(m);
    ASSERT_TRUE(console.ok);
    Interpreter shell(m, "cat /proc/$$/stat");
    int code = runSession([] { dropToDos(); });
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(shell.ran());
    // pid (name) state ppid pgrp session tty_nr tpgid ...
    std::string fields = shell.output();
    long pid = std::stol(fields);
    std::istringstream rest(fields.substr(fields.rfind(')') + 2));
    char state = 0;
    long ppid = 0, group = 0, session = 0, terminal = 0, foreground = 0;
    rest >> state >> ppid >> group >> session >> terminal >> foreground;
    struct stat device {};
    ASSERT_EQ(stat(console.device.c_str(), &device), 0);
    long major = static_cast<long>(::major(device.st_rdev)),
         minor = static_cast<long>(::minor(device.st_rdev));
    EXPECT_EQ(session, pid) << fields;
    EXPECT_EQ(terminal, (minor & 0xFF) | (major << 8) | ((minor & ~0xFFL) << 12)) << fields;
    EXPECT_EQ(foreground, group) << fields;
}

// A hang-up while the sysop's shell runs ends the shell, its job included, and then the door.
TEST(DosShell, AHangUpEndsTheShellAndTheDoor) {
    TestMachine& m = startLocalSession();
    PtyConsole console(m);
    ASSERT_TRUE(console.ok);
    Interpreter shell(m, "{ sleep 30; echo slept; }");
    std::thread host([&] {
        for (int i = 0; i < 5000 && !shell.ran(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kill(getpid(), SIGHUP);
    });
    int code = runSession([] {
        dropToDos();
        std::uint8_t key = 0;
        doorReadChar(key);
    });
    host.join();
    EXPECT_EQ(code, machineHangupExitCode);
    EXPECT_TRUE(shell.ran());
    EXPECT_EQ(shell.output(), "") << "the shell's job was ended, not waited for";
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

// --- the statistics door in a real terminal ------------------------------------------------

// The door in an 80x25 tmux pane, its caller on a TCP connection the test accepts.
class DosShellInTmux : public ::testing::Test {
  protected:
    std::string folder, socket;
    TcpListener listener;
    int callerFd = -1;

    void SetUp() override {
        SKIP_WITHOUT_TOOL("tmux");
        ASSERT_GT(listener.port, 0);
        std::string name = scratchFolder() + "/dosshell-tmux-XXXXXX";
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        folder = name;
        socket = "statsdoor-dos-" + std::to_string(getpid());
        std::ofstream(folder + "/QBXINF.CTL") << "BBSTYPE DOORSYS\r\n";
        std::ofstream(folder + "/DOOR.SYS") << doorSysFor(1);
        std::ofstream(folder + "/tmux.conf") << "set -g default-terminal tmux-256color\n";
        std::ofstream(folder + "/run.sh")
            << "cd " << folder << "\n"
            << "COMSPEC=/bin/sh PS1='dos$ ' ENV= TERM=tmux-256color " << STATSDOOR_BINARY
            << " --console=tty --com1=tcp:127.0.0.1:" << listener.port << "\n"
            << "echo $? > " << folder << "/code\n"
            << "exec sleep 600\n";
        tmux("-f " + folder + "/tmux.conf new-session -d -s door -x 80 -y 25 'sh " + folder +
             "/run.sh'");
        pollfd p{listener.fd, POLLIN, 0};
        ASSERT_GT(poll(&p, 1, 10000), 0) << "the door did not call";
        callerFd = listener.acceptOne();
        ASSERT_GE(callerFd, 0);
    }
    void TearDown() override {
        if (callerFd >= 0) close(callerFd);
        if (!socket.empty()) tmux("kill-server");
        if (!folder.empty()) commandOutput("rm -rf '" + folder + "'");
    }
    std::string tmux(const std::string& args) { return tmuxCommand(socket, args); }
    std::vector<std::string> rows() { return tmuxRows(socket, "door"); }
    std::string screen() {
        std::string all;
        for (const std::string& r : rows())
            all += r + "\n";
        return all;
    }
    static bool waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 1000; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }
    bool shows(const std::string& text) {
        return waitFor([&] { return screen().find(text) != std::string::npos; });
    }
};

TEST_F(DosShellInTmux, AltDGivesTheSysopAShellAndExitBringsTheDoorBack) {
    ASSERT_TRUE(shows("Press any key to continue.")) << screen();
    std::vector<std::string> door = rows();
    std::string greeting = readAvailable(callerFd, 300);
    EXPECT_NE(greeting.find("Press any key to continue."), std::string::npos);

    tmux("send-keys -t door M-d");
    ASSERT_TRUE(shows("dos$")) << screen();
    // One line on how to come back, above the shell's first prompt.
    std::vector<std::string> shell = rows();
    EXPECT_EQ(shell[0].rfind("Type exit to return to the door.", 0), 0u) << screen();
    EXPECT_EQ(screen().find("Press any key"), std::string::npos) << "the door's screen is away";
    std::string told = readAvailable(callerFd, 300);
    EXPECT_NE(told.find(standBy + "\r\n"), std::string::npos) << told;
    // The shell has none of the door's sockets: not the caller's line.
    tmux("send-keys -t door 'echo sockets=$(ls -l /proc/$$/fd | grep -c socket)' Enter");
    ASSERT_TRUE(shows("sockets=0")) << screen();

    tmux("send-keys -t door exit Enter");
    ASSERT_TRUE(shows(standBy)) << screen();
    ASSERT_TRUE(shows("Press any key to continue.")) << screen();
    std::vector<std::string> back = rows();
    // Every row as it was, except the one the stand-by line went to and the status row's clock.
    int changed = 0;
    for (std::size_t r = 0; r < 24; ++r) {
        if (back[r] == door[r]) continue;
        ++changed;
        EXPECT_NE(back[r].find(standBy), std::string::npos) << "row " << r + 1 << ": " << back[r];
    }
    EXPECT_EQ(changed, 1);
    EXPECT_NE(back[24].find("JOHN DOE"), std::string::npos) << back[24];

    // The caller's port works again: the caller's key ends the door.
    ASSERT_EQ(write(callerFd, "x", 1), 1);
    ASSERT_TRUE(waitFor([&] { return !readFile(folder + "/code").empty(); })) << screen();
    EXPECT_EQ(readFile(folder + "/code"), "0\n");
}

} // namespace
