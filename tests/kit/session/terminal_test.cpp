// Asking the caller's terminal what it is, with an independent terminal emulator (pyte, through
// tests/tools/caller_terminal.py) on the caller's end of the line: it answers the cursor reports
// as a real terminal does, so the answers (ANSI, UTF-8, the screen's size) are the emulator's,
// and its screen shows what the questions left behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/comm/port.h"
#include "kit/session/input.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "kit/session/terminal.h"
#include "platform/cp437.h"
#include "platform/crt.h"
#include "tests/caller_port.h"
#include "tests/host_process.h"
#include "tests/serial_fixtures.h"

namespace {

// An answer comes within milliseconds; the wait is long for a test on a busy machine, and short
// where no answer is to come.
constexpr std::uint32_t answerWait = 20000, silentWait = 300;
// The wait is chosen by an exact match on the word "--mute": a mute emulator will never answer, so
// it gets 300, while the others get up to 20000.
DoorTerminal detect(const std::vector<std::string>& emulator) {
    bool mute = std::find(emulator.begin(), emulator.end(), "--mute") != emulator.end();
    return doorDetectTerminal(mute ? silentWait : answerWait);
}

// The emulator on the caller's end of a line on COM1; the port open, a plain drop file's level.
struct EmulatedCaller {
    SocketCaller caller;
    // Stays -1 when the pipe could not be made, and the destructor then has no process to wait
    // for.
    pid_t pid = -1;
    int out = -1; // the emulator's standard output

    explicit EmulatedCaller(std::vector<std::string> words, const std::string& lineOptions = "") {
        startMachineWithLines({caller.comLine(lineOptions), "", "", ""});
        openCallerPort(false);
        session.graphicsMode = 1;
        session.ansiMode = 0;
        crtClrScr(); // the sysop's copy starts as blank as the caller's screen
        // The interpreter and the script go in front of the test's own words, so argv[0] is the
        // program to run. This must come before the loop below, because argv points into these
        // strings and an insertion would move them.
        words.insert(words.begin(),
                     {"/usr/bin/python3", STATSDOOR_SOURCE_DIR "/tests/tools/caller_terminal.py"});
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        int pipeFds[2];
        // Both ends are close-on-exec, so the emulator keeps only the copy that dup2 puts on its
        // standard output. On failure pid and out are still -1, which the destructor checks for.
        if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
        pid = fork();
        if (pid == 0) {
            // The emulator gets the caller's end of the line as descriptor 3 and the pipe as its
            // standard output.
            dup2(caller.peer, 3);
            dup2(pipeFds[1], STDOUT_FILENO);
            execv(argv[0], argv.data());
            // Reached only if execv fails. _exit leaves without running the test process's exit
            // handlers or flushing its copied stdio buffers a second time.
            _exit(127);
        }
        // With this copy left open, a read from the pipe would not see end of file when the
        // emulator exits.
        close(pipeFds[1]);
        out = pipeFds[0];
        caller.closePeer(); // the emulator's now
        // Waiting here keeps Python's start-up time out of the answer wait that a test measures
        // next.
        receiveUntil(out, "ready\n");
    }
    ~EmulatedCaller() {
        // Nothing left in the port's ring for the next test's caller; the emulator ends.
        portFlushOutput();
        machineFlush();
        // Shutting both directions gives the emulator its end of input, and closing the pipe keeps
        // it from blocking on output nobody reads. Both have to come before waitExit, which would
        // otherwise wait for a process that has no reason to end.
        shutdown(caller.line, SHUT_RDWR);
        if (out >= 0) close(out);
        if (pid > 0) waitExit(pid);
        portClose();
    }
    // The destructor closes the pipe and reaps the process, so a copy would do both twice.
    EmulatedCaller(const EmulatedCaller&) = delete;
    EmulatedCaller& operator=(const EmulatedCaller&) = delete;

