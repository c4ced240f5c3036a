// A door that hangs up the call: the caller's terminal (pyte) gets everything the door sent,
// then the line ends as a host sees a caller gone (a socket shut down while the host still holds
// it; standard input and output closed while the door still finishes), the exit chain runs, the
// log has it, exit code 0.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <string>

#include "kit/session/hangup.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "platform/dos.h"
#include "tests/host_process.h"
#include "tests/serial_fixtures.h"
#include "tests/session_fixtures.h"

namespace {

bool doorsExitRoutineRan = false;
ExitProc doorsChained = nullptr;
void doorsExitRoutine() {
    doorsExitRoutineRan = true;
    exitProc = doorsChained;
}

// Whether the far end of the caller's line has been closed: everything read, then the end.
bool ended(int fd, std::string& got) {
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) return false;
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return true; // 0 at the end; EIO for a pty whose other side has gone
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

class HangUp : public ::testing::TestWithParam<SessionDriver> {
  protected:
    void SetUp() override {
        if (std::string missing = pyteMissing(); !missing.empty()) FAIL() << missing;
    }
};

// A socket the host passed (fd:N) and still holds: the door shuts it down, so the caller's end
// reads the end although the descriptor stays open here; what the door wrote last, a screenful
// queued behind the port, reaches the caller first.
TEST_P(HangUp, TheSocketIsShutDownAfterTheQueuedOutput) {
    SocketCaller caller;
    TestMachine& m = startCallerSession(caller, std::string("STATUS OFF\r\n") + GetParam().config);
    MachineSettings settings = m.settings;
    settings.log = m.folder + "/sysop.log";
    machineStart(settings, {});
    doorsExitRoutineRan = false;
    std::string screenful;
    for (int row = 1; row <= 20; ++row)
        screenful += "Row " + std::to_string(row) + ": " + std::string(60, 'a' + row % 26) + "\r\n";
    int code = runSession([&] {
        doorsChained = exitProc;
        exitProc = doorsExitRoutine;
        for (int row = 1; row <= 20; ++row)
            doorWriteLine("Row " + std::to_string(row) + ": " + std::string(60, 'a' + row % 26));
        doorWrite("Goodbye, and thanks for calling.");
        doorHangUp();
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(doorsExitRoutineRan) << "the exit chain ran";
    EXPECT_NE(sessionEndScreen.find("Hanging up, returning to BBS."), std::string::npos);
    std::string got;
    ASSERT_TRUE(ended(caller.peer, got)) << "the caller's end is still open";
    ASSERT_GE(caller.line, 0);
    EXPECT_GE(fcntl(caller.line, F_GETFD), 0) << "the host's descriptor is its own to close";
    EXPECT_NE(got.find(screenful), std::string::npos) << "every byte, in order";
    std::string screen = emulatorScreen("cp437", got);
    EXPECT_NE(screen.find("Row 20: "), std::string::npos) << screen;
    EXPECT_NE(screen.find("Goodbye, and thanks for calling."), std::string::npos) << screen;
    EXPECT_NE(readFile(settings.log).find("hang-up: the door dropped the caller's line"),
              std::string::npos)
        << readFile(settings.log);
}

INSTANTIATE_TEST_SUITE_P(Drivers, HangUp, ::testing::ValuesIn(sessionDrivers),
                         [](const auto& info) { return std::string(info.param.name); });

// In a local session there is no line to drop: the log line and the end, code 0.
TEST(HangUpLocal, EndsTheDoor) {
    TestMachine& m = startLocalSession();
    MachineSettings settings = m.settings;
    settings.log = m.folder + "/sysop.log";
    machineStart(settings, {});
    int code = runSession([] { doorHangUp(); });
    EXPECT_EQ(code, 0);
    EXPECT_NE(readFile(settings.log).find("hang-up: the door ended a local session"),
              std::string::npos);
}

// A host that runs the door with the caller on its standard input and output (a pipe pair, or
// a pty whose master the host holds) sees the end while the door still finishes: the door's own
// exit routine takes half a second after the hang-up before the door ends.
TEST(HangUpStdio, TheHostSeesTheEndBeforeTheDoorEnds) {
    for (bool pty : {false, true}) {
        SCOPED_TRACE(pty ? "pty" : "pipes");
        Folder folder;
        folder.write("QBXINF.CTL", "BBSTYPE DOORSYS\r\nSTATUS OFF\r\n");
        folder.write("DOOR.SYS", doorSysFor(1));
        Launch l;
        l.program = l.argv0 = STATSDOOR_KIT_DOOR;
        l.folder = folder.path;
        l.words = {"--console=none", "--com1=stdio", "--", "hangup"};
        int hostReads = -1, hostWrites = -1;
        int toDoor[2] = {-1, -1}, fromDoor[2] = {-1, -1};
        int master = -1, slave = -1;
        if (pty) {
            ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
            // Only the copies the door is given: a stray one would keep the line up.
            fcntl(master, F_SETFD, FD_CLOEXEC);
            fcntl(slave, F_SETFD, FD_CLOEXEC);
            l.in = l.out = l.err = slave;
            hostReads = master;
        } else {
            ASSERT_EQ(pipe2(toDoor, O_CLOEXEC), 0);
            ASSERT_EQ(pipe2(fromDoor, O_CLOEXEC), 0);
            l.in = toDoor[0];
            l.out = fromDoor[1];
            hostReads = fromDoor[0];
            hostWrites = toDoor[1];
        }
        pid_t pid = launch(l);
        // The host keeps only its own ends.
        for (int fd : {slave, toDoor[0], fromDoor[1]})
            if (fd >= 0) close(fd);
        std::string got;
        EXPECT_TRUE(ended(hostReads, got)) << got;
        EXPECT_TRUE(running(pid)) << "the end came only as the door ended";
        EXPECT_FALSE(std::filesystem::exists(folder / "EXITED"));
        EXPECT_NE(got.find("Goodbye from the door"), std::string::npos) << got;
        EXPECT_EQ(waitExit(pid), 0);
        EXPECT_TRUE(std::filesystem::exists(folder / "EXITED")) << "the exit chain ran";
        for (int fd : {hostReads, hostWrites})
            if (fd >= 0) close(fd);
    }
}

} // namespace
