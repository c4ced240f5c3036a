// The door's life under a real BBS host: the built program started as a host starts it (one
// command line for every node), its signals in every state, the messages that stay readable
// after the sysop's terminal is given back, the event log, and the pace of a waiting door.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "kit/session/input.h"
#include "platform/pckeys.h"
#include "tests/harness.h"
#include "tests/host_process.h"
#include "tests/pty_console.h"
#include "tests/session_fixtures.h"

namespace {

namespace fs = std::filesystem;

// DOOR.SYS as a host writes it for a caller: port line 1, name line 10, calls line 16,
// minutes left line 19, downloads line 29, handle line 36 (the name the screen shows).
std::string doorSys(const std::string& port, const std::string& name, const std::string& calls,
                    const std::string& downloads) {
    std::string s;
    for (int i = 1; i <= 52; ++i) {
        std::string v = i == 1    ? port
                        : i == 5  ? "38400"
                        : i == 10 ? name
                        : i == 16 ? calls
                        : i == 19 ? "30"
                        : i == 20 ? "GR"
                        : i == 29 ? downloads
                        : i == 36 ? name
                                  : "";
        s += v + "\r\n";
    }
    return s;
}

// A door on a stdio caller's line (a socket), run to its end: its exit code, what it said on
// standard error (a pipe of its own, or the caller's line) and what the caller received.
struct CallerRun {
    int code;
    std::string said, callerGot;
};
CallerRun runOnCallerLine(const std::string& folder, const std::vector<std::string>& words,
                          bool errorIsTheLine = false) {
    SocketPair caller;
    int errors[2];
    if (pipe2(errors, O_CLOEXEC) != 0) return {-3, {}, {}};
    Launch l;
    l.folder = folder;
    l.words = words;
    l.in = l.out = caller.door;
    l.err = errorIsTheLine ? caller.door : errors[1];
    pid_t pid = launch(l);
    caller.closeDoorEnd();
    close(errors[1]);
    // Five seconds, a hundred times what such a run takes: a door that hangs fails the row it
    // hangs in, by name, well inside the test's own time limit (four rows of the default ten
    // seconds each would only show as the whole test timing out).
    CallerRun run{waitExit(pid, 5000), readAvailable(errors[0], 100),
                  readAvailable(caller.peer, 100)};
    close(errors[0]);
    return run;
}

std::string pressAnyKey = "Press any key to continue.";

// --- one command line for every node ----------------------------------------------------------

struct Node {
    int number;
    std::string name, calls, downloads;
};
const Node nodes[] = {{1, "Alice Aardvark", "4711", "333"}, {2, "Bob Bobbins", "815", "9090"}};

// Two nodes, each with its caller's DOOR.SYS (also its figures file) in its own drop folder, one
// door folder with the configuration, and the same command line for both but the node's own
// placeholders, run from a third folder.
class HostCommandLine : public testing::Test {
  protected:
    Folder bbs;
    void SetUp() override {
        bbs.write("doors/stats/QBXINF.CTL", "BBSTYPE DOORSYS\r\nSTATUS ON\r\n");
        bbs.write("node1/DOOR.SYS",
                  doorSys("COM1:", nodes[0].name, nodes[0].calls, nodes[0].downloads));
        // Another host, another spelling of the same name.
        bbs.write("node2/door.sys",
                  doorSys("COM1:", nodes[1].name, nodes[1].calls, nodes[1].downloads));
        fs::create_directories(bbs / "bbs");
    }
    std::vector<std::string> commandLine(const Node& node, const std::string& line) {
        std::string dir = bbs / ("node" + std::to_string(node.number));
        return {"--cd=" + dir,
                "--append=" + (bbs / "doors/stats"),
                "--clock=12:00:00",
                "--com1=" + line,
                "--",
                "/P" + dir + "/",
                "/N" + std::to_string(node.number)};
    }
    // The caller's stream shows the caller's own name and figures, and the door ends on a key.
    void expectOwnScreen(const Node& node, int callerFd, pid_t pid) {
        std::string seen = receiveUntil(callerFd, pressAnyKey);
        EXPECT_NE(seen.find(pressAnyKey), std::string::npos) << seen;
        EXPECT_NE(seen.find(node.name), std::string::npos) << seen;
        EXPECT_NE(seen.find(node.calls), std::string::npos);
        EXPECT_NE(seen.find(node.downloads), std::string::npos);
        for (const Node& other : nodes) {
            if (other.number != node.number) {
                EXPECT_EQ(seen.find(other.name), std::string::npos) << "the other node's caller";
            }
        }
        ASSERT_EQ(send(callerFd, "k", 1, MSG_NOSIGNAL), 1);
        EXPECT_EQ(waitExit(pid), 0);
    }
};

TEST_F(HostCommandLine, StdioLineEachNodeShowsItsOwnCaller) {
    for (const Node& node : nodes) {
        SCOPED_TRACE(node.name);
        SocketPair caller;
        Launch l;
        l.folder = bbs / "bbs";
        l.words = commandLine(node, "stdio");
        l.in = l.out = caller.door;
        pid_t pid = launch(l);
        ASSERT_GT(pid, 0);
        caller.closeDoorEnd();
        expectOwnScreen(node, caller.peer, pid);
    }
}

TEST_F(HostCommandLine, InheritedSocketEachNodeShowsItsOwnCaller) {
    for (const Node& node : nodes) {
        SCOPED_TRACE(node.name);
        SocketPair caller;
        Launch l;
        l.folder = bbs / "bbs";
        l.words = commandLine(node, "fd:5");
        l.passed = {{caller.door, 5}};
        pid_t pid = launch(l);
        ASSERT_GT(pid, 0);
        caller.closeDoorEnd();
        expectOwnScreen(node, caller.peer, pid);
    }
}

// The folders of the settings: --cd must be one, and --append is for reading only, after the
// current directory.
TEST(HostFolders, CdAndAppendAsTheSettingsSayThem) {
    Folder f;
    f.write("node/Door.sys", "");
    f.write("door/QBXINF.CTL", "BBSTYPE DOORSYS\r\n");
    f.write("door/door.sys", "not this one\r\n");
    f.write("extra/Qbxinf.ctl", "");
    startTestMachine();
    MachineSettings settings;
    settings.console = ConsoleKind::None;
    settings.virtualClock = true;
    settings.currentDir = f / "node";
    settings.appendDirs = {f / "door", f / "extra"};
    machineStart(settings, {});
    EXPECT_EQ(dosCurrentDirectory(), f / "node");
    struct Row {
        const char* dosName;
        std::string readPath;
    } rows[] = {
        {"DOOR.SYS", f / "node/Door.sys"},          // the current directory first
        {"qbxinf.ctl", f / "door/QBXINF.CTL"},      // then the folders in order
        {"NOWHERE.TXT", f / "node/NOWHERE.TXT"},    // a name nobody has stays where it was
        {".\\QBXINF.CTL", f / "node/./QBXINF.CTL"}, // a name with a folder is not searched
        {"C:QBXINF.CTL", f / "node/QBXINF.CTL"},    // nor one with a drive
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dosName);
        EXPECT_EQ(dosReadPath(row.dosName), row.readPath);
    }
    TextFile t;
    EXPECT_EQ(textOpen(t, "qbxinf.ctl"), 0);
    PString<255> line;
    textReadLine(t, line);
    EXPECT_EQ(line, "BBSTYPE DOORSYS");
    textClose(t);
    std::vector<std::string> words = {"statsdoor", "--cd=" + (f / "door/QBXINF.CTL")};
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    SettingsParse p = machineParseSettings(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(p.outcome, SettingsParse::Outcome::Refused);
    EXPECT_EQ(p.error, "--cd=" + (f / "door/QBXINF.CTL") + ": not a folder");
    startTestMachine();
}

// --- signals in every state -------------------------------------------------------------------

// A door whose session the kit runs as local (COM0: in DOOR.SYS) while the host has wired a line.
struct LocalRow {
    const char* name;
    bool console;        // a sysop's terminal (a pty given as --console=DEVICE)
    bool hangUpBySignal; // SIGHUP, else the host closes the line
    int code;            // -1: the door goes on (and a local key then ends it)
    bool reasonLogged;
};

TEST(LocalSessionHangUp, EndsWhereNoKeyCanComeAndOnEverySighup) {
    const LocalRow rows[] = {
        {"no console, SIGHUP", false, true, 129, true},
        {"no console, the line closed", false, false, 129, true},
        {"a console, SIGHUP", true, true, 129, false},
        {"a console, the line closed: the sysop can still end it", true, false, -1, false},
    };
    for (const LocalRow& row : rows) {
        SCOPED_TRACE(row.name);
        Folder f;
        f.write("QBXINF.CTL", "BBSTYPE DOORSYS\r\nSTATUS ON\r\n");
        f.write("DOOR.SYS", doorSys("COM0:", "Lou Local", "1", "2"));
        SocketPair line;
        int errors[2];
        ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
        PtyPeer sysop;
        Launch l;
        l.folder = f.path;
        l.words = {"--com1=stdio", "--log=" + (f / "log")};
        if (row.console) l.words.insert(l.words.begin(), "--console=" + sysop.device);
        l.in = l.out = line.door;
        l.err = errors[1];
        pid_t pid = launch(l);
        ASSERT_GT(pid, 0);
        line.closeDoorEnd();
        close(errors[1]);
        // Waiting for its key (a local session sends the caller nothing).
        ASSERT_TRUE(eventually([&] {
            return readFile(f / "log").find("start:") != std::string::npos &&
                   (!row.console || sysop.output().find("Press any key") != std::string::npos);
        }));
        if (row.hangUpBySignal)
            kill(pid, SIGHUP);
        else
            line.closePeer();
        if (row.code < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_TRUE(running(pid)) << "a sysop at the keyboard can still end the session";
            sysop.type("q");
            EXPECT_EQ(waitExit(pid), 0);
        } else {
            EXPECT_EQ(waitExit(pid), row.code);
        }
        std::string said = readAvailable(errors[0], 100);
        close(errors[0]);
        std::string log = readFile(f / "log");
        std::string reason = "line hung up in a local session with no local keyboard";
        EXPECT_EQ(log.find(reason) != std::string::npos, row.reasonLogged) << log;
        // A hang-up is a normal end: logged, and on standard error only the start's warning that
        // the wired line's caller is sent nothing.
        EXPECT_EQ(said, "statsdoor: " + (f / "DOOR.SYS") +
                            " names a local caller (no port), and a local session sends the "
                            "caller nothing, yet --com1=stdio is wired: a caller on it sees a "
                            "blank screen until he hangs up; have the host write the caller's "
                            "port (DOOR.SYS line 1 COM1:, DOOR32.SYS comm type 2) or set BBSTYPE "
                            "to a drop file it writes with the port, or leave the line out for a "
                            "local logon\n");
        EXPECT_NE(log.find(": end: exit code "), std::string::npos) << log;
    }
}

// A host that sends SIGHUP on the disconnect and again while the door ends on the lost carrier
// (ENiGMA's socket mode): the door ends by itself, never by the signal, and logs its end.
TEST(HangUpSignals, EverySighupAfterTheFirstIsIgnoredWhileTheDoorEnds) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        Folder f;
        f.write("QBXINF.CTL", "BBSTYPE DOORSYS\r\n");
        f.write("DOOR.SYS", doorSys("COM1:", "Ann Ant", "1", "2"));
        SocketPair caller;
        Launch l;
        l.folder = f.path;
        l.words = {"--console=none", "--com1=stdio", "--log=" + (f / "log")};
        l.in = l.out = caller.door;
        pid_t pid = launch(l);
        ASSERT_GT(pid, 0);
        caller.closeDoorEnd();
        receiveUntil(caller.peer, pressAnyKey);
        caller.closePeer();
        int status = 0;
        bool ended = false;
        for (int sent = 0; sent < 20000 && !ended; ++sent) {
            kill(pid, SIGHUP);
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        ASSERT_TRUE(ended);
        EXPECT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
        std::string log = readFile(f / "log");
        EXPECT_NE(log.find(": end: exit code "), std::string::npos) << log;
    }
}

