// Prompts, menus and windows with a caller on a real line: the answers a table of keys gives,
// and the caller's screen as an independent terminal emulator (pyte) draws it, cell for cell,
// before a window opens and after it closes.
#include <gtest/gtest.h>

#include <array>
#include <list>
#include <string>
#include <vector>

#include "kit/comm/port.h"
#include "kit/session/input.h"
#include "kit/session/menus.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "kit/session/showfile.h"
#include "kit/session/windows.h"
#include "platform/crt.h"
#include "platform/machine.h"
#include "tests/caller_port.h"
#include "tests/serial_fixtures.h"
#include "tests/session_fixtures.h"

namespace {

// A caller on COM1 with the given display level; the port open, the normal colours set.
struct MenuCaller {
    SocketCaller caller;
    std::string received;

    explicit MenuCaller(bool ansi) {
        startMachineWithLines({caller.comLine(), "", "", ""});
        openCallerPort(false);
        session.graphicsMode = ansi ? 3 : 1;
        session.ansiMode = ansi ? 1 : 0;
        session.localAnsi = 1;
        session.colorMode = 1; // the configuration's default: local colours follow the caller's
        session.defaultForeground = 7;
        session.defaultBackground = 0;
        crtWindow(1, 1, 80, 24); // the last row is the status line's, as in a session
    }
    ~MenuCaller() {
        collect(); // nothing left in the port's ring for the next test's caller
        portClose();
    }
    // The caller types `bytes` before the door reads.
    void types(const std::string& bytes) {
        caller.send(bytes);
        pointsUntil([] { return portCharReady(); });
    }
    // What the caller has been sent so far, added to `received`.
    const std::string& collect() {
        portFlushOutput();
        machineFlush();
        received += readAvailable(caller.peer, 20);
        return received;
    }
};

// A screen with something in every colour to cover: rows of text on both screens.
void drawBackdrop() {
    doorClearScreen();
    for (int row = 1; row <= 12; ++row) {
        doorSetForeground(static_cast<std::uint16_t>(row % 15 + 1));
        doorSetBackground(static_cast<std::uint16_t>(row % 8));
        doorWriteLine("Row " + std::to_string(row) +
                      ": the quick brown fox jumps over the lazy "
                      "dog, again and again and again.");
    }
    doorSetForeground(7);
    doorSetBackground(0);
}

std::vector<std::uint16_t> localCells() {
    std::vector<std::uint16_t> cells;
    for (int row = 1; row <= 24; ++row)
        for (int column = 1; column <= 80; ++column)
            cells.push_back(
                static_cast<std::uint16_t>(screenChar(column, row) | screenAttr(column, row) << 8));
    return cells;
}

class Menus : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::string missing = pyteMissing(); !missing.empty()) FAIL() << missing;
    }
};

TEST_F(Menus, AWindowGivesBackTheCallersScreenCellForCell) {
    MenuCaller m(true);
    drawBackdrop();
    doorGoto(5, 14);
    std::string before = emulatorScreen("cp437", m.collect());
    std::vector<std::uint16_t> localBefore = localCells();
    ASSERT_NE(before.find("Row 7: the quick brown fox"), std::string::npos) << before;

    DoorWindow window;
    ASSERT_TRUE(doorOpenWindow(window, {{20, 3, 60, 10}, 15, 1, DoorBoxLines::Double, "Callers"}));
    doorWrite("Inside the window");
    std::string open = emulatorScreen("cp437", m.collect());
    EXPECT_NE(open.find("╔═══════════════ Callers ═══════════════╗"), std::string::npos) << open;
    EXPECT_NE(open.find("║Inside the window"), std::string::npos) << open;
    EXPECT_EQ(screenChar(20, 3), 0xC9) << "╔ on the sysop's screen";

    doorCloseWindow(window);
    std::string after = emulatorScreen("cp437", m.collect());
    EXPECT_EQ(after, before);
    EXPECT_EQ(localCells(), localBefore) << "the sysop's screen";
    // The cursor is back where it was, in the colours it had, on both screens.
    const std::string tail = "\x1b[0;37m\x1b[40m\x1b[14;5f";
    ASSERT_GE(m.received.size(), tail.size());
    EXPECT_EQ(m.received.substr(m.received.size() - tail.size()), tail);
    EXPECT_EQ(crtWhereX(), 5);
    EXPECT_EQ(crtWhereY(), 14);
    EXPECT_EQ(crtTextAttr(), 0x07);
}

