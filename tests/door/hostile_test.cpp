// A hostile caller or a broken file: option talk that is never read, a hang-up behind unread
// input, files that never end or never open, a drop folder told apart by case, a full disk
// under the speaker's recording.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "door/statsdoor.h"
#include "kit/comm/port.h"
#include "kit/config/config.h"
#include "kit/dropfiles/dropfiles.h"
#include "kit/session/session.h"
#include "platform/board.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/serial.h"
#include "tests/caller_port.h"
#include "tests/serial_fixtures.h"

namespace {

// --- the caller's line ------------------------------------------------------------------------

// The caller's end of a line, on a socket pair (fd:N) or on loopback TCP (listen:).
struct Caller {
    SocketCaller pair;
    int tcp = -1;
    int peer() const { return tcp >= 0 ? tcp : pair.peer; }
    ~Caller() {
        if (tcp >= 0) close(tcp);
    }
};

enum class Wire { SocketPair, Listen };

// A machine with COM1 on a telnet line and the kit's port open on it; the caller never reads
// until told, and its writes do not wait.
void startTelnetLine(Wire wire, Caller& caller) {
    if (wire == Wire::Listen) {
        // The caller's receive buffer stays small, so that what it holds does not hide what
        // the line queues.
        serialSetListenHook([&](int port) { caller.tcp = connectLoopback(port, 16 * 1024); });
        startMachineWithLines({"listen:127.0.0.1:0", "", "", ""});
        serialSetListenHook(nullptr);
    } else {
        int size = 4096;
        setsockopt(caller.pair.line, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        startMachineWithLines({caller.pair.comLine(",telnet"), "", "", ""});
    }
    ASSERT_GE(caller.peer(), 0);
    fcntl(caller.peer(), F_SETFL, fcntl(caller.peer(), F_GETFL) | O_NONBLOCK);
    openCallerPort(false);
}

// Writes `unit` again and again until `total` bytes have gone, running the machine whenever the
// wire is full; what was written (less than total if the machine stopped taking it).
std::size_t flood(int peer, const std::string& unit, std::size_t total) {
    std::string block;
    while (block.size() < 64 * 1024)
        block += unit;
    std::size_t sent = 0;
    int stalled = 0;
    while (sent < total && stalled < 2000) {
        std::size_t at = sent % unit.size(); // a short write left a unit half sent
        ssize_t n = ::write(peer, block.data() + at, std::min(block.size() - at, total - sent));
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            stalled = 0;
        } else {
            ++stalled;
        }
        machineTest();
    }
    return sent;
}

// Everything the caller has been sent, once the machine has had its say: reads until nothing
// has come for a while of the machine's tests.
std::string drain(int peer) {
    std::string got;
    char buffer[65536];
    for (int quiet = 0; quiet < 300;) {
        machineTest();
        ssize_t n = ::read(peer, buffer, sizeof buffer);
        if (n > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return got;
}

const char* wireName(Wire w) {
    return w == Wire::Listen ? "listen:" : "fd:N,telnet";
}

// Will echo, will suppress go-ahead, do suppress go-ahead: what every telnet line opens with.
const std::string opening = "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03";

TEST(HostileCaller, AnOptionRefusedIsAnsweredOnceHoweverOftenAsked) {
    struct Row {
        const char* what;
        std::string request;
        std::string answer;
    } rows[] = {
        {"do 99", "\xFF\xFD\x63", "\xFF\xFC\x63"},
        {"will 99", "\xFF\xFB\x63", "\xFF\xFE\x63"},
        {"will echo (the client may not echo)", "\xFF\xFB\x01", "\xFF\xFE\x01"},
    };
    for (Wire wire : {Wire::SocketPair, Wire::Listen}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(wireName(wire)) + ", " + row.what);
            Caller caller;
            startTelnetLine(wire, caller);
            const std::size_t total = 300000 - 300000 % row.request.size();
            ASSERT_EQ(flood(caller.peer(), row.request, total), total);
            std::string got = drain(caller.peer());
            // Compared whole only when short: a failure would otherwise print megabytes.
            ASSERT_EQ(got.size(), opening.size() + row.answer.size());
            EXPECT_EQ(got, opening + row.answer);
            ASSERT_EQ(::write(caller.peer(), "ok", 2), 2);
            EXPECT_EQ(receiveFromPort(2), "ok") << "the line still serves the caller";
            portClose();
        }
    }
}

TEST(HostileCaller, AnswersNeverReadAreDroppedNotQueued) {
    // Each pair turns our echo off and on again: two changes of state, two answers, forever.
    const std::string toggle = "\xFF\xFE\x01\xFF\xFD\x01";
    const std::size_t total = 16 * 1024 * 1024;
    for (Wire wire : {Wire::SocketPair, Wire::Listen}) {
        SCOPED_TRACE(wireName(wire));
        Caller caller;
        startTelnetLine(wire, caller);
        std::size_t sent = flood(caller.peer(), toggle, total - total % toggle.size());
        EXPECT_EQ(sent, total - total % toggle.size()) << "the line kept reading the caller";
        std::string answers = drain(caller.peer());
        // What the host's socket buffers (up to 4 MB for TCP) and the line's own output bound
        // hold, no more.
        EXPECT_LT(answers.size(), total / 2);
        EXPECT_GT(answers.size(), opening.size()) << "answers went out while there was room";
        ASSERT_EQ(::write(caller.peer(), "ok", 2), 2);
        EXPECT_EQ(receiveFromPort(2), "ok");
        portClose();
    }
}

TEST(HostileCaller, AHangUpBehindUnreadInputIsSeenAtOnce) {
    struct Row {
        const char* what;
        bool tcp;
        std::function<void(int)> end;
    } rows[] = {
        {"TCP close", true, [](int fd) { close(fd); }},
        {"TCP reset", true, [](int fd) { resetSocket(fd); }},
        {"socket pair close", false, [](int fd) { close(fd); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TcpListener host;
        SocketCaller pair;
        int peer = -1;
        if (row.tcp) {
            startMachineWithLines({"tcp:127.0.0.1:" + std::to_string(host.port), "", "", ""});
            peer = host.acceptOne();
        } else {
            startMachineWithLines({pair.comLine(), "", "", ""});
            peer = pair.peer;
            pair.peer = -1;
        }
        ASSERT_GE(peer, 0);
        fcntl(peer, F_SETFL, fcntl(peer, F_GETFL) | O_NONBLOCK);
        // The FOSSIL's buffer fills and nobody reads it: the line holds the rest of the
        // caller's Ctrl-A presses, and the host holds what is past the line's own limit.
        openCallerPort(true);
        std::size_t sent = flood(peer, "\x01", 64 * 1024);
        ASSERT_GT(sent, 40u * 1024u);
        for (int i = 0; i < 100; ++i)
            machineTest(); // the line takes its fill
        ASSERT_TRUE(portCharReady());
        ASSERT_TRUE(portCarrier());
        row.end(peer);
        // A thousand tests are a second of the machine's clock.
        EXPECT_TRUE(pointsUntil([] { return !portCarrier(); }, 1000));
        portClose();
    }
}

// --- the drop folder as the sysop wrote it ------------------------------------------------------

TEST(DropFolder, IsOpenedAsWrittenWhereCaseTellsNodesApart) {
    struct Row {
        std::string folder;
        std::string caller;
    } rows[] = {
        {"bbs/node1/", "LOWER"},
        {"bbs\\Node1", "UPPER"},
        {"C:\\bbs\\node1\\", "LOWER"},
        // Neither as written: the first in byte order, as for any name.
        {"BBS\\NODE1\\", "UPPER"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder);
        startTestMachine({"/P" + row.folder});
        sessionReset();
        configReset();
        writeFile("TEST.CTL", "BBSTYPE DOORSYS\r\n");
        std::string lines(9, '\n');
        writeFile("bbs/Node1/DOOR.SYS", "COM1:" + lines + "UPPER CASE\r\n");
        writeFile("bbs/node1/DOOR.SYS", "COM1:" + lines + "LOWER CASE\r\n");
        ASSERT_EQ(runAsProgram([] {
                      readConfigFile("TEST.CTL");
                      loadDropFile(session.bbsType);
                  }),
                  -1);
        EXPECT_EQ(session.userFirstName.str(), row.caller);
    }
}

// --- files that never end or never open ------------------------------------------------------

// Runs fn in a child process, so that a program that hangs or spins costs the child and not the
// test run: what fn answered, or nothing when the child had not answered after `seconds` (a
// safety net, not a measurement). onStarted runs in the parent with the child's id.
std::optional<std::string> inChild(const std::function<std::string()>& fn,
                                   const std::function<void(pid_t)>& onStarted = {},
                                   int seconds = 10) {
    int answer[2];
    if (pipe(answer) != 0) return std::nullopt;
    pid_t child = fork();
    if (child == 0) {
        close(answer[0]);
        std::string text = fn();
        ssize_t ignored = ::write(answer[1], text.data(), text.size());
        (void)ignored;
        _exit(0);
    }
    close(answer[1]);
    if (onStarted) onStarted(child);
    std::string text;
    bool done = false;
    for (int waited = 0; !done && waited < seconds * 10;) {
        pollfd p{answer[0], POLLIN, 0};
        int n = poll(&p, 1, 100);
        if (n == 0) {
            ++waited;
            continue;
        }
        char buffer[512];
        ssize_t got = ::read(answer[0], buffer, sizeof buffer);
        if (got <= 0)
            done = true;
        else
            text.append(buffer, static_cast<std::size_t>(got));
    }
    close(answer[0]);
    if (!done) kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    if (!done) return std::nullopt;
    return text;
}

// How a program in the child ended: its exit code, the run-time error report, and any screen
// row that begins with "ERROR: ".
std::string howItEnded(const std::function<void()>& program) {
    int code = runAsProgram(program);
    std::string text = "exit " + std::to_string(code);
    if (!machineFinalMessage().empty()) text += "; " + machineFinalMessage();
    for (int row = 1; row <= 25; ++row) {
        std::string shown = screenRow(row);
        if (shown.rfind("ERROR: ", 0) == 0)
            text += "; " + shown.substr(0, shown.find_last_not_of(' ') + 1);
    }
    return text;
}

// What stands where a file should be.
enum class Broken { Fifo, LinkToZero };

void makeBroken(const std::string& name, Broken kind) {
    if (kind == Broken::Fifo)
        mkfifo(name.c_str(), 0644);
    else
        std::filesystem::create_symlink("/dev/zero", name);
}

TEST(BrokenFiles, AFileThatIsNoFileIsRefusedAsItsOwnCannotOpen) {
    struct Row {
        const char* what;
        std::string name;
        std::function<void()> program;
        std::string ended;
    };
    const Row rows[] = {
        {"the configuration file", "TEST.CTL", [] { readConfigFile("TEST.CTL"); },
         "exit 1; ERROR: Configuration file, TEST.CTL, is missing!"},
        {"the drop file", "DOOR.SYS", [] { loadDropFile(bbsDoorSys); },
         "exit 0; ERROR: Cannot load DOOR.SYS"},
        {"the door's figures", "Door.sys", [] { showStatistics(); },
         "exit 5; Runtime error 5 at 0000:0000."},
    };
    for (Broken kind : {Broken::Fifo, Broken::LinkToZero}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) +
                         (kind == Broken::Fifo ? " as a FIFO" : " as /dev/zero"));
            startTestMachine();
            sessionReset();
            makeBroken(row.name, kind);
            std::optional<std::string> ended = inChild([&] { return howItEnded(row.program); });
            EXPECT_EQ(ended.value_or("still waiting or reading"), row.ended);
        }
    }
}