// A door waiting in listen: for its caller, before the program runs, with the sysop's terminal
// raw already: each way to stop it gives the code it gives later, and nothing is left behind.
struct ListenRow {
    const char* name;
    bool controlling; // the pty is the door's own terminal (--console=tty), else --console=DEVICE
    std::function<void(pid_t, PtyPeer&)> stop;
    int code;
};

TEST(ListenWait, EveryWayToStopItEndsTheDoor) {
    const ListenRow rows[] = {
        {"Ctrl-C at the sysop's terminal", true, [](pid_t, PtyPeer& t) { t.type("\x03"); }, 130},
        {"SIGINT", true, [](pid_t pid, PtyPeer&) { kill(pid, SIGINT); }, 130},
        {"SIGTERM", true, [](pid_t pid, PtyPeer&) { kill(pid, SIGTERM); }, 143},
        {"SIGHUP", true, [](pid_t pid, PtyPeer&) { kill(pid, SIGHUP); }, 129},
        {"its terminal closed", true, [](pid_t, PtyPeer& t) { t.closeMaster(); }, 129},
        {"a console device closed", false, [](pid_t, PtyPeer& t) { t.closeMaster(); }, 129},
    };
    for (const ListenRow& row : rows) {
        SCOPED_TRACE(row.name);
        Folder f;
        PtyPeer terminal;
        Launch l;
        l.folder = f.path;
        if (row.controlling) {
            l.controllingTerminal = terminal.device;
            l.words = {"--console=tty", "--com1=listen:0"};
        } else {
            l.words = {"--console=" + terminal.device, "--com1=listen:0"};
        }
        pid_t pid = launch(l);
        ASSERT_GT(pid, 0);
        std::smatch where;
        std::regex waiting("Waiting for a caller on 127\\.0\\.0\\.1:([0-9]+)");
        std::string shown;
        ASSERT_TRUE(eventually([&] {
            shown = terminal.output();
            return std::regex_search(shown, where, waiting);
        })) << shown;
        int port = std::stoi(where[1]);
        row.stop(pid, terminal);
        EXPECT_EQ(waitExit(pid), row.code);
        // Nobody listens there any more.
        int probe = connectLoopback(port);
        EXPECT_LT(probe, 0);
        if (probe >= 0) close(probe);
    }
}

