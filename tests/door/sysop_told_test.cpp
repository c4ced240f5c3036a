// What the sysop is told where he looks: a door tried by hand in his own terminal, a log the
// door cannot open or write, the figures file missing from the current directory while the drop
// file was found elsewhere, two nodes' doors in one folder, a local drop file with a caller's
// line wired. The built program, started as a host (or the sysop) starts it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/host/users.h"
#include "tests/harness.h"
#include "tests/host_process.h"
#include "tests/pty_console.h"
#include "tests/serial_fixtures.h"

namespace {

namespace fs = std::filesystem;

const std::string keyPrompt = "Press any key to continue.";
const std::string sampleDoorSys = STATSDOOR_SOURCE_DIR "/samples/remote/DOOR.SYS";

// A node folder with the sample caller on COM1, and a door folder with the configuration, as
// the guide lays them out.
void layOutNode(const Folder& f, const std::string& node = "bbs/node1") {
    f.write("bbs/doors/stats/QBXINF.CTL",
            "BBSTYPE DOORSYS\r\nSYSOPFIRST Jim\r\nSYSOPLAST Sysop\r\n");
    fs::create_directories(f / node);
    fs::copy_file(sampleDoorSys, f / (node + "/DOOR.SYS"), fs::copy_options::overwrite_existing);
}

// The guide's command line for a node folder, with settings of the test's in front.
std::vector<std::string> entry(const Folder& f, std::vector<std::string> settings,
                               const std::string& node = "bbs/node1", int number = 1) {
    settings.push_back("--cd=" + (f / node));
    settings.push_back("--append=" + (f / "bbs/doors/stats"));
    settings.push_back("--com1=stdio");
    settings.push_back("--");
    settings.push_back("/P" + (f / node) + "/");
    settings.push_back("/N" + std::to_string(number));
    return settings;
}

struct TerminalRun {
    int code;
    std::string screen; // all the terminal was sent
};

// The door on a terminal of its own that is also its stdio line: the sysop's terminal when he
// tries the entry by hand, or a host's pty (WWIV's STDIO mode gives one through a shell), which
// look the same from the door. A door that shows its screen gets a key.
TerminalRun onTerminal(const Folder& f, const std::vector<std::string>& words) {
    PtyPeer pty;
    Launch l;
    l.folder = f.path;
    l.words = words;
    l.controllingTerminal = pty.device;
    pid_t pid = launch(l);
    int status = 0;
    bool ended = false;
    eventually([&] {
        ended = ended || waitpid(pid, &status, WNOHANG) == pid;
        return ended || pty.output().find(keyPrompt) != std::string::npos;
    });
    if (!ended) pty.type("x");
    int code = ended ? (WIFEXITED(status) ? WEXITSTATUS(status) : -1) : waitExit(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the last bytes drained
    return {code, pty.output()};
}

// --- a door tried by hand ---------------------------------------------------------------------

struct ByHandRow {
    const char* name;
    std::function<std::vector<std::string>(const Folder&)> words;
    int code;
    std::string said; // what the sysop reads, from the line's start; DIR is the scratch folder
};

// With --by-hand, as the guide's line has it, the machine's line reaches the terminal after the
// door; the same line on a host's pty (no --by-hand) never reaches its caller.
TEST(ByHand, EveryFailureOfTheStartReachesTheSysopsTerminalAndNeverAHostsCaller) {
    const ByHandRow rows[] = {
        {"a typing error in --cd",
         [](const Folder& f) {
             std::vector<std::string> w = entry(f, {});
             w[0] = "--cd=" + (f / "bbs/nod1");
             return w;
         },
         2, "statsdoor: --cd=DIR/bbs/nod1: not a folder"},
        {"a setting after --",
         [](const Folder& f) {
             std::vector<std::string> w = entry(f, {});
             w.push_back("--log=" + (f / "x.log"));
             return w;
         },
         2, "statsdoor: --log=DIR/x.log: a machine setting after the program's words or --"},
        {"a wrong /P without a log",
         [](const Folder& f) {
             std::vector<std::string> w = entry(f, {});
             w[w.size() - 2] = "/P" + (f / "bbs/node9/");
             return w;
         },
         0, "statsdoor: drop file not opened: DIR/bbs/node9/DOOR.SYS: No such file or directory"},
        {"a log it cannot open",
         [](const Folder& f) { return entry(f, {"--log=" + (f / "absent/doors.log")}); }, 0,
         "statsdoor: --log=DIR/absent/doors.log: No such file or directory; going on without the "
         "log"},
    };
    for (const ByHandRow& row : rows) {
        SCOPED_TRACE(row.name);
        Folder f;
        layOutNode(f);
        std::string said = row.said;
        for (std::size_t at; (at = said.find("DIR")) != std::string::npos;)
            said.replace(at, 3, f.path);
        std::vector<std::string> words = row.words(f);
        TerminalRun host = onTerminal(f, words);
        EXPECT_EQ(host.code, row.code);
        EXPECT_EQ(host.screen.find("statsdoor:"), std::string::npos)
            << "a host's caller is shown the machine's line:\n"
            << host.screen;
        words.insert(words.begin(), "--by-hand");
        TerminalRun byHand = onTerminal(f, words);
        EXPECT_EQ(byHand.code, row.code);
        EXPECT_NE(byHand.screen.find(said), std::string::npos) << byHand.screen;
        // After the door: the caller's screen is behind it.
        std::size_t lastSequence = byHand.screen.rfind("\x1b[");
        if (lastSequence != std::string::npos) {
            EXPECT_GT(byHand.screen.rfind(said), lastSequence) << byHand.screen;
        }
    }
}

// --- a log that cannot be had ------------------------------------------------------------------

struct CallerEnd {
    int code;
    std::string said;   // standard error
    std::string caller; // what the caller received
};

// The door with its caller on a socket as its stdio line and standard error a pipe (or the
// caller's socket too, as inetd gives it); the caller presses a key once the screen is up.
CallerEnd runForCaller(const Folder& f, const std::vector<std::string>& words,
                       bool errorIsTheLine = false, const std::string& program = {}) {
    int line[2], errors[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0 ||
        pipe2(errors, O_CLOEXEC) != 0)
        return {-3, {}, {}};
    Launch l;
    l.folder = f.path;
    if (!program.empty()) {
        // Through a shell of the test's, as a host may start it (limits set first).
        l.program = "/bin/sh";
        l.argv0 = "sh";
        std::string command = program;
        for (const std::string& w : words)
            command += " '" + w + "'";
        l.words = {"-c", command};
    } else {
        l.words = words;
    }
    l.in = l.out = line[0];
    l.err = errorIsTheLine ? line[0] : errors[1];
    pid_t pid = launch(l);
    close(line[0]);
    close(errors[1]);
    std::string caller = receiveUntil(line[1], keyPrompt);
    if (caller.find(keyPrompt) != std::string::npos && write(line[1], "x", 1) != 1) caller += "?";
    int code = waitExit(pid);
    caller += readAvailable(line[1], 100);
    CallerEnd end{code, readAvailable(errors[0], 100), caller};
    close(line[1]);
    close(errors[0]);
    return end;
}

// A log the door cannot open costs the caller nothing: the door runs for him, and the sysop is
// told once, with the reason (the FIFO, the link and the folder: EventLog in host_life_test).
TEST(UnwritableLog, TheDoorGoesOnForItsCallerAndSaysWhy) {
    Folder f;
    layOutNode(f);
    std::string log = f / "absent/doors.log";
    CallerEnd end = runForCaller(f, entry(f, {"--log=" + log}));
    EXPECT_EQ(end.code, 0);
    EXPECT_NE(end.caller.find("Johnny D"), std::string::npos) << "the caller's screen";
    EXPECT_EQ(end.said, "statsdoor: --log=" + log +
                            ": No such file or directory; going on without the log\n");
    // Standard error the caller's line (inetd): he is never shown it.
    CallerEnd inetd = runForCaller(f, entry(f, {"--log=" + log}), true);
    EXPECT_EQ(inetd.code, 0);
    EXPECT_NE(inetd.caller.find("Johnny D"), std::string::npos);
    EXPECT_EQ(inetd.caller.find("statsdoor:"), std::string::npos) << inetd.caller;
}

// The first line of the sysop's screen says it while the door runs, on his terminal and on a
// monitor he attaches; the line stays for the end too.
TEST(UnwritableLog, TheSysopsScreenAndMonitorSayItOnTheirTopRow) {
    Folder f;
    layOutNode(f);
    std::string log = f / "absent/doors.log";
    std::string line =
        "statsdoor: --log=" + log + ": No such file or directory; going on without the log";
    PtyPeer console;
    int caller[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, caller), 0);
    Launch l;
    l.folder = f.path;
    l.words =
        entry(f, {"--console=" + console.device, "--monitor=" + (f / "door.sock"), "--log=" + log});
    l.in = l.out = caller[0];
    pid_t pid = launch(l);
    close(caller[0]);
    receiveUntil(caller[1], keyPrompt);
    // Longer than the terminal's 80 columns: on its top rows, the path whole.
    ASSERT_GT(line.size(), 80u);
    EXPECT_TRUE(eventually([&] {
        std::string shown = console.output();
        return shown.find(line.substr(0, 80)) != std::string::npos &&
               shown.find(line.substr(80)) != std::string::npos;
    })) << console.output();
    // A monitor's first message after its attach is the line, before the screen.
    int monitor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = f / "door.sock";
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(connect(monitor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const char attach[] = {'A', 0, 0, 0, 0};
    ASSERT_EQ(write(monitor, attach, sizeof attach), 5);
    std::string got = receiveUntil(monitor, "going on without the log");
    ASSERT_GE(got.size(), 5u);
    EXPECT_EQ(got[0], 'N');
    std::string text = line.substr(std::string("statsdoor: ").size());
    EXPECT_EQ(got.substr(5, text.size()), text);
    close(monitor);
    EXPECT_EQ(write(caller[1], "x", 1), 1);
    EXPECT_EQ(waitExit(pid), 0);
    close(caller[1]);
}

// A log of another user's (the sysop tried the entry as root first): the refusal names the
// file's owner and mode, and whom the door runs as.
TEST(UnwritableLog, AnotherUsersLogIsNamedWithItsOwnerAndMode) {
    if (geteuid() != 0 || commandOutput("command -v setpriv").empty())
        GTEST_SKIP() << "needs root and setpriv to run the door as another user";
    Folder f;
    layOutNode(f);
    f.write("doors.log", "");
    ASSERT_EQ(chmod((f / "doors.log").c_str(), 0644), 0);
    // The door's user may enter the test's folders, as a host's may, for this run.
    std::vector<std::pair<std::string, fs::perms>> opened;
    for (fs::path up = f.path; up != scratchFolder() && up.has_parent_path(); up = up.parent_path())
        opened.emplace_back(up.string(), fs::status(up).permissions());
    opened.emplace_back(scratchFolder(), fs::status(scratchFolder()).permissions());
    for (const auto& [folder, mode] : opened)
        chmod(folder.c_str(), 0755);
    CallerEnd end = runForCaller(f, entry(f, {"--log=" + (f / "doors.log")}), false,
                                 "exec setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                     std::string(STATSDOOR_BINARY));
    for (const auto& [folder, mode] : opened)
        fs::permissions(folder, mode);
    EXPECT_EQ(end.code, 0);
    EXPECT_NE(end.caller.find("Johnny D"), std::string::npos);
    EXPECT_EQ(end.said, "statsdoor: --log=" + (f / "doors.log") + ": Permission denied: the file " +
                            (f / "doors.log") +
                            " belongs to root:root (mode 0644), and this program runs as " +
                            hostUserName(65534) + "; going on without the log\n");
}

// A log that stops taking lines (here the host's file size limit): said once, and the door goes
// on, where a file at the limit would otherwise end the program with SIGXFSZ.
TEST(UnwritableLog, ALogThatStopsTakingLinesIsSaidOnce) {
    Folder f;
    layOutNode(f);
    f.write("doors.log", std::string(1024, '.')); // at the limit of ulimit -f 1
    CallerEnd end = runForCaller(f, entry(f, {"--log=" + (f / "doors.log")}), false,
                                 "ulimit -f 1; exec " + std::string(STATSDOOR_BINARY));
    EXPECT_EQ(end.code, 0);
    EXPECT_NE(end.caller.find("Johnny D"), std::string::npos);
    EXPECT_EQ(end.said, "statsdoor: --log=" + (f / "doors.log") +
                            ": File too large; going on without the log\n");
    EXPECT_EQ(fs::file_size(f / "doors.log"), 1024u);
}

// --- the figures file and the current directory ------------------------------------------------

// The drop file read from its node's folder, the door started elsewhere without --cd: the
// run-time error for the figures file says which setting mends it.
TEST(FiguresFile, MissingFromTheCurrentDirectoryNamesTheSettingThatMendsIt) {
    Folder f;
    layOutNode(f);
    fs::create_directories(f / "home");
    std::vector<std::string> words = {"--append=" + (f / "bbs/doors/stats"),
                                      "--log=" + (f / "doors.log"),
                                      "--com1=stdio",
                                      "--",
                                      "/P" + (f / "bbs/node1/"),
                                      "/N1"};
    Folder started; // the folder the host starts the door in, without a Door.sys
    fs::copy_file(f / "bbs/doors/stats/QBXINF.CTL", started / "QBXINF.CTL");
    CallerEnd end = runForCaller(started, words);
    EXPECT_EQ(end.code, 2);
    std::string current = fs::canonical(started.path).string();
    std::string fix = "the drop file " + (f / "bbs/node1/DOOR.SYS") + " was read in " +
                      (f / "bbs/node1") + ", and the current directory is " + current +
                      ": --cd=" + (f / "bbs/node1") +
                      " makes the node's folder the current directory (or --append=DIR finds "
                      "Door.sys in DIR)";
    EXPECT_NE(end.said.find("statsdoor: " + current +
                            "/Door.sys: No such file or directory\n"
                            "statsdoor: " +
                            fix + "\nRuntime error 2 at 0000:0000.\n"),
              std::string::npos)
        << end.said;
    EXPECT_NE(readFile(f / "doors.log").find("Door.sys (No such file or directory); " + fix),
              std::string::npos)
        << readFile(f / "doors.log");
}

// --- two doors in one node folder --------------------------------------------------------------

// A door that waits for its caller's key, on a socket line.
struct WaitingDoor {
    int line[2] = {-1, -1};
    pid_t pid = -1;
    WaitingDoor(const Folder& f, const std::vector<std::string>& words) {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0) return;
        Launch l;
        l.folder = f.path;
        l.words = words;
        l.in = l.out = line[0];
        pid = launch(l);
        close(line[0]);
        receiveUntil(line[1], keyPrompt);
    }
    ~WaitingDoor() {
        if (pid > 0 && running(pid)) {
            if (write(line[1], "x", 1) != 1) kill(pid, SIGKILL);
            waitExit(pid);
        }
        close(line[1]);
    }
    WaitingDoor(const WaitingDoor&) = delete;
    WaitingDoor& operator=(const WaitingDoor&) = delete;
};

// Two nodes wired to one folder would show the second caller the first's figures: the second
// door says so in the log and to the sysop, and goes on. Doors of one node in one folder (a
// telnet service of its own showing every caller the one sample node) are no fault.
TEST(NodeFolder, ASecondNodesDoorInTheSameFolderIsSaid) {
    Folder f;
    layOutNode(f);
    WaitingDoor first(f, entry(f, {"--log=" + (f / "one.log")}, "bbs/node1", 1));
    ASSERT_NE(readFile(f / "one.log").find("start:"), std::string::npos);
    CallerEnd sameNode = runForCaller(f, entry(f, {"--log=" + (f / "same.log")}, "bbs/node1", 1));
    EXPECT_EQ(sameNode.code, 0);
    EXPECT_EQ(readFile(f / "same.log").find("warning:"), std::string::npos)
        << readFile(f / "same.log");
    CallerEnd second = runForCaller(f, entry(f, {"--log=" + (f / "two.log")}, "bbs/node1", 2));
    EXPECT_EQ(second.code, 0);
    EXPECT_NE(second.caller.find("Johnny D"), std::string::npos) << "the door goes on";
    std::string line = "the door of node 1 runs in " + (f / "bbs/node1") +
                       " too: each node needs a folder of its own (--cd= and /P), or its caller "
                       "is shown the other's drop file and figures";
    EXPECT_NE(readFile(f / "two.log").find("node 2 ["), std::string::npos);
    EXPECT_NE(readFile(f / "two.log").find(": warning: " + line + "\n"), std::string::npos)
        << readFile(f / "two.log");
    EXPECT_EQ(second.said, "statsdoor: " + line + "\n");
    EXPECT_EQ(readFile(f / "one.log").find("warning:"), std::string::npos);
    // Each in a folder of its own: nothing to say.
    layOutNode(f, "bbs/node2");
    CallerEnd own = runForCaller(f, entry(f, {"--log=" + (f / "own.log")}, "bbs/node2", 2));
    EXPECT_EQ(own.said, "");
}

// --- a local drop file with a caller's line ------------------------------------------------------

// A drop file that says local while the host wires its caller's line: the caller would sit
// before a blank screen. Said at the start, with the fix; never on the caller's line.
TEST(LocalDropFile, WithACallersLineWiredIsSaidAtTheStart) {
    Folder f;
    layOutNode(f);
    std::string doorSys = readFile(sampleDoorSys);
    doorSys.replace(0, 5, "COM0:");
    f.write("bbs/node1/DOOR.SYS", doorSys);
    int line[2], errors[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line), 0);
    ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
    Launch l;
    l.folder = f.path;
    l.words = entry(f, {"--log=" + (f / "doors.log")});
    l.in = l.out = line[0];
    l.err = errors[1];
    pid_t pid = launch(l);
    close(line[0]);
    close(errors[1]);
    std::string warning = (f / "bbs/node1/DOOR.SYS") +
                          " names a local caller (no port), and a local session sends the caller "
                          "nothing, yet --com1=stdio is wired: a caller on it sees a blank screen "
                          "until he hangs up; have the host write the caller's port (DOOR.SYS "
                          "line 1 COM1:, DOOR32.SYS comm type 2) or set BBSTYPE to a drop file it "
                          "writes with the port, or leave the line out for a local logon";
    // At the start, while the door still runs: in the log and on standard error.
    EXPECT_TRUE(eventually([&] {
        return readFile(f / "doors.log").find("warning: " + warning) != std::string::npos;
    })) << readFile(f / "doors.log");
    std::string said;
    EXPECT_TRUE(eventually([&] {
        said += readAvailable(errors[0], 10);
        return said.find(warning) != std::string::npos;
    })) << said;
    EXPECT_TRUE(running(pid));
    close(line[1]); // the caller hangs up
    EXPECT_EQ(waitExit(pid), 129);
    said += readAvailable(errors[0], 100);
    EXPECT_EQ(said, "statsdoor: " + warning + "\n") << "said once";
    close(errors[0]);
}

} // namespace
