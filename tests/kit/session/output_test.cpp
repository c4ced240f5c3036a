// What the output routines do to the sysop's local screen, and the page pause.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"
#include "kit/session/input.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "kit/session/startup.h"
#include "platform/crt.h"
#include "platform/machine.h"
#include "platform/speaker.h"

namespace {

// A local session (sysop logon) ready for output; fn runs inside the program.
int runLocalSession(const std::function<void()>& fn, const std::string& extraConfig = "") {
    startTestMachine({}, "12:00:00");
    writeFile("QBXINF.CTL", "BBSTYPE SYSOP\r\nSTATUS OFF\r\n" + extraConfig);
    return runAsProgram([&] {
        kitModulesInit();
        doorInit("QBXINF.CTL");
        doorClearScreen();
        fn();
        halt(0);
    });
}

TEST(Output, QuietKeepsBellsOffTheLocalScreen) {
    struct Case {
        std::string config;
        unsigned bells;
    };
    for (const Case& c : {Case{"", 2}, Case{"QUIET\r\n", 0}}) {
        unsigned before = 0;
        std::string row;
        runLocalSession(
            [&] {
                before = speakerBellCount();
                doorWrite("a\ab");
                doorWriteLine("\ac");
                row = screenRow(1);
            },
            c.config);
        EXPECT_EQ(speakerBellCount() - before, c.bells) << c.config;
        EXPECT_EQ(row.substr(0, 3), "abc") << "a bell takes no cell";
    }
}

TEST(Output, ColoursFollowAnsiModeAndColorMode) {
    // A sysop logon has ANSI; turning ansiMode off makes the colour routines do nothing.
    std::uint8_t attrAnsi = 0, attrNoAnsi = 0, attrMono = 0;
    std::uint16_t monoField = 0;
    runLocalSession([&] {
        doorSetForeground(14);
        doorSetBackground(9); // bright colours give their normal form: blue
        doorWrite("x");
        attrAnsi = screenAttr(1, 1);
        session.ansiMode = 0;
        doorSetForeground(2);
        doorWrite("y");
        attrNoAnsi = screenAttr(2, 1);
        session.ansiMode = 1;
        session.colorMode = 0;
        doorSetForeground(4);
        doorWrite("z");
        attrMono = screenAttr(3, 1);
        monoField = session.localForeground;
    });
    EXPECT_EQ(attrAnsi, 0x1E);
    EXPECT_EQ(attrNoAnsi, 0x1E);
    EXPECT_EQ(attrMono, 0x1E) << "MONO keeps the console's colours";
    EXPECT_EQ(monoField, 4) << "but the field follows";
}

TEST(Output, LocalAnsiOffShowsSequencesAsCharacters) {
    std::string row;
    runLocalSession([&] {
        session.localAnsi = 0;
        doorWrite("\x1b[31mA");
        row = screenRow(1);
    });
    EXPECT_EQ(row.substr(0, 10), "←[31mA  ");
}

TEST(Output, MorePauseAfterEvery23LinesWaitsForAKey) {
    std::string row23, row24, after;
    startTestMachine({}, "12:00:00");
    writeFile("QBXINF.CTL", "BBSTYPE SYSOP\r\nSTATUS OFF\r\n");
    machineSetIdleHook([&] {
        if (row24.empty() && screenRow(24).find("<More>") != std::string::npos) {
            row23 = screenRow(23);
            row24 = screenRow(24);
        }
    });
    int waiting = -1;
    runAsProgram([&] {
        kitModulesInit();
        doorInit("QBXINF.CTL");
        doorClearScreen();
        // Three keys typed ahead: each pause takes one.
        for (int i = 0; i < 3; ++i)
            crtPushKey(' ', 57);
        for (int i = 1; i <= 46; ++i)
            doorWriteLine("line " + std::to_string(i));
        waiting = crtKeysWaiting();
        after = screenText();
        halt(0);
    });
    machineSetIdleHook(nullptr);
    EXPECT_EQ(waiting, 1) << "two pauses, after lines 23 and 46";
    EXPECT_EQ(row23.substr(0, 8), "line 23 ");
    EXPECT_EQ(row24.substr(0, 7), "<More> ");
    EXPECT_EQ(after.find("<More>"), std::string::npos) << "the prompt is erased locally";
}

// The page pause follows the caller's screen length where the drop file gives one: the prompt
// on its last row, so a page is one line less; without one (or a length of 0 or 1) 23 lines.
TEST(Output, MorePauseFollowsTheCallersScreenLength) {
    struct Row {
        int screenLines;
        int pauses; // in 100 lines
    } rows[] = {{0, 100 / 23},  {1, 100 / 23},  {24, 100 / 23},
                {16, 100 / 15}, {43, 100 / 42}, {2, 100}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.screenLines);
        startTestMachine();
        writeFile("QBXINF.CTL", "BBSTYPE SYSOP\r\nSTATUS OFF\r\n");
        int waiting = -1;
        runAsProgram([&] {
            kitModulesInit();
            doorInit("QBXINF.CTL");
            session.caller.screenLines = static_cast<std::uint8_t>(row.screenLines);
            doorClearScreen();
            for (int i = 0; i < 120; ++i)
                crtPushKey(' ', 57);
            for (int i = 1; i <= 100; ++i)
                doorWriteLine("line " + std::to_string(i));
            waiting = crtKeysWaiting();
            halt(0);
        });
        EXPECT_EQ(120 - waiting, row.pauses);
    }
}

TEST(Output, GotoMovesTheLocalCursorWithinTheWindow) {
    int x = 0, y = 0;
    runLocalSession([&] {
        doorGoto(27, 20);
        x = crtWhereX();
        y = crtWhereY();
    });
    EXPECT_EQ(x, 27);
    EXPECT_EQ(y, 20);
}

TEST(StartUp, FiftyLineModePutsTheStatusRowAtTheBottom) {
    startTestMachine({}, "12:00:00");
    writeFile("QBXINF.CTL", "BBSTYPE SYSOP\r\n43LINE\r\n");
    int rows = 0, windowBottom = 0;
    std::string status;
    int modeAfter = -1;
    machineSetIdleHook([&] {
        if (screenRow(50).find("Node 1") == std::string::npos || !status.empty()) return;
        status = screenRow(50);
        crtPushKey(13, 28);
    });
    runAsProgram([&] {
        kitModulesInit();
        exitProc = nullptr;
        doorInit("QBXINF.CTL");
        rows = session.screenRows;
        windowBottom = crtWindowBottom();
        std::uint8_t key;
        doorReadChar(key);
        halt(0);
    });
    machineSetIdleHook(nullptr);
    modeAfter = crtLastMode();
    EXPECT_EQ(rows, 50);
    EXPECT_EQ(windowBottom, 49);
    EXPECT_EQ(status.substr(0, 12), "ARNOX DEMLI ");
    EXPECT_EQ(modeAfter, crtCO80) << "the exit routine gives back the starting mode";
    EXPECT_EQ(crtScreenRows(), 25);
}

} // namespace