// With no terminal, the port listen:0 took is on standard error and in the log, so a sysop (or a
// script) can call it.
TEST(ListenWait, ThePortTakenIsSaidWithoutATerminal) {
    Folder f;
    f.write("QBXINF.CTL", "BBSTYPE DOORSYS\r\n");
    f.write("DOOR.SYS", doorSys("COM1:", "Ann Ant", "1", "2"));
    int errors[2];
    ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
    Launch l;
    l.folder = f.path;
    l.words = {"--console=none", "--com1=listen:0,raw", "--log=" + (f / "log")};
    l.err = errors[1];
    pid_t pid = launch(l);
    ASSERT_GT(pid, 0);
    close(errors[1]);
    std::string said;
    std::smatch where;
    std::regex waiting("^statsdoor: --com1=listen:0,raw: waiting for a caller on "
                       "127\\.0\\.0\\.1:([0-9]+)\n$");
    EXPECT_TRUE(eventually([&] {
        said += readAvailable(errors[0], 20);
        return std::regex_search(said, where, waiting);
    })) << said;
    close(errors[0]);
    ASSERT_FALSE(where.empty());
    std::string port = where[1];
    EXPECT_NE(readFile(f / "log").find(
                  "COM1 listen:0,raw: waiting for a caller on 127.0.0.1:" + port + "\n"),
              std::string::npos)
        << readFile(f / "log");
    int caller = connectLoopback(std::stoi(port));
    ASSERT_GE(caller, 0);
    EXPECT_NE(receiveUntil(caller, pressAnyKey).find(pressAnyKey), std::string::npos);
    close(caller);
    EXPECT_EQ(waitExit(pid), 0);
}