// The child has the file open: it is reading it now.
bool hasOpen(pid_t pid, const std::string& path) {
    std::error_code e;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", e))
        if (std::filesystem::read_symlink(fd.path(), e) == path) return true;
    return false;
}

TEST(BrokenFiles, ASignalEndsTheReadOfAFileThatSeemsEndless) {
    for (int number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(number));
        std::string folder = startTestMachine().folder;
        // A terabyte of nothing, without a line end: a hole in the file, no disk.
        std::string path = folder + "/Door.sys";
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 1LL << 40), 0);
        close(fd);
        std::optional<std::string> ended =
            inChild([] { return howItEnded([] { showStatistics(); }); },
                    [&](pid_t child) {
                        for (int i = 0; i < 3000 && !hasOpen(child, path); ++i)
                            usleep(10000);
                        kill(child, number);
                    });
        EXPECT_EQ(ended.value_or("the read went on"),
                  "exit " + std::to_string(number == SIGTERM ? machineTerminateExitCode
                                                             : machineInterruptExitCode));
    }
}

// --- the speaker's recording on a full disk ----------------------------------------------------

struct Recorded {
    int code = -1;
    std::string said; // on standard error
};

// A second of 880 Hz recorded in a child whose files may grow to `most` bytes at most (a disk
// that fills up, without a disk of that size).
Recorded recordInChild(TestMachine& m, const std::string& file, rlim_t most) {
    int said[2];
    if (pipe(said) != 0) return {};
    pid_t child = fork();
    if (child == 0) {
        close(said[0]);
        dup2(said[1], STDERR_FILENO);
        signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead
        rlimit limit{most, most};
        setrlimit(RLIMIT_FSIZE, &limit);
        m.settings.speaker = "wav:" + file;
        machineStart(m.settings, {});
        int code = runAsProgram([] {
            crtSound(880);
            crtDelay(1000);
            crtNoSound();
            halt(0);
        });
        _exit(code);
    }
    close(said[1]);
    Recorded r;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(said[0], buffer, sizeof buffer)) > 0)
        r.said.append(buffer, static_cast<std::size_t>(n));
    close(said[0]);
    int status = 0;
    waitpid(child, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::uint32_t le32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

TEST(SpeakerRecording, AFullDiskIsSaidAndTheHeaderCountsWhatIsThere) {
    TestMachine& m = startTestMachine();
    const std::string path = m.folder + "/music.wav";
    Recorded r = recordInChild(m, path, 10000);
    EXPECT_EQ(r.code, 0) << "the door's end is the door's own";
    EXPECT_EQ(r.said, "--speaker=wav:" + path + ": the recording stopped early: File too large\n");
    std::string f = readFile(path);
    ASSERT_EQ(f.size(), 10000u) << "what fitted stays";
    EXPECT_EQ(le32(f, 4), f.size() - 8);
    EXPECT_EQ(le32(f, 40), f.size() - 44);

    r = recordInChild(m, "/dev/full", RLIM_INFINITY);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.said,
              "--speaker=wav:/dev/full: the recording stopped early: No space left on device\n");
}

} // namespace
