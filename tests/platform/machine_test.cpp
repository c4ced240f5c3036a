// Machine points: the idle rule, host descriptors, point and flush hooks, the idle hook, signals
// and the end of the program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/eventlog.h"
#include "platform/machine.h"
#include "tests/serial_fixtures.h"

namespace {

struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe() {
        close(read);
        close(write);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void put(const std::string& bytes) const {
        ASSERT_EQ(::write(write, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
};

TEST(MachinePoints, AReadyDescriptorIsServedAtTheNextTest) {
    startTestMachine();
    Pipe p;
    std::string received;
    int calls = 0;
    int handle = machineAddHostFd(p.read, POLLIN, [&](short revents) {
        ++calls;
        EXPECT_TRUE(revents & POLLIN);
        char buffer[64];
        ssize_t n = read(p.read, buffer, sizeof buffer);
        if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
        machineNoteActivity();
    });
    machineTest();
    EXPECT_EQ(calls, 0);
    p.put("abc");
    machineTest(); // idles: blocks in poll(), which finds the byte at once
    EXPECT_EQ(received, "abc");

    machineSetHostFdEvents(handle, 0); // left out of the poll
    p.put("d");
    for (int i = 0; i < 3; ++i)
        machineTest();
    EXPECT_EQ(received, "abc");
    machineSetHostFdEvents(handle, POLLIN);
    for (int i = 0; i < 3 && received.size() < 4; ++i)
        machineTest();
    EXPECT_EQ(received, "abcd");

    machineRemoveHostFd(handle);
    p.put("e");
    int before = calls;
    for (int i = 0; i < 3; ++i)
        machineTest();
    EXPECT_EQ(calls, before);
    machineRemoveHostFd(handle); // again: nothing
    machineRemoveHostFd(123456);
}

TEST(MachinePoints, VirtualClockAdvancesPerIdleTestWithOrWithoutDescriptors) {
    startTestMachine({}, "09:00:00");
    machineTest();
    std::uint32_t start = machineMillisOfDay();
    for (int i = 0; i < 10; ++i)
        machineTest();
    EXPECT_EQ(machineMillisOfDay() - start, 10u);
    Pipe p;
    int handle = machineAddHostFd(p.read, POLLIN, [](short) {});
    for (int i = 0; i < 3; ++i)
        machineTest(); // each waits about a millisecond of real time
    EXPECT_EQ(machineMillisOfDay() - start, 13u);
    machineRemoveHostFd(handle);
    // Plain machine points are not tests: the clock stands.
    for (int i = 0; i < 100; ++i)
        machinePoint();
    EXPECT_EQ(machineMillisOfDay() - start, 13u);
}

TEST(MachinePoints, PointHooksRunInOrderAndMayChangeTheList) {
    startTestMachine();
    std::vector<std::string> ran;
    int second = -1, added = -1;
    int first = machineAddPointHook([&] { ran.push_back("first"); });
    second = machineAddPointHook([&] {
        ran.push_back("second");
        machinePoint(); // nested: runs no hooks
        if (added < 0) added = machineAddPointHook([&] { ran.push_back("added"); });
    });
    machinePoint();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"})) << "an added hook waits";
    ran.clear();
    machinePoint();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "added"}));
    ran.clear();
    int self = -1;
    self = machineAddPointHook([&] {
        ran.push_back("once");
        machineRemovePointHook(self);
    });
    machineRemovePointHook(second);
    machinePoint();
    machinePoint();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "added", "once", "first", "added"}));
    machineRemovePointHook(first);
    machineRemovePointHook(added);
}

TEST(MachinePoints, FlushHooksRunBeforeBlockingAndAtTheEnd) {
    startTestMachine();
    int flushes = 0;
    machineAddFlushHook([&] { ++flushes; });
    machineTest();
    machineTest(); // idle, but with the virtual clock and no descriptor there is no blocking
    EXPECT_EQ(flushes, 0);
    Pipe p;
    int handle = machineAddHostFd(p.read, POLLIN, [](short) {});
    machineTest();
    EXPECT_EQ(flushes, 1);
    machineRemoveHostFd(handle);
    EXPECT_EQ(runAsProgram([] { halt(0); }), 0);
    EXPECT_EQ(flushes, 2);
}

TEST(MachinePoints, TheIdleHookRunsWhenTheProgramWaitsAndNotInsideItself) {
    startTestMachine();
    int calls = 0;
    machineSetIdleHook([&] {
        ++calls;
        machineTest(); // would idle again: the hook is not called from inside itself
        crtDelay(10);
    });
    machineTest();
    EXPECT_EQ(calls, 0) << "the first test has nothing to compare with";
    machineTest();
    EXPECT_EQ(calls, 1);
    crtWrite("x");
    machineTest();
    EXPECT_EQ(calls, 1) << "output moved: no idle";
    crtDelay(5);
    EXPECT_EQ(calls, 2) << "a delay waits too";
    startTestMachine();
    machineTest();
    machineTest();
    EXPECT_EQ(calls, 2) << "a new machine has no idle hook";
}