TEST_F(Menus, BoxesThatDoNotFitAreRefused) {
    MenuCaller m(true);
    struct Row {
        DoorRegion region;
        bool fits;
    } rows[] = {
        {{1, 1, 80, 24}, false}, // its last cell would scroll the screen
        {{1, 1, 79, 24}, true},    {{1, 1, 80, 23}, true}, {{10, 5, 10, 9}, false},
        {{10, 5, 20, 5}, false},   {{0, 5, 20, 9}, false}, {{70, 5, 81, 9}, false},
        {{70, 20, 75, 25}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.region.left) + "," + std::to_string(row.region.top) + "-" +
                     std::to_string(row.region.right) + "," + std::to_string(row.region.bottom));
        EXPECT_EQ(doorBoxFits(row.region), row.fits);
    }
    std::string sent = m.collect();
    EXPECT_FALSE(doorDrawBox({{1, 1, 80, 24}}));
    EXPECT_EQ(m.collect(), sent) << "nothing sent for a refused box";
}

TEST_F(Menus, APlainCallersBoxIsDrawnWithAsciiLinesOnTheSysopsScreenOnly) {
    MenuCaller m(false);
    doorClearScreen();
    std::string sent = m.collect();
    ASSERT_TRUE(doorDrawBox({{2, 2, 6, 4}}));
    EXPECT_EQ(m.collect(), sent) << "no cursor sequences for a plain terminal";
    EXPECT_EQ(screenRow(2).substr(0, 6), " +---+");
    EXPECT_EQ(screenRow(3).substr(0, 6), " |   |");
}

const std::string_view items[] = {"Show comments", "Search comments", "Quit"};

