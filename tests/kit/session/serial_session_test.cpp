// The whole door over a caller's line: what the caller receives with each driver, the key that
// ends it, carrier lost at the prompt, a port with nothing wired, and the caller's keys as the
// door reads them.
#include <gtest/gtest.h>

#include <csignal>

#include "kit/ansi/ansi.h"
#include "kit/comm/port.h"
#include "kit/comm/uart.h"
#include "kit/session/input.h"
#include "kit/session/session.h"
#include "kit/session/startup.h"
#include "platform/cp437.h"
#include "platform/crt.h"
#include "tests/caller_port.h"
#include "tests/serial_fixtures.h"
#include "tests/statsdoor_fixtures.h"

namespace {

std::string doorSys(const std::string& port) {
    std::vector<std::string> line(53);
    line[1] = port;
    line[5] = "38400";
    line[10] = "John Doe";
    line[19] = "30";
    std::string out;
    for (int i = 1; i <= 52; ++i)
        out += line[static_cast<std::size_t>(i)] + "\r\n";
    return out;
}

struct SessionRun {
    int code = -1;
    std::string received; // everything the caller got
    std::string screenAtPrompt;
    std::uint32_t endedAfterMillis = 0; // from the caller's act to the program's end
};

enum class Caller { PressesKey, HangsUp, Resets, SighupFromHost };

// Runs the statistics door with a socket caller on COM1 that waits for the prompt, then acts.
SessionRun runDoor(bool fossil, Caller act) {
    SessionRun run;
    SocketCaller caller;
    int peer = caller.peer;
    startMachineWithLines({caller.comLine(), "", "", ""});
    writeFile("QBXINF.CTL",
              std::string("BBSTYPE DOORSYS\r\nSTATUS OFF\r\n") + (fossil ? "" : "INTERNAL\r\n"));
    writeFile("DOOR.SYS", doorSys("COM1:"));
    bool acted = false;
    std::uint32_t actedAt = 0;
    machineSetIdleHook([&] {
        char buffer[4096];
        pollfd p{peer, POLLIN, 0};
        while (!acted && poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            ssize_t n = ::read(peer, buffer, sizeof buffer);
            if (n <= 0) break;
            run.received.append(buffer, static_cast<std::size_t>(n));
        }
        if (acted || run.received.find("Press any key to continue.") == std::string::npos) return;
        acted = true;
        actedAt = machineMillisOfDay();
        run.screenAtPrompt = screenText();
        switch (act) {
        case Caller::PressesKey: caller.send("x"); break;
        case Caller::HangsUp: caller.closePeer(); break;
        case Caller::Resets: {
            linger l{1, 0};
            setsockopt(peer, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            caller.closePeer();
            break;
        }
        case Caller::SighupFromHost: raise(SIGHUP); break;
        }
    });
    // The door's end flushes the port: a flush that never finishes fails the run, not hangs it.
    EXPECT_TRUE(finishesWithin([&] { run.code = runStatsDoor(); }));
    machineSetIdleHook(nullptr);
    run.endedAfterMillis = machineMillisOfDay() - actedAt;
    if (caller.peer >= 0) run.received += readAvailable(caller.peer, 50);
    return run;
}

TEST(SerialSession, BothDriversSendTheCallerTheSameSession) {
    SessionRun withFossil = runDoor(true, Caller::PressesKey);
    SessionRun withUart = runDoor(false, Caller::PressesKey);
    EXPECT_EQ(withFossil.code, 0);
    EXPECT_EQ(withUart.code, 0);
    EXPECT_EQ(withFossil.received, withUart.received);
    const std::string& got = withUart.received;
    struct Part {
        const char* name;
        std::string_view bytes;
    } parts[] = {
        {"credit", "Thx for Using thiz!!.\r\n"},
        {"form feed", "\f"},
        {"frame", "Ex Statistic DoOR By MoK"},
        {"frame", "aTistics 4 the Us"},
        {"frame", "▒▒▒▒▒▒▒▒ "_cp437},
        {"prompt", "Press any key to continue."},
    };
    std::size_t at = 0;
    for (const Part& part : parts) {
        std::size_t found = got.find(part.bytes, at);
        EXPECT_NE(found, std::string::npos) << part.name;
        if (found != std::string::npos) at = found;
    }
    // Drawn by a terminal that understands ANSI (the local interpreter on a fresh screen), the
    // caller's bytes give the screen the sysop saw at the prompt.
    std::string atPrompt = withUart.screenAtPrompt;
    EXPECT_NE(atPrompt.find("StaTistics 4 the User"), std::string::npos);
    EXPECT_EQ(withFossil.screenAtPrompt, atPrompt);
    startTestMachine();
    ansiInit();
    crtWindow(1, 1, 80, 24);
    ansiWrite(got);
    EXPECT_EQ(screenText(), atPrompt);
    EXPECT_EQ(withFossil.screenAtPrompt, withUart.screenAtPrompt);
}

TEST(SerialSession, CarrierLostAtThePromptEndsTheDoorWithCodeZero) {
    for (bool fossil : {true, false}) {
        for (Caller act : {Caller::HangsUp, Caller::Resets, Caller::SighupFromHost}) {
            SCOPED_TRACE(std::string(fossil ? "FOSSIL " : "INTERNAL ") +
                         (act == Caller::HangsUp  ? "close"
                          : act == Caller::Resets ? "reset"
                                                  : "SIGHUP"));
            SessionRun run = runDoor(fossil, act);
            EXPECT_EQ(run.code, 0);
            EXPECT_LT(run.endedAfterMillis, 1000u);
        }
    }
}

TEST(SerialSession, UnwiredPortWarnsAboutTheFossilThenLosesCarrier) {
    startTestMachine();
    writeFile("QBXINF.CTL", "BBSTYPE DOORSYS\r\nSTATUS OFF\r\n");
    writeFile("DOOR.SYS", doorSys("COM2:"));
    bool warned = false;
    machineSetIdleHook([&] {
        warned = warned || screenText().find("Fossil was not initialized properly! You should "
                                             "change to INTERNAL") != std::string::npos;
    });
    int code = runStatsDoor();
    machineSetIdleHook(nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(warned);
}

// The caller's keys as doorReadChar hands them to the door, over a real line.
TEST(SerialSession, CallersKeysReachTheDoor) {
    struct Row {
        std::string sent;
        std::vector<std::uint8_t> read;
    } rows[] = {
        {"\x1b[A", {5}},
        {"\x1b[B", {24}},
        {"\x1b[C", {4}},
        {"\x1b[D", {19}},
        {"\x1b[2D", {19}},
        {"\x1bx", {27, 'x'}},
        {"\x01q", {'q'}},
        {"\x0er", {'r'}},
        {"\x1b[Zs", {'s'}},
        {"ab", {'a', 'b'}},
        {std::string("\0c", 2), {'c'}},
    };
    for (bool fossil : {true, false}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(fossil ? "FOSSIL " : "INTERNAL ") + row.sent);
            SocketCaller caller;
            startMachineWithLines({caller.comLine(), "", "", ""});
            openCallerPort(fossil);
            caller.send(row.sent);
            pointsUntil([] { return portCharReady(); });
            for (std::uint8_t expected : row.read) {
                std::uint8_t key = 0;
                doorReadChar(key);
                EXPECT_EQ(key, expected);
            }
            EXPECT_FALSE(crtKeyPressed()); // the caller's bytes never become local keys
            portClose();
        }
    }
}

} // namespace