// After 50 quiet idle tests the machine waits long and seldom: the tests answer at once without
// blocking and the wait to come pays for them. What moves in between decides whether the short
// waits, each of which blocks (and so runs the flush hooks first), start over: the caller's or
// the sysop's traffic does, console output (a status line redrawn once a second) does not.
struct Movement {
    const char* name;
    void (*move)(Pipe&);
    bool restartsShortWaits;
    bool fromTheCaller = false;
};
const Movement movements[] = {
    {"a glyph on the console", [](Pipe&) { crtWrite('7'); }, false},
    {"a text on the console", [](Pipe&) { crtWrite("59:12   "); }, false},
    {"a row cleared", [](Pipe&) { crtClrEol(); }, false},
    {"the window cleared", [](Pipe&) { crtClrScr(); }, false},
    {"a key from the sysop", [](Pipe&) { crtPushKey('k', 0x25); }, true},
    {"a byte from the caller", [](Pipe& p) { p.put("k"); }, true, true},
};

TEST(MachineIdle, OnlyTrafficStartsTheShortWaitsOver) {
    for (const Movement& m : movements) {
        SCOPED_TRACE(m.name);
        startTestMachine({}, "09:00:00");
        Pipe caller;
        bool heard = false;
        machineAddHostFd(caller.read, POLLIN, [&](short) {
            char byte;
            while (read(caller.read, &byte, 1) == 1)
                heard = true;
            machineNoteActivity();
        });
        int blocked = 0;
        machineAddFlushHook([&] { ++blocked; });
        machineTest();
        std::uint32_t start = machineMillisOfDay();
        for (int i = 0; i < 50; ++i)
            machineTest();
        ASSERT_EQ(blocked, 50) << "50 short waits";
        EXPECT_EQ(machineMillisOfDay() - start, 50u);
        machineTest();
        ASSERT_EQ(blocked, 50) << "the long waits have begun";
        EXPECT_EQ(machineMillisOfDay() - start, 51u) << "a millisecond each all the same";
        m.move(caller);
        // Until the machine has read the byte: the long wait, if not before, finds it.
        for (int i = 0; i < 1000 && m.fromTheCaller && !heard; ++i)
            machineTest();
        blocked = 0;
        for (int i = 0; i < 10; ++i)
            machineTest(); // the first answers at once: something moved
        if (m.restartsShortWaits)
            EXPECT_GE(blocked, 9) << "short waits again";
        else
            EXPECT_EQ(blocked, 0) << "still the long waits' turn";
    }
}

TEST(MachinePoints, ANewMachineDropsTheOldHooks) {
    startTestMachine();
    int calls = 0;
    machineAddPointHook([&] { ++calls; });
    machinePoint();
    startTestMachine();
    machinePoint();
    EXPECT_EQ(calls, 1);
}

// --- signals ------------------------------------------------------------------------------------

std::vector<int> chainRan;
ExitProc savedExit, savedByRaising;
void recordingExit() {
    chainRan.push_back(exitCode);
    exitProc = savedExit;
}
void exitRaisingAgain() {
    chainRan.push_back(-exitCode);
    exitProc = savedByRaising;
    raise(SIGTERM);
    machinePoint();
    chainRan.push_back(0); // never reached: the second signal ends at once
}

struct SignalCase {
    const char* name;
    int signal;
    bool hangupHandler;
    MachineSignal pending;
    int code; // -1: the program goes on
};

TEST(MachineSignals, TheNextMachinePointActsOnThem) {
    const std::vector<SignalCase> cases = {
        {"SIGTERM ends through the exit chain", SIGTERM, false, MachineSignal::Terminate,
         machineTerminateExitCode},
        {"SIGINT ends through the exit chain", SIGINT, false, MachineSignal::Interrupt,
         machineInterruptExitCode},
        {"SIGHUP without a handler ends", SIGHUP, false, MachineSignal::Hangup,
         machineHangupExitCode},
        {"SIGHUP with a handler goes to it", SIGHUP, true, MachineSignal::Hangup, -1},
    };
    EXPECT_EQ(machineTerminateExitCode, 143);
    EXPECT_EQ(machineInterruptExitCode, 130);
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        startTestMachine();
        chainRan.clear();
        savedExit = exitProc;
        exitProc = recordingExit;
        int hangups = 0;
        if (c.hangupHandler) machineSetHangupHandler([&] { ++hangups; });
        int code = runAsProgram([&] {
            raise(c.signal);
            EXPECT_EQ(machinePendingSignal(), c.pending);
            crtWrite("nothing happens between machine points");
            machinePoint();
            EXPECT_EQ(machinePendingSignal(), MachineSignal::None);
        });
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(chainRan, c.code < 0 ? std::vector<int>{} : std::vector<int>{c.code});
        EXPECT_EQ(hangups, c.hangupHandler ? 1 : 0);
    }
}