// A SIGPIPE met before anything else of the program (its first output into a pipe nobody
// reads) does not kill it: the machine's dispositions are set first thing.
TEST(SignalsFirst, APipeNobodyReadsDoesNotKillTheProgram) {
    struct Row {
        const char* name;
        std::vector<std::string> words;
        bool onStandardError;
        int code;
    } rows[] = {
        {"the help on standard output", {"--help"}, false, 0},
        {"a refusal on standard error", {"--video=xga"}, true, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        close(fds[0]);
        Folder f;
        Launch l;
        l.folder = f.path;
        l.words = row.words;
        (row.onStandardError ? l.err : l.out) = fds[1];
        pid_t pid = launch(l);
        close(fds[1]);
        EXPECT_EQ(waitExit(pid), row.code);
    }
}

// Job control: the probe runs in an interactive shell of a tmux pane; SIGTSTP gives the
// terminal back to the shell as it was before the program stops, and the shell's fg brings the
// program back on its own screen.
class JobControlTmux : public testing::Test {
  protected:
    Folder folder;
    std::string socket;
    void SetUp() override {
        SKIP_WITHOUT_TOOL("tmux");
        socket = "statsdoor-jobs-" + std::to_string(getpid());
        folder.write("tmux.conf", "set -g default-terminal tmux-256color\n");
        tmux("-f " + (folder / "tmux.conf") + " new-session -d -s jobs -x 80 -y 25 " +
             "'env PS1=\"$ \" ENV= sh -i'");
        ASSERT_TRUE(waitFor([&] { return screen().find("$") != std::string::npos; })) << screen();
    }
    void TearDown() override {
        if (!socket.empty()) tmux("kill-server");
    }
    std::string tmux(const std::string& args) { return tmuxCommand(socket, args); }
    std::string show(const std::string& format) {
        std::string out = tmux("display-message -p -t jobs '" + format + "'");
        while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
            out.pop_back();
        return out;
    }
    std::string screen() { return tmux("capture-pane -p -t jobs"); }
    std::string row(int n) {
        std::istringstream rows(screen());
        std::string line;
        for (int i = 0; i < n && std::getline(rows, line); ++i) {
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        return line;
    }
    static bool waitFor(const std::function<bool()>& done) { return eventually(done); }
    std::string modes() { return commandOutput("stty -g < " + show("#{pane_tty}")); }
};

char processState(int pid) {
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

TEST_F(JobControlTmux, StopGivesTheTerminalBackAndFgTakesItAgain) {
    std::string before = modes();
    tmux("send-keys -t jobs 'TERM=tmux-256color " + std::string(STATSDOOR_TERMINAL_PROBE) +
         " --console=tty " + (folder / "pid") + " " + (folder / "keys") + "' Enter");
    ASSERT_TRUE(waitFor([&] { return row(25) == "ready"; })) << screen();
    EXPECT_EQ(show("#{alternate_on}"), "1");
    int pid = std::atoi(readFile(folder / "pid").c_str());
    ASSERT_GT(pid, 0);
    kill(pid, SIGTSTP);
    EXPECT_TRUE(waitFor([&] { return processState(pid) == 'T'; }));
    EXPECT_TRUE(waitFor([&] { return show("#{alternate_on}") == "0"; }));
    EXPECT_EQ(modes(), before) << "the shell has its terminal as it left it";
    tmux("send-keys -t jobs 'fg' Enter");
    EXPECT_TRUE(waitFor([&] { return show("#{alternate_on}") == "1" && row(25) == "ready"; }))
        << screen();
    EXPECT_NE(modes(), before) << "raw again";
    tmux("send-keys -t jobs a");
    EXPECT_TRUE(waitFor([&] { return readFile(folder / "keys") == "97\n"; }));
    tmux("send-keys -t jobs q");
    EXPECT_TRUE(waitFor([&] { return processState(pid) == '?'; }));
    EXPECT_TRUE(waitFor([&] { return show("#{alternate_on}") == "0"; }));
    EXPECT_EQ(modes(), before);
}

// --- crashes ---------------------------------------------------------------------------------

// A WAV file a player reads: its RIFF and data sizes match the file's length.
bool wavIsWhole(const std::string& path) {
    std::string f = readFile(path);
    auto size32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<unsigned char>(f[at + static_cast<std::size_t>(i)]);
        return v;
    };
    return f.size() >= 44 && f.compare(0, 4, "RIFF") == 0 && f.compare(8, 8, "WAVEfmt ") == 0 &&
           f.compare(36, 4, "data") == 0 && size32(4) == f.size() - 8 &&
           size32(40) == f.size() - 44;
}

// Every fatal signal the machine catches gives back what it holds on the host before it does
// what it did before: the sysop's terminal in its own modes on its main screen, the monitor's
// socket gone, the WAV file whole.
TEST(Crash, EveryFatalSignalGivesBackWhatTheMachineHolds) {
    const std::pair<const char*, int> rows[] = {{"SIGSEGV", SIGSEGV}, {"SIGBUS", SIGBUS},
                                                {"SIGFPE", SIGFPE},   {"SIGILL", SIGILL},
                                                {"SIGABRT", SIGABRT}, {"SIGQUIT", SIGQUIT}};
    for (auto [name, number] : rows) {
        SCOPED_TRACE(name);
        Folder f;
        f.write("QBXINF.CTL", "BBSTYPE DOORSYS\r\n");
        f.write("DOOR.SYS", doorSys("COM0:", "Cy Crash", "1", "2"));
        PtyPeer terminal;
        termios before{};
        ASSERT_EQ(tcgetattr(terminal.master, &before), 0);
        std::string socket = f / "mon/node.sock";
        Launch l;
        l.folder = f.path;
        l.controllingTerminal = terminal.device;
        l.words = {"--console=tty", "--clock=12:00:00", "--monitor=" + socket,
                   "--speaker=wav:" + (f / "music.wav")};
        // No core file in the test's folder, nor anywhere else.
        rlimit core{}, none{0, 0};
        getrlimit(RLIMIT_CORE, &core);
        setrlimit(RLIMIT_CORE, &none);
        pid_t pid = launch(l);
        setrlimit(RLIMIT_CORE, &core);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(eventually([&] {
            return terminal.output().find("Press any key") != std::string::npos &&
                   fs::exists(socket);
        })) << terminal.output();
        termios raw{};
        ASSERT_EQ(tcgetattr(terminal.master, &raw), 0);
        ASSERT_EQ(raw.c_lflag & ICANON, 0u) << "the door holds its terminal raw";
        kill(pid, number);
        int code = waitExit(pid);
        // The signal goes on to end the program, or, under the sanitizers, has them report.
        EXPECT_TRUE(code == 128 + number || (code > 0 && code < 128)) << code;
        EXPECT_TRUE(eventually([&] {
            std::string out = terminal.output();
            std::size_t left = out.rfind("\x1b[?1049l");
            return left != std::string::npos && left > out.rfind("\x1b[?1049h");
        })) << "back on the main screen";
        termios after{};
        ASSERT_EQ(tcgetattr(terminal.master, &after), 0);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
        EXPECT_FALSE(fs::exists(socket));
        EXPECT_TRUE(wavIsWhole(f / "music.wav"));
    }
}

// --- messages that stay -----------------------------------------------------------------------

// What a terminal shows once the program has left the alternate screen.
std::string afterAlternateScreen(const std::string& output) {
    std::size_t left = output.rfind("\x1b[?1049l");
    return left == std::string::npos ? std::string() : output.substr(left);
}

TEST(LastWords, AMissingConfigurationStaysOnTheTerminal) {
    Folder f;
    PtyPeer terminal;
    Launch l;
    l.folder = f.path;
    l.controllingTerminal = terminal.device;
    l.words = {"--console=tty", "--clock=12:00:00"};
    pid_t pid = launch(l);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitExit(pid), 1);
    std::string after;
    EXPECT_TRUE(eventually([&] {
        after = afterAlternateScreen(terminal.output());
        return after.find("ERROR: Configuration file, QBXINF.CTL, is missing!") !=
               std::string::npos;
    })) << terminal.output();
}

// Without a console the last words go to standard error, with a run-time error's file and
// reason; never into a stdio caller's line.
TEST(LastWords, StandardErrorButNeverTheCallersLine) {
    struct Row {
        const char* name;
        bool errorIsTheLine;
    } rows[] = {{"standard error of its own", false},
                {"standard error on the caller's line", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Folder f;
        f.write("QBXINF.CTL", "BBSTYPE SYSOP\r\n"); // no Door.sys: a run-time error
        auto [code, said, callerGot] =
            runOnCallerLine(f.path, {"--com1=stdio", "--clock=12:00:00"}, row.errorIsTheLine);
        EXPECT_EQ(code, 2);
        std::string report = "Runtime error 2 at 0000:0000.";
        std::string why = "statsdoor: " + fs::canonical(f.path).string() +
                          "/Door.sys: No such file or directory\n" + report + "\n";
        if (row.errorIsTheLine) {
            EXPECT_EQ(said, "");
            EXPECT_EQ(callerGot.find("Runtime error"), std::string::npos) << callerGot;
        } else {
            EXPECT_NE(said.find(why), std::string::npos) << said;
        }
    }
}

// A drop file too short to read names itself and how short it is, as a missing file does.
TEST(LastWords, AShortPcboardSysNamesTheFile) {
    Folder f;
    f.write("QBXINF.CTL", "BBSTYPE PCB14\r\n");
    f.write("PCBOARD.SYS", "short");
    auto [code, said, callerGot] =
        runOnCallerLine(f.path, {"--com1=stdio", "--clock=12:00:00"}, false);
    EXPECT_EQ(code, 100);
    std::string why = "statsdoor: " + fs::canonical(f.path).string() +
                      "/PCBOARD.SYS: 5 bytes, shorter than one record of 128\n"
                      "Runtime error 100 at 0000:0000.\n";
    EXPECT_NE(said.find(why), std::string::npos) << said;
}

// The machine's own lines begin with the program's name, as it was started.
TEST(LastWords, TheMachinesOwnLinesBeginWithTheProgramsName) {
    struct Row {
        const char* name;
        std::vector<std::string> words;
        std::string argv0;
        std::string start;
    } rows[] = {
        {"a speaker that cannot be had",
         {"--console=none", "--speaker=wav:" + absentPath("x.wav")},
         "/usr/local/bin/mydoor",
         "mydoor: --speaker=wav:" + absentPath("x.wav") + ": "},
        {"nobody to connect to",
         {"--console=none", "--com1=tcp:127.0.0.1:1"},
         STATSDOOR_BINARY,
         "statsdoor: --com1=tcp:127.0.0.1:1: cannot connect"},
        {"no terminal for tty", {"--console=tty"}, STATSDOOR_BINARY, "statsdoor: --console=tty: "},
        {"a refused setting",
         {"--cd=" + absentPath("node")},
         "door2",
         "door2: --cd=" + absentPath("node") + ": "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Folder f;
        int errors[2];
        ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
        Launch l;
        l.folder = f.path;
        l.words = row.words;
        l.err = errors[1];
        l.argv0 = row.argv0;
        pid_t pid = launch(l);
        close(errors[1]);
        EXPECT_EQ(waitExit(pid), 2);
        std::string said = readAvailable(errors[0], 100);
        close(errors[0]);
        EXPECT_EQ(said.rfind(row.start, 0), 0u) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

// --- start-up failures and normal ends --------------------------------------------------------

// Each start-up failure: the program's own message kept byte for byte, then one line of the
// machine's that names the host's file, reason and setting; the same in the log. In the texts,
// DIR stands for the door's folder.
struct StartRow {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files; // a name ending in / is a folder
    std::vector<std::string> words;                         // before the door's own
    std::vector<std::string> doorWords;
    int code;
    std::string said; // standard error, whole
};

TEST(StartUpFailure, EachSaysWhatToFix) {
    const std::string doorSysCom1 = doorSys("COM1:", "Ann Ant", "1", "2");
    const std::string localLogon =
        "a local logon needs the local keyboard, and there is none (no console, no monitor): ";
    const std::string localFix = "; set BBSTYPE to the host's drop file kind, or give a console "
                                 "(--console=tty or a terminal device)\n";
    const std::string noConfig = "ERROR: Configuration file, QBXINF.CTL, is missing!\nstatsdoor: "
                                 "configuration file not opened: DIR/";
    const std::string configFix = "; the door's folder goes in --cd= or --append=\n";
    const std::string invalid = "ERROR: Invalid parameter\nstatsdoor: DIR/QBXINF.CTL line ";
    const StartRow rows[] = {
        {"a misspelt BBSTYPE with no keyboard",
         {{"QBXINF.CTL", "BBSTYP DOORSYS\r\n"}, {"DOOR.SYS", doorSysCom1}},
         {},
         {},
         1,
         "statsdoor: " + localLogon +
             "DIR/QBXINF.CTL has no BBSTYPE line, and LOCAL is the default" + localFix},
        {"BBSTYPE LOCAL with no keyboard",
         {{"QBXINF.CTL", "STATUS ON\r\nBBSTYPE LOCAL\r\n"}},
         {},
         {},
         1,
         "statsdoor: " + localLogon + "DIR/QBXINF.CTL line 2 says BBSTYPE LOCAL" + localFix},
        {"/L with no keyboard",
         {{"QBXINF.CTL", "BBSTYPE DOORSYS\r\n"}},
         {},
         {"/L"},
         1,
         "statsdoor: " + localLogon + "/L on the door's command line asks for it" + localFix},
        {"no configuration file where --cd and --append say",
         {{"node/", ""}, {"door/", ""}},
         {"--cd=DIR/node", "--append=DIR/door"},
         {},
         1,
         noConfig +
             "node/QBXINF.CTL: No such file or directory (looked for in DIR/node, then "
             "DIR/door)" +
             configFix},
        {"a configuration file that is a folder",
         {{"QBXINF.CTL/", ""}},
         {},
         {},
         1,
         noConfig + "QBXINF.CTL: Is a directory" + configFix},
        {"a value STATUS does not take",
         {{"QBXINF.CTL", "BBSTYPE DOORSYS\r\nSTATUS MAYBE\r\n"}},
         {},
         {},
         0,
         invalid + "2: STATUS MAYBE: the values are ON and OFF\n"},
        {"BBSTYPE without a value",
         {{"QBXINF.CTL", "BBSTYPE\r\n"}},
         {},
         {},
         0,
         invalid + "1: BBSTYPE without a value: the values are LOCAL, SYSOP, PCB12, WWIV, QUICK, "
                   "RBBS, PHOENIX, WILDCAT, PCB14, DOORSYS, SPITFIRE, 2AM, DOOR32\n"},
        {"a wrong /P",
         {{"QBXINF.CTL", "BBSTYPE DOORSYS\r\n"}},
         {},
         {"/PDIR/nowhere/"},
         0,
         "ERROR: Cannot load DOOR.SYS\nstatsdoor: drop file not opened: DIR/nowhere/DOOR.SYS: No "
         "such file or directory; its folder is /P on the door's command line, else the DOS "
         "current directory (--cd)\n"},
        {"a folder with DOOR32.SYS only",
         {{"QBXINF.CTL", "BBSTYPE DOORSYS\r\n"}, {"door32.sys", "2\r\n5\r\n38400\r\n"}},
         {},
         {},
         0,
         "ERROR: Cannot load DOOR.SYS\nstatsdoor: drop file not opened: DIR/DOOR.SYS: No such file "
         "or directory; its folder is /P on the door's command line, else the DOS current "
         "directory (--cd); the folder holds DOOR32.SYS (BBSTYPE DOOR32)\n"},
        {"a port nobody wired",
         {{"QBXINF.CTL", "BBSTYPE DOORSYS\r\n"}, {"DOOR.SYS", doorSys("COM2:", "Ann", "1", "2")}},
         {"--com1=stdio"},
         {},
         0,
         "statsdoor: DIR/DOOR.SYS names COM2, and no line is wired to it: give --com2=LINE "
         "(stdio, fd:N, tcp:HOST:PORT, listen:[HOST:]PORT or tty:DEVICE); --com1=stdio is "
         "given\n"},
        // The drop file's path as the host writes it, whatever /P's closing separator.
        {"a port nobody wired, /P with the host's separator",
         {{"node/QBXINF.CTL", "BBSTYPE DOORSYS\r\n"},
          {"node/DOOR.SYS", doorSys("COM2:", "Ann", "1", "2")}},
         {"--cd=DIR/node"},
         {"/PDIR/node/"},
         0,
         "statsdoor: DIR/node/DOOR.SYS names COM2, and no line is wired to it: give --com2=LINE "
         "(stdio, fd:N, tcp:HOST:PORT, listen:[HOST:]PORT or tty:DEVICE); --com1=stdio is "
         "given\n"},
        {"a port nobody wired, /P without one",
         {{"node/QBXINF.CTL", "BBSTYPE DOORSYS\r\n"},
          {"node/DOOR.SYS", doorSys("COM2:", "Ann", "1", "2")}},
         {"--cd=DIR/node"},
         {"/PDIR/node"},
         0,
         "statsdoor: DIR/node/DOOR.SYS names COM2, and no line is wired to it: give --com2=LINE "
         "(stdio, fd:N, tcp:HOST:PORT, listen:[HOST:]PORT or tty:DEVICE); --com1=stdio is "
         "given\n"},
    };
    for (const StartRow& row : rows) {
        SCOPED_TRACE(row.name);
        Folder f;
        std::string dir = fs::canonical(f.path).string();
        auto place = [&](std::string text) {
            for (std::size_t at; (at = text.find("DIR")) != std::string::npos;)
                text.replace(at, 3, dir);
            return text;
        };
        for (const auto& [name, bytes] : row.files) {
            if (name.ends_with("/"))
                fs::create_directories(f / name);
            else
                f.write(name, bytes);
        }
        std::vector<std::string> words = {"--console=none", "--clock=12:00:00",
                                          "--log=" + (f / "log")};
        if (std::ranges::find(row.words, "--com1=stdio") == row.words.end())
            words.push_back("--com1=stdio");
        for (const std::string& word : row.words)
            words.push_back(place(word));
        words.push_back("--");
        for (const std::string& word : row.doorWords)
            words.push_back(place(word));
        CallerRun run = runOnCallerLine(f.path, words);
        EXPECT_EQ(run.code, row.code);
        EXPECT_EQ(run.said, place(row.said));
        std::string machineLine = place(row.said).substr(place(row.said).find("statsdoor: ") + 11);
        machineLine.pop_back();
        std::string log = readFile(f / "log");
        EXPECT_NE(log.find(machineLine), std::string::npos) << log;
        EXPECT_NE(log.find(": end: exit code " + std::to_string(row.code)), std::string::npos)
            << log;
    }
}

// A hang-up and the time limit are the door's normal ends: logged, nothing on standard error.
TEST(NormalEnd, AHangUpAndTheTimeLimitAreQuiet) {
    struct Row {
        const char* name;
        std::string port;
        bool hangUp;
        std::string logged;
    } rows[] = {
        {"the caller hangs up", "COM1:", true, "carrier lost"},
        {"the time limit", "COM0:", false, "time limit reached"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Folder f;
        f.write("QBXINF.CTL", "BBSTYPE DOORSYS\r\nMAXTIME 1\r\n");
        f.write("DOOR.SYS", doorSys(row.port, "Ann Ant", "1", "2"));
        SocketPair caller;
        int errors[2];
        ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
        Launch l;
        l.folder = f.path;
        // A monitor a sysop may attach to: the local caller's key wait waits for his key.
        l.words = {"--console=none", "--clock=12:00:00", "--log=" + (f / "log"),
                   "--monitor=" + (f / "mon/node.sock")};
        if (row.hangUp) {
            l.words.push_back("--com1=stdio");
            l.in = l.out = caller.door;
        }
        l.err = errors[1];
        pid_t pid = launch(l);
        caller.closeDoorEnd();
        close(errors[1]);
        if (row.hangUp) {
            receiveUntil(caller.peer, pressAnyKey);
            caller.closePeer();
        }
        EXPECT_EQ(waitExit(pid), 0);
        std::string said = readAvailable(errors[0], 100);
        close(errors[0]);
        EXPECT_EQ(said, "");
        std::string log = readFile(f / "log");
        EXPECT_NE(log.find(": " + row.logged + "\n"), std::string::npos) << log;
        EXPECT_NE(log.find(": end: exit code 0"), std::string::npos) << log;
    }
}

// A refused setting is logged wherever --log stands in the line, and said on standard error
// unless that is the caller's line.
TEST(RefusedSetting, LoggedWhereverTheLogStandsAndNeverIntoTheCallersLine) {
    struct Row {
        const char* name;
        std::vector<std::string> words; // LOG: the log's path, MISSING: a folder nobody made
        bool errorIsTheLine;
        std::string refusal;
    } rows[] = {
        {"the log first, stderr the caller's",
         {"--log=LOG", "--append=MISSING", "--com1=stdio"},
         true,
         "--append=MISSING: not a folder"},
        {"the log after the refused one, as two words",
         {"--append=MISSING", "--com1=stdio", "--log", "LOG"},
         true,
         "--append=MISSING: not a folder"},
        {"stderr of its own",
         {"--log=LOG", "--append=MISSING", "--com1=stdio"},
         false,
         "--append=MISSING: not a folder"},
        {"a setting after --",
         {"--console=none", "--", "/N1", "--log=LOG"},
         false,
         "--log=LOG: a machine setting after the program's words or --: the machine's settings "
         "go before them"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Folder f;
        auto place = [&](std::string text) {
            for (auto [mark, path] : {std::pair{"LOG", f / "door.log"}, {"MISSING", f / "gone"}})
                for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
                    text.replace(at, std::string_view(mark).size(), path);
            return text;
        };
        std::vector<std::string> words;
        for (const std::string& word : row.words)
            words.push_back(place(word));
        auto [code, said, callerGot] = runOnCallerLine(f.path, words, row.errorIsTheLine);
        EXPECT_EQ(code, 2);
        std::string line = "statsdoor: " + place(row.refusal);
        EXPECT_EQ(callerGot, "");
        EXPECT_EQ(said, row.errorIsTheLine ? "" : line + "\n");
        std::string log = readFile(f / "door.log");
        EXPECT_NE(log.find(": refused: " + line + "\n"), std::string::npos) << log;
    }
}

TEST(DoorVersion, TheProgramsAndTheKits) {
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    Folder f;
    Launch l;
    l.folder = f.path;
    l.words = {"--console=none", "--version"};
    l.out = out[1];
    pid_t pid = launch(l);
    close(out[1]);
    EXPECT_EQ(waitExit(pid), 0);
    std::string said = readAvailable(out[0], 100);
    close(out[0]);
    EXPECT_TRUE(std::regex_match(said, std::regex("statsdoor [0-9.]+ \\(door kit [0-9.]+\\)\n")))
        << said;
}

// --- the event log ----------------------------------------------------------------------------

// Two doors on two nodes append to one log at once: every line is whole, with the time and its
// node, and each door's events are all there.
TEST(EventLog, TwoDoorsAtOnceWriteWholeLines) {
    Folder f;
    f.write("QBXINF.CTL", "BBSTYPE DOORSYS\r\nSTATUS ON\r\n");
    f.write("node1/DOOR.SYS", doorSys("COM0:", "Alice Aardvark", "1", "1"));
    // A control character in a name is shown, not acted on.
    f.write("node2/DOOR.SYS", doorSys("COM0:",
                                      "Bob\x01"
                                      "Bobbins",
                                      "2", "2"));
    std::string log = f / "doors.log";
    PtyPeer consoles[2];
    pid_t pids[2];
    for (int n = 0; n < 2; ++n) {
        std::string node = std::to_string(n + 1);
        Launch l;
        l.folder = f / ("node" + node);
        l.words = {"--console=" + consoles[n].device,
                   "--append=" + f.path,
                   "--log=" + log,
                   "--clock=12:00:00",
                   "--",
                   "/N" + node};
        pids[n] = launch(l);
        ASSERT_GT(pids[n], 0);
    }
    for (PtyPeer& console : consoles)
        ASSERT_TRUE(
            eventually([&] { return console.output().find("Press any") != std::string::npos; }));
    // The sysop's Up key, many times on both nodes: a line each, the two doors at once.
    constexpr int rounds = 10, keysPerRound = 20;
    auto upLines = [&](int node) {
        std::string text = readFile(log);
        std::string tag = "node " + std::to_string(node) + " [";
        int count = 0;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            if (line.find(tag) != std::string::npos &&
                line.find("sysop key Up") != std::string::npos)
                ++count;
        return count;
    };
    for (int round = 1; round <= rounds; ++round) {
        std::string keys;
        for (int k = 0; k < keysPerRound; ++k)
            keys += "\x1b[A";
        for (PtyPeer& console : consoles)
            console.type(keys);
        ASSERT_TRUE(eventually([&] {
            return upLines(1) == round * keysPerRound && upLines(2) == round * keysPerRound;
        })) << readFile(log);
    }
    for (int n = 0; n < 2; ++n) {
        consoles[n].type("q");
        EXPECT_EQ(waitExit(pids[n]), 0);
    }
    std::string text = readFile(log);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::regex whole("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} node [0-9?] "
                     "\\[[0-9]+\\]: (start: .*|sysop key Up: 2 minutes more|end: exit code 0 "
                     "after [0-9.]+ s)");
    std::istringstream lines(text);
    int starts = 0, ends = 0, total = 0;
    for (std::string line; std::getline(lines, line); ++total) {
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
        starts += line.find(": start: ") != std::string::npos;
        ends += line.find(": end: ") != std::string::npos;
    }
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(ends, 2);
    EXPECT_EQ(total, 2 * (rounds * keysPerRound + 2));
    // The caller's name as read, and nothing else of the drop file.
    EXPECT_NE(text.find("node 1 [" + std::to_string(pids[0]) + "]: start: statsdoor in " +
                        fs::canonical(f / "node1").string() + ", drop file " +
                        fs::canonical(f / "node1").string() +
                        "/DOOR.SYS, caller Alice Aardvark, "
                        "no line, console " +
                        consoles[0].device),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("caller Bob?Bobbins, "), std::string::npos) << text;
}

// The log is the sysop's record of every call: each start adds to it, and the lines already
// there (another node's, yesterday's) stay as they were.
TEST(EventLog, KeepsTheLinesItHadWhenTheDoorStarts) {
    Folder f;
    f.write("QBXINF.CTL", "BBSTYPE DOORSYS\r\nMAXTIME 1\r\n");
    f.write("DOOR.SYS", doorSys("COM0:", "Ann Ant", "1", "2"));
    const std::string before = "2026-12-31 23:59:59 node 2 [99]: end: exit code 0 after 1.0 s\n";
    f.write("log", before);
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        Launch l;
        l.folder = f.path;
        l.words = {"--console=none", "--clock=12:00:00", "--log=" + (f / "log"),
                   "--monitor=" + (f / "mon/node.sock")};
        EXPECT_EQ(waitExit(launch(l)), 0); // the time limit ends it
        std::string log = readFile(f / "log");
        EXPECT_EQ(log.rfind(before, 0), 0u) << log;
        std::size_t starts = 0;
        for (std::size_t at = log.find(": start: "); at != std::string::npos;
             at = log.find(": start: ", at + 1))
            ++starts;
        EXPECT_EQ(starts, static_cast<std::size_t>(run)) << log;
    }
}

// A log that is no plain file is passed over with one line, and the door goes on (here to its
// missing configuration): a FIFO that nobody reads would hold the door in open() for ever, and a
// link would lead the lines into a file of someone else's.
TEST(EventLog, ALogThatIsNoPlainFileIsPassedOverWithOneLine) {
    struct Row {
        const char* name;
        std::function<void(const std::string& log, const std::string& other)> make;
        std::string reason;
    } rows[] = {
        {"a FIFO nobody reads",
         [](const std::string& log, const std::string&) {
             ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
         },
         "is not a regular file"},
        {"a link to another file",
         [](const std::string& log, const std::string& other) {
             ASSERT_EQ(symlink(other.c_str(), log.c_str()), 0);
         },
         "is a symbolic link"},
        {"a folder",
         [](const std::string& log, const std::string&) { ASSERT_TRUE(fs::create_directory(log)); },
         "Is a directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Folder f;
        f.write("other", "private\n");
        row.make(f / "log", f / "other");
        int errors[2];
        ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
        Launch l;
        l.folder = f.path;
        l.words = {"--console=none", "--log=" + (f / "log")};
        l.err = errors[1];
        pid_t pid = launch(l);
        close(errors[1]);
        EXPECT_EQ(waitExit(pid), 1);
        std::string said = readAvailable(errors[0], 100);
        close(errors[0]);
        EXPECT_EQ(said.substr(0, said.find('\n') + 1), "statsdoor: --log=" + (f / "log") + ": " +
                                                           row.reason +
                                                           "; going on without the log\n");
        EXPECT_NE(said.find("ERROR: Configuration file, QBXINF.CTL, is missing!"),
                  std::string::npos)
            << said;
        EXPECT_EQ(readFile(f / "other"), "private\n");
    }
}

// --- the waiting door -------------------------------------------------------------------------

// The minutes the status line shows (column 70 of the bottom row), and what it shows when drawn
// now.
int shownMinutes() {
    std::string row = screenRow(25);
    return row.size() > 69 ? std::atoi(row.substr(69).c_str()) : -1;
}
int minutesToShow() {
    int elapsed = static_cast<int>((machineMillisOfDay() / 1000 - 12 * 3600) / 60);
    return session.timeLeft - 1 + session.timeAdjust - elapsed;
}

// A long quiet wait does not slow the status line: within a second of the machine's clock after
// the sysop's Up key, the line shows the two minutes more.
TEST(IdleCadence, TheStatusLineFollowsAnUpKeyWithinASecond) {
    startLocalSession("STATUS ON\r\n");
    std::uint32_t upAt = 0, shownAt = 0;
    Script script({
        // A minute of quiet first: the machine has long gone over to its longer waits.
        {[] { return machineMillisOfDay() >= 12 * 3600000u + 60000; },
         [&] {
             upAt = machineMillisOfDay();
             crtPushKey(0, pcScan::up);
         }},
        {[] { return session.timeAdjust == 2 && shownMinutes() == minutesToShow(); },
         [&] {
             shownAt = machineMillisOfDay();
             crtPushKey('q', 0);
         }},
    });
    int code = runSession([] {
        std::uint8_t key = 0;
        doorReadChar(key);
    });
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(script.done()) << sessionEndScreen;
    EXPECT_EQ(session.timeAdjust, 2);
    EXPECT_LT(shownAt - upAt, 1000u) << "the status line came round " << shownAt - upAt
                                     << " ms of the machine's clock after the key";
}

} // namespace