    // The door's end of the line closes: the emulator's screen rows, then "cursor COLUMN ROW".
    std::vector<std::string> screen() {
        portFlushOutput();
        machineFlush();
        // Only the sending direction is shut, after the flush, so the emulator has drawn
        // everything before it reports. Nothing can be written to it afterwards, so a test calls
        // this last and once.
        shutdown(caller.line, SHUT_WR);
        // This may stop right after the word "cursor ", so the next read fetches the column and
        // row that follow.
        std::string text = receiveUntil(out, "cursor ");
        text += readAvailable(out, 2000);
        std::vector<std::string> rows;
        // Splits at newlines: "Welcome\nnext\ncursor 5 2\n" gives three rows. A final newline adds
        // no empty row, and a last line without one is still kept.
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            rows.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        return rows;
    }
};

// One string for the whole answer, so that a mismatch shows every field at once: "ANSI, UTF-8,
// RIP, 132x43", or "no answer, 0x0".
std::string describe(const DoorTerminal& t) {
    return std::string(t.answered ? "ANSI" : "no answer") + (t.utf8 ? ", UTF-8" : "") +
           (t.rip ? ", RIP" : "") + ", " + std::to_string(t.columns) + "x" + std::to_string(t.rows);
}

TEST(DoorDetectTerminal, EachTerminalAnswersForItselfAndItsScreenIsLeftClean) {
    if (std::string missing = pyteMissing(); !missing.empty()) FAIL() << missing;
    struct Row {
        std::vector<std::string> emulator;
        std::string answer;
    } rows[] = {
        {{"utf-8", "80", "25"}, "ANSI, UTF-8, 80x25"},
        {{"cp437", "100", "30"}, "ANSI, 100x30"},
        {{"utf-8", "132", "43", "--rip"}, "ANSI, UTF-8, RIP, 132x43"},
        {{"cp437", "80", "25", "--mute"}, "no answer, 0x0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.emulator[0] + " " + row.emulator[1] + "x" + row.emulator[2] +
                     (row.emulator.size() > 3 ? " " + row.emulator[3] : ""));
        EmulatedCaller c(row.emulator);
        doorWriteLine("Welcome");
        // No line end follows, so the cursor is still on row 2 when the questions are sent, and
        // that row is the one they wipe.
        doorWrite("a prompt the questions' line loses");
        DoorTerminal t = detect(row.emulator);
        EXPECT_TRUE(t.asked);
        EXPECT_EQ(describe(t), row.answer);
        EXPECT_EQ(session.graphicsMode, 1) << "the drop file's level stays until the door takes it";
        doorWrite("next");
        EXPECT_EQ(screenRow(1).substr(0, 7), "Welcome");
        EXPECT_EQ(screenRow(2).substr(0, 5), "next ") << "the sysop's copy the same";
        std::vector<std::string> screen = c.screen();
        ASSERT_GE(screen.size(), 3u);
        EXPECT_EQ(screen[0], "Welcome");
        EXPECT_EQ(screen[1], "next") << "the questions' line is blank again";
        // The bound leaves out the last entry, which is the cursor line and not a screen row.
        for (std::size_t i = 2; i + 1 < screen.size(); ++i)
            EXPECT_EQ(screen[i], "") << "row " << i + 1;
        // "next" fills columns 1 to 4 of row 2, which leaves the cursor at column 5.
        EXPECT_EQ(screen.back(), "cursor 5 2");
    }
}

TEST(DoorDetectTerminal, WhatTheCallerTypesMeanwhileIsHisNextKeys) {
    if (std::string missing = pyteMissing(); !missing.empty()) FAIL() << missing;
    for (const char* answers : {"", "--mute"}) {
        SCOPED_TRACE(*answers ? "a terminal that does not answer" : "an ANSI terminal");
        // The typed text has a "[" in it because a cursor report starts with ESC and "[": a reader
        // that took any "[" for part of an answer would lose this key.
        std::vector<std::string> emulator = {"cp437", "80", "25", "--types=q[x", answers};
        EmulatedCaller c(emulator);
        detect(emulator);
        std::string keys;
        for (int i = 0; i < 3; ++i) {
            std::uint8_t key;
            doorReadChar(key);
            keys += static_cast<char>(key);
        }
        EXPECT_EQ(keys, "q[x");
    }
}

TEST(DoorDetectTerminal, ALineThatSendsUtf8AlreadyIsTheAnswer) {
    if (std::string missing = pyteMissing(); !missing.empty()) FAIL() << missing;
    EmulatedCaller c({"utf-8", "80", "25"}, ",utf8");
    DoorTerminal t = doorDetectTerminal(answerWait);
    EXPECT_EQ(describe(t), "ANSI, UTF-8, 80x25");
    // The door writes code page 437 bytes, and the line turns them into UTF-8 for the emulator.
    doorWrite("╔═╗"_cp437);
    std::vector<std::string> screen = c.screen();
    ASSERT_FALSE(screen.empty());
    EXPECT_EQ(screen[0], "╔═╗") << "nothing of the questions on the screen";
}

TEST(DoorDetectTerminal, TheDoorTakesTheAnswer) {
    if (std::string missing = pyteMissing(); !missing.empty()) FAIL() << missing;
    {
        SCOPED_TRACE("a UTF-8 terminal on a line without the utf8 option");
        EmulatedCaller c({"utf-8", "100", "30"});
        doorUseTerminal(doorDetectTerminal(answerWait));
        // Up from the 1 and 0 that EmulatedCaller sets, so both values come from the answer.
        EXPECT_EQ(session.graphicsMode, 3);
        EXPECT_EQ(session.ansiMode, 1);
        EXPECT_EQ(session.caller.screenLines, 30);
        EXPECT_EQ(session.caller.screenColumns, 100);
        doorWrite("╔═╗"_cp437);
        std::vector<std::string> screen = c.screen();
        ASSERT_FALSE(screen.empty());
        EXPECT_EQ(screen[0], "╔═╗") << "the line sends UTF-8 from here on";
    }
    {
        SCOPED_TRACE("a drop file's ANSI with music");
        EmulatedCaller c({"cp437", "80", "25"});
        session.graphicsMode = 4;
        session.ansiMode = 1;
        doorUseTerminal(doorDetectTerminal(answerWait));
        // An ANSI answer raises a lower level but does not pull 4 down to 3.
        EXPECT_EQ(session.graphicsMode, 4);
    }
    {
        SCOPED_TRACE("a terminal that does not answer");
        EmulatedCaller c({"cp437", "80", "25", "--mute"});
        session.graphicsMode = 3;
        session.ansiMode = 1;
        doorUseTerminal(doorDetectTerminal(silentWait));
        // Silence takes ANSI away even where the drop file promised it: 3 falls to 1, and ansiMode
        // to 0.
        EXPECT_EQ(session.graphicsMode, 1);
        EXPECT_EQ(session.ansiMode, 0);
    }
}

// Not asked differs from asked without an answer: here doorUseTerminal leaves the level at 3,
// where a silent caller's would drop to 1.
TEST(DoorDetectTerminal, ALocalSessionIsNotAsked) {
    SocketCaller caller;
    startMachineWithLines({caller.comLine(), "", "", ""});
    openCallerPort(false);
    session.localMode = 1;
    session.graphicsMode = 3;
    DoorTerminal t = doorDetectTerminal();
    EXPECT_FALSE(t.asked);
    doorUseTerminal(t);
    EXPECT_EQ(session.graphicsMode, 3);
    // Flushed first, so that a question still queued in the port would reach the peer and fail the
    // check.
    portFlushOutput();
    machineFlush();
    EXPECT_EQ(readAvailable(caller.peer, 50), "") << "nothing sent";
    portClose();
}

} // namespace
