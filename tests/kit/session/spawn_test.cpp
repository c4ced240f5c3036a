// Programs run on the caller's line: a ZMODEM download with lrzsz on both ends, byte for byte;
// the door's output before and after the program's, in order; the caller's keys reaching the
// program; its exit code; a hang-up while it runs, which ends it and then the door.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "kit/comm/port.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "kit/session/spawn.h"
#include "tests/caller_port.h"
#include "tests/host_process.h"
#include "tests/serial_fixtures.h"

namespace {

// A caller on COM1 over a socket pair, the port open as start-up opens it for him.
struct LineCaller {
    SocketCaller caller;
    TestMachine* machine = nullptr;
    explicit LineCaller(bool fossil = false, const std::string& options = "") {
        machine = &startMachineWithLines({caller.comLine(options), "", "", ""});
        openCallerPort(fossil);
        session.screenRows = 25;
    }
    ~LineCaller() { portClose(); }
};

// A program of the caller's own on his end of the line (rz), in `folder`; its exit code.
pid_t callerRuns(int peer, const std::string& folder, std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        dup2(peer, STDIN_FILENO);
        dup2(peer, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(null);
    return pid;
}

// Bytes of every value, the ones ZMODEM escapes (ZDLE, XON, XOFF, CR after @) and telnet's FFh
// among them, in a file bigger than the line's buffers.
std::string binaryFile(std::size_t size) {
    std::mt19937 random(23);
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i)
        bytes += static_cast<char>(i % 7 == 0 ? "\x18\x11\x13\xff\r@\x00"[i % 49 / 7] : random());
    return bytes;
}

TEST(DoorSpawn, SzSendsAFileThatTheCallersRzReceivesByteForByte) {
    SKIP_WITHOUT_TOOL("sz");
    SKIP_WITHOUT_TOOL("rz");
    LineCaller c;
    const std::string bytes = binaryFile(300 * 1024);
    writeFile("NEWS.ZIP", bytes);
    std::string received = c.machine->folder + "/caller";
    std::filesystem::create_directory(received);
    doorWrite("Starting the download.\r\n");
    pid_t rz = callerRuns(c.caller.peer, received, {"rz", "-q", "-y"});
    int code = doorSpawn("sz", {"-q", "NEWS.ZIP"});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(waitExit(rz), 0);
    std::string got = readFile(received + "/NEWS.ZIP");
    EXPECT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes) << "the received file differs";
    // The line is the door's again.
    doorWrite("Done.");
    portFlushOutput();
    machineFlush();
    EXPECT_NE(readAvailable(c.caller.peer).find("Done."), std::string::npos);
}

TEST(DoorSpawn, TheDoorsOutputComesBeforeAndAfterTheProgramsInOrderWithEitherDriver) {
    for (bool fossil : {false, true}) {
        SCOPED_TRACE(fossil ? "FOSSIL" : "UART");
        // A line at the caller's rate, so that the driver still holds some of the door's text
        // as the door starts the program.
        LineCaller c(fossil, ",pace");
        std::string received;
        std::thread callerSide([&] { received = receiveUntil(c.caller.peer, "after"); });
        std::string before(1000, 'b');
        for (std::size_t at = 0; at < before.size(); at += 250)
            doorWrite(before.substr(at, 250));
        doorWrite("|");
        EXPECT_EQ(doorSpawn("sh", {"-c", "printf 'the program|'"}), 0);
        doorWrite("after");
        portFlushOutput();
        machineFlush();
        callerSide.join();
        EXPECT_EQ(received, before + "|the program|after");
    }
}

TEST(DoorSpawn, OnATelnetLineTheProgramsBytesGoAsTheyAre) {
    SocketCaller caller;
    startMachineWithLines({caller.comLine(",telnet"), "", "", ""});
    openCallerPort(false);
    session.screenRows = 25;
    doorWrite("\xff|");
    EXPECT_EQ(doorSpawn("sh", {"-c", "printf '\\377|'"}), 0);
    doorWrite("\xff");
    portFlushOutput();
    machineFlush();
    std::string got = readAvailable(caller.peer);
    // The kit escapes its own FFh as telnet does; the program's goes out as it wrote it.
    const std::string tail = "\xff\xff|\xff|\xff\xff";
    ASSERT_GE(got.size(), tail.size());
    EXPECT_EQ(got.substr(got.size() - tail.size()), tail);
    portClose();
}

