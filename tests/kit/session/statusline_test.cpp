// The door's own status row, with a caller on the line: drawn wherever the kit refreshes its
// own, on the sysop's screen only (the caller's terminal, pyte, shows none of it), given the row
// and width of the screen's mode; the sysop's hot-keys and the time limit stay the kit's; nullptr
// gives the kit's row back.
#include <gtest/gtest.h>

#include <string>

#include "kit/session/keyevents.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "kit/session/statusline.h"
#include "kit/session/watch.h"
#include "platform/crt.h"
#include "tests/serial_fixtures.h"
#include "tests/session_fixtures.h"

namespace {

int draws = 0;
int drawnRow = 0, drawnWidth = 0;
const DoorSession* drawnSession = nullptr;

void drawDoorsRow(std::uint8_t row, std::uint8_t width, const DoorSession& s) {
    ++draws;
    drawnRow = row;
    drawnWidth = width;
    drawnSession = &s;
    doorStatusWrite(1, "Cellar door: " + s.userFirstName.str(), 14, 1);
    doorStatusWrite(60, "left " + std::to_string(s.timeLeft));
}

class StatusLine : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::string missing = pyteMissing(); !missing.empty()) FAIL() << missing;
        draws = 0;
        drawnSession = nullptr;
    }
};

// The door's row through the waits that refresh the kit's (a pause, the key wait), with the
// row of the screen's mode; the caller sees none of it; the sysop's Alt-H is still the kit's
// help box.
TEST_F(StatusLine, TheDoorsRowOnTheSysopsScreenOnly) {
    struct Row {
        const char* config;
        int row;
    } rows[] = {{"", 25}, {"43LINE\r\n", 50}};
    for (const Row& mode : rows) {
        SCOPED_TRACE(mode.row);
        SocketCaller caller;
        startCallerSession(caller, std::string("STATUS ON\r\n") + mode.config);
        Script script({
            sysopKey(rowIs(mode.row, "Cellar door: JOHN"), 0, 35), // Alt-H
            sysopKey(onScreen("- Any key to continue -"), 'x'),
            {rowIs(mode.row, "Cellar door: JOHN"), [&] { caller.send("q"); }},
        });
        std::string shown;
        int drawsInPause = 0;
        std::uint8_t doorsColours = 0, statusColours = 0;
        int code = runSession([&] {
            doorSetStatusLine(drawDoorsRow);
            doorWriteLine("the door's screen");
            doorPause(3000);
            drawsInPause = draws;
            DoorKey key = doorReadKey();
            EXPECT_EQ(key.character, 'q');
            shown = screenRow(mode.row);
            doorsColours = screenAttr(1, mode.row);
            statusColours = screenAttr(60, mode.row);
        });
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(script.done());
        EXPECT_GE(drawsInPause, 3) << "about once a second";
        EXPECT_EQ(drawnRow, mode.row);
        EXPECT_EQ(drawnWidth, 80);
        EXPECT_EQ(drawnSession, &session);
        EXPECT_EQ(shown.rfind("Cellar door: JOHN", 0), 0u) << shown;
        EXPECT_EQ(shown.substr(59, 8), "left 30 ") << shown;
        EXPECT_EQ(shown.find("Your Door Name"), std::string::npos) << "the kit's row is not drawn";
        EXPECT_EQ(doorsColours, 0x1E) << "the door's colours";
        EXPECT_EQ(statusColours, 0x70) << "the status colours, 0 on 7";
        std::string received = readAvailable(caller.peer, 20);
        EXPECT_EQ(received.find("Cellar"), std::string::npos);
        std::string screen = emulatorScreen("cp437", received);
        EXPECT_NE(screen.find("the door's screen"), std::string::npos) << screen;
        EXPECT_NE(screen.find("Sysop using system, please stand-by...."), std::string::npos)
            << "the kit's Alt-H\n"
            << screen;
    }
}

// nullptr: the kit's own row again from the next refresh, the door's text cleared away.
TEST_F(StatusLine, NullptrGivesTheKitsRowBack) {
    SocketCaller caller;
    startCallerSession(caller, "STATUS ON\r\n");
    std::string doors, kits;
    int code = runSession([&] {
        doorSetStatusLine(drawDoorsRow);
        doorPause(1100);
        doors = screenRow(25);
        doorSetStatusLine(nullptr);
        doorPause(1100);
        kits = screenRow(25);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(doors.rfind("Cellar door: JOHN", 0), 0u) << doors;
    EXPECT_EQ(kits.rfind("JOHN DOE ", 0), 0u) << kits;
    EXPECT_NE(kits.find("Your Door Name - Node 1"), std::string::npos) << kits;
    EXPECT_EQ(kits.find("Cellar"), std::string::npos) << kits;
    EXPECT_EQ(kits.find("left"), std::string::npos) << kits;
    EXPECT_EQ(kits.substr(69, 3), "29:") << kits;
}

// The time limit is checked after the door's row as after the kit's: the session ends.
TEST_F(StatusLine, TheTimeLimitStillEndsTheSession) {
    SocketCaller caller;
    startCallerSession(caller, "STATUS ON\r\nTIMEWARN 0\r\n", 1);
    int code = runSession([] {
        doorSetStatusLine(drawDoorsRow);
        sessionStartedSecondsAgo(59);
        doorPause(120000);
        doorWriteLine("after");
    });
    EXPECT_EQ(code, 0);
    EXPECT_GE(draws, 1);
    // On the sysop's screen it starts on the status row, as after the kit's row, and wraps.
    EXPECT_NE(sessionEndScreen.find("(*** Time l"), std::string::npos) << sessionEndScreen;
    EXPECT_EQ(sessionEndScreen.find("after"), std::string::npos);
    std::string screen = emulatorScreen("cp437", readAvailable(caller.peer, 20));
    EXPECT_NE(screen.find("(*** Time limit exceeded ***)"), std::string::npos) << screen;
}

// A status write touches the status row only: control characters as blanks, cut before the
// last cell (a glyph there would scroll the screen), the door's cursor, window and colours kept.
TEST(StatusWrite, TheRowOnlyAndNothingElse) {
    startLocalSession("STATUS OFF\r\n");
    int code = runSession([] {
        doorWrite("x");
        crtTextColor(12);
        std::string first = screenRow(1);
        doorStatusWrite(3, "a\x07"
                           "b\nc\x1b"
                           "d");
        doorStatusWrite(75, "123456789");
        EXPECT_EQ(screenRow(25).substr(0, 12), "  a b c d   ");
        EXPECT_EQ(screenRow(25).substr(74), "12345 ");
        EXPECT_EQ(screenRow(1), first) << "nothing scrolled";
        EXPECT_EQ(crtWhereX(), 2);
        EXPECT_EQ(crtWhereY(), 1);
        EXPECT_EQ(crtWindowBottom(), 24);
        EXPECT_EQ(crtTextAttr(), 12);
    });
    EXPECT_EQ(code, 0);
}

} // namespace