TEST(MachineSignals, ASignalDuringTheExitChainEndsAtOnce) {
    startTestMachine();
    chainRan.clear();
    savedExit = exitProc;
    exitProc = recordingExit; // would run second
    savedByRaising = exitProc;
    exitProc = exitRaisingAgain;
    EXPECT_EQ(runAsProgram([] { halt(5); }), machineTerminateExitCode);
    EXPECT_EQ(chainRan, std::vector<int>{-5});
}

TEST(MachineSignals, PipesAreIgnored) {
    startTestMachine();
    Pipe p;
    close(p.read);
    p.read = -1;
    EXPECT_EQ(write(p.write, "x", 1), -1) << "EPIPE instead of death";
    EXPECT_EQ(errno, EPIPE);
}

// --- the program's end
// ----------------------------------------------------------------------------

TEST(MachineEnd, TheFinalMessageAndTheCode) {
    startTestMachine();
    EXPECT_EQ(machineFinalMessage(), "");
    EXPECT_EQ(runAsProgram([] {
                  machineSetFinalMessage("one line for the host");
                  machineEnd(7);
              }),
              7);
    EXPECT_EQ(machineFinalMessage(), "one line for the host");
    startTestMachine();
    EXPECT_EQ(machineFinalMessage(), "") << "a new machine starts without one";
}

// The program on the host: SIGTERM while the door waits for its key ends it with 143.
// Ready once the program runs (a forked test process still has the test's handlers) and its
// machine has taken SIGTERM.
bool catchesSigterm(pid_t pid) {
    std::error_code error;
    std::filesystem::path exe =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error || exe != std::filesystem::canonical(STATSDOOR_BINARY)) return false;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

TEST(MachineEnd, SigtermEndsTheRunningProgramWith143) {
    TestMachine& m = startTestMachine();
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(STATSDOOR_SOURCE_DIR) + "/samples/local"))
        std::filesystem::copy_file(entry.path(), m.folder + "/" + entry.path().filename().string());
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execl(STATSDOOR_BINARY, STATSDOOR_BINARY, "--console=none", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(child, 0);
    // The machine takes SIGTERM once it has started; until then the default would kill it.
    for (int i = 0; i < 5000 && !catchesSigterm(child); ++i)
        usleep(1000);
    ASSERT_TRUE(catchesSigterm(child));
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), machineTerminateExitCode);
}

} // namespace

namespace {

// Program runs that end one after another on one machine (a fuzz target's thousands) each show
// their own last lines, never again the ones of the runs before: a target's log stays the size
// of one run's instead of growing with the square of the runs.
TEST(MachineEnd, EachRunOnOneMachineShowsOnlyItsOwnLastLines) {
    startTestMachine();
    int saved = dup(STDERR_FILENO);
    int captured[2];
    ASSERT_EQ(pipe(captured), 0);
    dup2(captured[1], STDERR_FILENO);
    close(captured[1]);
    for (const char* word : {"first", "second", "third"}) {
        runAsProgram([&] {
            eventKeepLine(std::string("kept by the ") + word + " run");
            machineAddFinalLine(std::string("final line of the ") + word + " run");
            halt(3);
        });
    }
    machineSetQuietEnd(true);
    runAsProgram([] {
        eventKeepLine("kept by the quiet run");
        machineAddFinalLine("final line of the quiet run");
        halt(3);
    });
    machineSetQuietEnd(false);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string said = readAvailable(captured[0], 0);
    close(captured[0]);
    for (const char* word : {"first", "second", "third"}) {
        SCOPED_TRACE(word);
        auto count = [&](const std::string& text) {
            std::size_t n = 0;
            for (std::size_t at = said.find(text); at != std::string::npos;
                 at = said.find(text, at + 1))
                ++n;
            return n;
        };
        EXPECT_EQ(count(std::string("kept by the ") + word + " run"), 1u) << said;
        EXPECT_EQ(count(std::string("final line of the ") + word + " run"), 1u) << said;
    }
    EXPECT_EQ(said.find("quiet run"), std::string::npos) << said;
}

} // namespace