TEST_F(Menus, APickListWithTheBar) {
    struct Row {
        const char* name;
        std::string keys;
        int picked;
    } rows[] = {
        {"enter picks the first", "\r", 0},
        {"down twice", "\x1b[B\x1b[B\r", 2},
        {"up from the first wraps", "\x1b[A\r", 2},
        {"down past the last wraps", "\x1b[B\x1b[B\x1b[B\r", 0},
        {"end", "\x1b[F\r", 2},
        {"end then home", "\x1bOF\x1b[H\r", 0},
        {"a hot letter picks at once", "q", 2},
        {"hot letters without regard to case", "S", 0},
        {"a letter of no item is passed over", "x\x1b[B\r", 1},
        {"escape", "\x1b", -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MenuCaller m(true);
        drawBackdrop();
        std::string before = emulatorScreen("cp437", m.collect());
        m.types(row.keys);
        int picked = doorPickList({"Comments", items});
        EXPECT_EQ(picked, row.picked);
        std::string after = emulatorScreen("cp437", m.collect());
        EXPECT_EQ(after, before) << "the list's window gave back what it covered";
        EXPECT_NE(m.received.find("Search comments"), std::string::npos);
        EXPECT_FALSE(doorKeyPressed());
    }
}

TEST_F(Menus, ThePickListsBarIsDrawnInItsColours) {
    MenuCaller m(true);
    doorClearScreen();
    m.types("\x1b[B");
    pointsUntil([] { return portCharReady(); });
    int reads = 0;
    machineSetIdleHook([&] {
        // Once the bar has moved to the second item, check both screens, then pick.
        if (reads++ == 0) return;
        if (screenAttr(12, 7) == 0x70 && screenAttr(12, 6) == 0x17) {
            std::string shown = emulatorScreen("cp437", m.collect());
            EXPECT_NE(shown.find("│ Search comments │"), std::string::npos) << shown;
            m.caller.send("\r");
            machineSetIdleHook(nullptr);
        }
    });
    EXPECT_EQ(doorPickList({"Comments", items}), 1);
    machineSetIdleHook(nullptr);
    EXPECT_EQ(screenRow(6).substr(9, 10), "          ") << "the window is gone";
}

TEST_F(Menus, APlainCallerPicksByNumber) {
    struct Row {
        const char* name;
        std::string keys;
        int picked;
        bool complaint;
    } rows[] = {
        {"a number", "2\r", 1, false},
        {"the last", "3\r", 2, false},
        {"enter alone is none", "\r", -1, false},
        {"escape is none", "\x1b", -1, false},
        {"out of range asks again", "9\r1\r", 0, true},
        {"zero asks again", "0\r3\r", 2, true},
        {"letters are not typed", "a2\r", 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MenuCaller m(false);
        m.types(row.keys);
        EXPECT_EQ(doorPickList({"Comments", items}), row.picked);
        const std::string& sent = m.collect();
        EXPECT_NE(sent.find("Comments\r\n1) Show comments\r\n2) Search comments\r\n3) Quit\r\n"
                            "Your choice (1-3, Enter for none): "),
                  std::string::npos)
            << sent;
        EXPECT_EQ(sent.find("\x1b"), std::string::npos) << "no escape sequence for a plain caller";
        EXPECT_EQ(sent.find("Please type a number from 1-3.") != std::string::npos, row.complaint);
    }
}

TEST_F(Menus, YesOrNo) {
    struct Row {
        std::string keys;
        bool defaultYes;
        bool answer;
    } rows[] = {
        {"y", false, true},      {"Y", false, true},    {"n", true, false},
        {"N", true, false},      {"\r", true, true},    {"\r", false, false},
        {"x?\ry", false, false}, {"\x1b", true, false}, {"zzY", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keys + (row.defaultYes ? " default yes" : " default no"));
        MenuCaller m(true);
        m.types(row.keys);
        EXPECT_EQ(doorAskYesNo("Leave a comment?", row.defaultYes), row.answer);
        std::string expected = std::string("Leave a comment?") +
                               (row.defaultYes ? " (Y/n) " : " (y/N) ") +
                               (row.answer ? "Yes" : "No") + "\r\n";
        EXPECT_EQ(m.collect(), expected);
    }
}

// A menu of many lines: a key of the set typed while it shows breaks it off, and the lines after
// it never reach the caller.
TEST_F(Menus, AHotKeyMenuBreaksOffAtAKeyOfItsSet) {
    std::string menu;
    for (int i = 1; i <= 40; ++i)
        menu += "Menu line " + std::to_string(i) + "\r\n";
    menu += "Your choice: ";
    struct Row {
        const char* name;
        std::string keys;
        char key;
        bool wholeMenu;
    } rows[] = {
        {"a key of the set at once", "b", 'B', false},
        {"other keys are passed over", "zzq", 'Q', false},
        {"enter may be in the set", "\r", '\r', false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MenuCaller m(true);
        m.types(row.keys);
        EXPECT_EQ(doorHotKeyMenu(menu, "ABQ\r"), row.key);
        const std::string& sent = m.collect();
        EXPECT_NE(sent.find("Menu line 1\r\n"), std::string::npos);
        EXPECT_EQ(sent.find("Your choice: ") != std::string::npos, row.wholeMenu) << sent;
    }
    // Typed after the whole menu has gone: the menu shows whole, then waits for the key.
    MenuCaller m(true);
    int shown = 0;
    machineSetIdleHook([&] {
        if (shown++ == 0) m.caller.send("a");
    });
    EXPECT_EQ(doorHotKeyMenu("Pick A or B: ", "AB"), 'A');
    machineSetIdleHook(nullptr);
    EXPECT_EQ(m.collect(), "Pick A or B: ");
}

TEST_F(Menus, AHotKeyMenuFromAFileForTheCallersLevel) {
    MenuCaller m(true);
    writeFile("MENU.ANS", "\x1b[1;33mColour menu\r\n[Q]uit\r\n");
    writeFile("MENU.ASC", "Plain menu\r\n[Q]uit\r\n");
    m.types("q");
    EXPECT_EQ(doorHotKeyMenuFile("MENU", "Q"), 'Q');
    EXPECT_NE(m.collect().find("\x1b[1;33mColour menu"), std::string::npos) << m.received;
    EXPECT_EQ(m.received.find("Plain menu"), std::string::npos);
    m.types("q");
    EXPECT_EQ(doorHotKeyMenuFile("NOMENU", "Q"), 'Q');
    EXPECT_NE(m.collect().find("File NOMENU missing - please inform sysop"), std::string::npos);
    // A file's backticks are its own bytes, not codes.
    writeFile("CODES.ASC", "`bright green`[Q]uit\r\n");
    std::size_t shown = m.received.size();
    m.types("q");
    EXPECT_EQ(doorHotKeyMenuFile("CODES.ASC", "Q"), 'Q');
    EXPECT_NE(m.collect().find("`bright green`[Q]uit", shown), std::string::npos) << m.received;
}

// A door's own labels ("1. Vote") are the plain caller's keys: the items shown as they stand,
// once each, and one key picks, as on an ANSI caller's list.
TEST_F(Menus, APlainCallerPicksByTheItemsOwnLabels) {
    const std::string_view polls[] = {"1. Vote on a topic", "2. See the results", "Q. Quit"};
    struct Row {
        const char* name;
        std::string keys;
        int picked;
        std::string echo;
    } rows[] = {
        {"a digit", "2", 1, "2\r\n"},
        {"a letter without regard to case", "q", 2, "Q\r\n"},
        {"enter alone is none", "\r", -1, "\r\n"},
        {"escape is none", "\x1b", -1, "\r\n"},
        {"other keys are passed over", "x3\r", -1, "\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MenuCaller m(false);
        m.types(row.keys);
        EXPECT_EQ(doorPickList({"Polls", polls}), row.picked);
        EXPECT_EQ(m.collect(), "Polls\r\n1. Vote on a topic\r\n2. See the results\r\nQ. Quit\r\n"
                               "Your choice (1, 2, Q, Enter for none): " +
                                   row.echo);
    }
}

// The items come from any range of texts, copied, so a temporary serves.
TEST_F(Menus, APickListsItemsFromAnyRangeOfTexts) {
    std::vector<std::string> owned = {"Alpha", "Beta", "Gamma"};
    std::list<const char*> literals = {"Alpha", "Beta", "Gamma"};
    const std::array<std::string_view, 3> views = {"Alpha", "Beta", "Gamma"};
    std::vector<DoorPickList> lists = {
        {.title = "vector of strings", .items = owned},
        {.title = "a temporary vector",
         .items = std::vector<std::string>{"Alpha", "Beta", "Gamma"}},
        {.title = "list of literals", .items = literals},
        {.title = "array of views", .items = views},
        {.title = "braced list", .items = {"Alpha", "Beta", "Gamma"}},
    };
    for (const DoorPickList& list : lists) {
        SCOPED_TRACE(list.title);
        MenuCaller m(false);
        m.types("g");
        EXPECT_EQ(doorPickList(list), 2);
        EXPECT_NE(m.collect().find("Alpha\r\nBeta\r\nGamma\r\n"), std::string::npos) << m.received;
    }
}

// A list whose box does not fit where the door put it keeps its bar: moved up and left as far
// as it must, and one longer than the screen shows a page of items that follows the bar.
TEST_F(Menus, AListTooBigForItsPlaceKeepsItsBar) {
    std::vector<std::string> twenty, forty;
    for (int i = 1; i <= 40; ++i)
        (i <= 20 ? twenty : forty).push_back("Item " + std::to_string(i));
    forty.insert(forty.begin(), twenty.begin(), twenty.end());
    auto downs = [](int n) {
        std::string keys;
        for (int i = 0; i < n; ++i)
            keys += "\x1b[B";
        return keys;
    };
    struct Row {
        const char* name;
        std::vector<std::string> items;
        std::uint8_t left;
        std::string keys;
        int picked;
        std::string shownRow; // a row of the caller's screen while the list is up
    } rows[] = {
        {"twenty items moved up", twenty, 10, "\x1b[F", 19, "         │ Item 20 │"},
        {"forty: End shows the last page", forty, 10, "\x1b[F", 39, "         │ Item 40 │"},
        {"forty: more above the last page", forty, 10, "\x1b[F", 39, "         │ Item 20 ^"},
        {"forty: more below the first page", forty, 10, "x", 0, "         │ Item 21 v"},
        {"forty: Page Down moves a page", forty, 10, "\x1b[6~", 21, "         │ Item 22 v"},
        {"forty: down past the page", forty, 10, downs(25), 25, "         │ Item 26 v"},
        {"moved left to fit", twenty, 75, "\x1b[F", 19, "│ Item 20"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MenuCaller m(true);
        doorClearScreen();
        m.types(row.keys);
        std::string shown;
        int reads = 0;
        machineSetIdleHook([&] {
            // Once the keys are read, the screen; then Enter picks.
            if (reads++ == 0 || portCharReady()) return;
            shown = emulatorScreen("cp437", m.collect());
            m.caller.send("\r");
            machineSetIdleHook(nullptr);
        });
        EXPECT_EQ(doorPickList({.title = "Items", .items = row.items, .left = row.left, .top = 5}),
                  row.picked);
        machineSetIdleHook(nullptr);
        EXPECT_EQ(m.received.find("1) Item 1"), std::string::npos) << "not the numbered list";
        EXPECT_NE(shown.find(row.shownRow), std::string::npos) << shown;
    }
}

// A menu's colour codes act as doorPrint's do, for an ANSI caller and (as nothing) for a plain
// one; "``" is one backtick, and what is no code stands as it is.
TEST_F(Menus, AHotKeyMenusColourCodes) {
    struct Row {
        const char* name;
        bool ansi;
        std::string menu;
        std::string sent;
    } rows[] = {
        {"ansi", true, "`bright green`[Q]uit `white on blue`now",
         "\x1b[1;32m[Q]uit \x1b[1;37m\x1b[44mnow"},
        {"plain", false, "`bright green`[Q]uit `white on blue`now", "[Q]uit now"},
        {"a backtick written", true, "Type ``Q`` to quit", "Type `Q` to quit"},
        {"no code stands as it is", true, "`orange`menu [Q]", "`orange`menu [Q]"},
        {"a code past a long line's cut", true, std::string(62, '-') + "`yellow`[Q]",
         std::string(62, '-') + "\x1b[1;33m[Q]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MenuCaller m(row.ansi);
        std::string before = m.collect();
        // Typed once the whole menu has gone, at the first wait for a key.
        bool typed = false;
        machineSetIdleHook([&] {
            if (!typed) m.caller.send("q");
            typed = true;
        });
        EXPECT_EQ(doorHotKeyMenu(row.menu, "Q"), 'Q');
        machineSetIdleHook(nullptr);
        EXPECT_EQ(m.collect().substr(before.size()), row.sent);
    }
}

// A door can ask whether a menu file is there before it offers one, as doorShowFile would choose
// it for the caller's level.
TEST_F(Menus, WhetherAMenuFileIsThere) {
    struct Row {
        const char* name;
        bool ansi;
        bool there;
    } rows[] = {
        {"MENU", true, true},
        {"MENU", false, false}, // only MENU.ANS: nothing for a plain
                                // caller
        {"MAIN", false, true},
        {"MAIN", true, true}, // MAIN.ASC, and MAIN for every level
        {"NOMENU", true, false},
        {"RULES.TXT", false, true},
        {"NONE.TXT", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + (row.ansi ? ", ANSI" : ", plain"));
        MenuCaller m(row.ansi);
        writeFile("MENU.ANS", "\x1b[1;33mColour menu\r\n");
        writeFile("MAIN", "Main menu\r\n");
        writeFile("RULES.TXT", "Rules\r\n");
        EXPECT_EQ(doorDisplayFileExists(row.name), row.there);
    }
}

} // namespace