TEST(DoorSpawn, TheCallersKeysReachTheProgramAndTheSysopSeesWhatRuns) {
    LineCaller c;
    std::string status;
    std::thread callerSide([&] {
        std::string got = receiveUntil(c.caller.peer, "ready");
        // The door waits for the program meanwhile: its screen stands still.
        status = screenRow(25);
        c.caller.send("hello\n");
    });
    int code = doorSpawn("sh", {"-c", "echo ready; read word; echo \"got $word\"; exit 7"});
    callerSide.join();
    EXPECT_EQ(code, 7);
    EXPECT_EQ(readAvailable(c.caller.peer), "got hello\n");
    EXPECT_NE(status.find("Running for the caller: sh -c echo ready;"), std::string::npos)
        << status;
    EXPECT_EQ(screenRow(25).find("Running for the caller"), std::string::npos)
        << "the row is given back";
}

TEST(DoorSpawn, WhatTheProgramSaysOnStandardErrorIsForTheSysopsLog) {
    SocketCaller caller;
    TestMachine& m = startTestMachine();
    m.settings.comLines = {caller.comLine(), "", "", ""};
    m.settings.log = m.folder + "/sysop.log";
    machineStart(m.settings, {});
    openCallerPort(false);
    session.screenRows = 25;
    int code = doorSpawn(
        "sh",
        {"-c", "echo 'sz: cannot open NEWS.ZIP' >&2; for i in $(seq 1 30); do echo line $i >&2; "
               "done; printf 'to the caller'; exit 2"});
    EXPECT_EQ(code, 2);
    portFlushOutput();
    machineFlush();
    EXPECT_EQ(readAvailable(caller.peer), "to the caller") << "nothing of standard error";
    portClose();
    std::string log = readFile(m.settings.log);
    for (const char* text : {"running for the caller: sh -c echo", "sh: sz: cannot open NEWS.ZIP",
                             "sh: line 19\n", "sh: (11 more lines)", ": exit code 2"})
        EXPECT_NE(log.find(text), std::string::npos) << text << " in\n" << log;
    EXPECT_EQ(log.find("sh: line 20"), std::string::npos) << "the first twenty lines only";
}

TEST(DoorSpawn, ATtyLineHasItsModeBackAfterAProgramThatChangedIt) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string device = ptsname(master);
    startMachineWithLines({"tty:" + device, "", "", ""});
    openCallerPort(false);
    session.screenRows = 25;
    // A program that leaves the terminal as a shell's user would have it.
    EXPECT_EQ(doorSpawn("sh", {"-c", "stty sane icanon echo"}), 0);
    int look = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(look, 0);
    termios mode{};
    ASSERT_EQ(tcgetattr(look, &mode), 0);
    EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), 0u) << "the line's raw mode again";
    doorWrite("after");
    portFlushOutput();
    machineFlush();
    EXPECT_NE(readAvailable(master).find("after"), std::string::npos) << "the line works on";
    close(look);
    portClose();
    close(master);
}

TEST(DoorSpawn, WhatCannotRunGivesMinusOne) {
    {
        LineCaller c;
        EXPECT_EQ(doorSpawn("no-such-program-anywhere"), -1);
        EXPECT_EQ(doorSpawn(c.machine->folder + "/missing"), -1);
    }
    {
        LineCaller c;
        session.localMode = 1; // the sysop's own logon: no caller's line
        std::string mark = c.machine->folder + "/ran";
        EXPECT_EQ(doorSpawn("sh", {"-c", "touch '" + mark + "'"}), -1);
        EXPECT_FALSE(std::filesystem::exists(mark));
    }
}

TEST(DoorSpawn, AHangUpEndsTheProgramAndThenTheDoorWithEitherDriver) {
    for (bool fossil : {false, true}) {
        SCOPED_TRACE(fossil ? "FOSSIL" : "UART");
        LineCaller c(fossil);
        std::string pidFile = c.machine->folder + "/child.pid";
        std::thread callerSide([&] {
            receiveUntil(c.caller.peer, "running");
            c.caller.closePeer();
        });
        int code = runAsProgram([&] {
            doorSpawn("sh", {"-c", "echo $$ > '" + pidFile + "'; echo running; exec sleep 60"});
        });
        callerSide.join();
        EXPECT_EQ(code, 0) << "a lost carrier ends the door with 0";
        pid_t child = std::stoi(readFile(pidFile));
        EXPECT_NE(kill(child, 0), 0) << "the program was ended with the call";
        EXPECT_NE(screenText().find("Carrier Dropped, returning to BBS."), std::string::npos);
    }
}

} // namespace
