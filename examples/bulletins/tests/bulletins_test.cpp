// The bulletin reader's tests: the door as built, started on a copy of its sample folder as a
// host starts it, with a caller on a socket. BULLETINS_PROGRAM and BULLETINS_SAMPLE come from
// the build (CMakeLists.txt).
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <kit/testing/doortest.h>

using namespace std::chrono_literals;

namespace {

struct Bulletins : testing::Test {
    TestFolder folder{BULLETINS_SAMPLE};
    TestStart start{BULLETINS_PROGRAM};
};

// The menu as the sample's BULLETIN.CTL gives it, up to its prompt.
void expectMenu(TestDoor& door) {
    door.expect("Bulletins of The Sample Node");
    door.expect("1) Node news");
    door.expect("2) House rules");
    door.expect("Q) Back to the BBS");
    door.expect("Which bulletin? ");
}

TEST_F(Bulletins, AnAnsiCallerReadsBothBulletinsAndGoesBack) {
    TestDoor door(folder, start);
    door.expect("Bulletin Reader - an example door of the door kit"); // its own credit line
    expectMenu(door);
    const TestScreen& menu = door.screen();
    EXPECT_EQ(menu.row(1), "Bulletins of The Sample Node") << door.report();
    EXPECT_EQ(menu.cell(1, 1).foreground, 15) << door.report(); // bright white title
    EXPECT_EQ(menu.row(3), "  1) Node news") << door.report();
    EXPECT_EQ(menu.cell(3, 3).foreground, 14) << door.report(); // the number in yellow
    EXPECT_EQ(menu.cell(6, 3).foreground, 7) << door.report();  // the title in grey
    // The cursor waits after the prompt, on its row.
    EXPECT_EQ(menu.row(menu.cursorRow()), "Which bulletin?") << door.report();
    EXPECT_EQ(menu.cursorColumn(), 17) << door.report();

    // The ANSI kind of NEWS for an ANSI caller (DOOR.SYS says GR), drawn in its colours.
    door.type("1");
    door.expect("Happy calling!");
    door.expect("Press any key for the menu.");
    const TestScreen& news = door.screen();
    EXPECT_TRUE(news.row(1).starts_with("╔════════")) << door.report();
    EXPECT_EQ(news.cell(1, 1).foreground, 14) << door.report();
    EXPECT_FALSE(news.contains("+-----")) << door.report();
    door.type(" ");
    door.expect("Which bulletin? ");

    // A long bulletin pauses at the screen's end and goes on with C.
    door.type("2");
    std::string firstPage = door.expect("Continue,Stop,Non-stop ? ");
    EXPECT_NE(firstPage.find("House rules of The Sample Node"), std::string::npos);
    EXPECT_EQ(firstPage.find("22. Keep door games fair"), std::string::npos)
        << "the prompt came after line 22";
    door.type("C");
    door.expect("22. Keep door games fair");
    door.expect("-- Jim, your sysop");
    door.expect("Press any key for the menu.");
    door.type("x");
    door.expect("Which bulletin? ");

    door.type("q");
    door.expect("Back to the BBS.");
    EXPECT_EQ(door.expectEnd(), 0);
    EXPECT_TRUE(door.logHas("end: exit code 0")) << door.report();
}

TEST_F(Bulletins, APlainCallerGetsThePlainBulletinAndNoControlSequence) {
    start.caller.ansi = false;
    TestDoor door(folder, start);
    expectMenu(door);
    door.type("1");
    std::string shown = door.expect("Happy calling!");
    EXPECT_NE(shown.find("+------------------------------------------+"), std::string::npos);
    EXPECT_EQ(shown.find("╔"), std::string::npos) << "the ANSI bulletin went to a plain caller";
    door.expect("Press any key for the menu.");
    door.type("q"); // any key: back to the menu
    door.expect("Which bulletin? ");
    door.type("Q");
    door.expect("Back to the BBS.");
    EXPECT_EQ(door.expectEnd(), 0);
    EXPECT_EQ(door.received().find('\x1b'), std::string::npos)
        << "a plain caller was sent an escape sequence:\n"
        << door.report();
}

// A hang-up in every place the door waits for a key ends it, with 0, as soon as the kit sees it.
TEST_F(Bulletins, AHangUpInEveryWaitEndsTheDoor) {
    struct Wait {
        const char* where;
        std::function<void(TestDoor&)> reach;
    };
    const std::vector<Wait> waits = {
        {"the menu's key", [](TestDoor& door) { expectMenu(door); }},
        {"the paging prompt",
         [](TestDoor& door) {
             expectMenu(door);
             door.type("2");
             door.expect("Continue,Stop,Non-stop ? ");
         }},
        {"the download's bulletin number",
         [](TestDoor& door) {
             expectMenu(door);
             door.type("d");
             door.expect("Download which bulletin? ");
         }},
        {"a download on its way",
         [](TestDoor& door) {
             expectMenu(door);
             door.type("d1");
             door.expect(" by ZMODEM");
         }},
        {"the key after a bulletin",
         [](TestDoor& door) {
             expectMenu(door);
             door.type("1");
             door.expect("Press any key for the menu.");
         }},
    };
    for (const Wait& wait : waits) {
        SCOPED_TRACE(wait.where);
        TestFolder own(BULLETINS_SAMPLE);
        TestDoor door(own, start);
        wait.reach(door);
        door.hangUp();
        EXPECT_EQ(door.expectEnd(5s), 0);
        EXPECT_TRUE(door.logHas("carrier lost")) << door.report();
    }
}

TEST_F(Bulletins, TheEndOfTheCallersTimeEndsTheDoor) {
    start.caller.minutesLeft = 3;
    TestDoor door(folder, start);
    expectMenu(door);
    door.advanceClock(2min);
    door.type("1");
    door.expect("Press any key for the menu."); // two minutes on, still the caller's
    door.advanceClock(1min);
    door.expect("(*** Time limit exceeded ***)");
    EXPECT_EQ(door.expectEnd(), 0);
    EXPECT_TRUE(door.logHas("time limit reached")) << door.report();
}

// The sysop at the door's keyboard: two minutes more with Up, then a chat the caller sees.
TEST_F(Bulletins, TheSysopGivesTimeAndChats) {
    start.caller.minutesLeft = 3;
    TestDoor door(folder, start);
    expectMenu(door);
    door.sysopPress(TestKey::Up);
    door.expectLog("sysop key Up: 2 minutes more");
    door.advanceClock(4min); // without the two minutes, past the caller's time

    door.sysopAlt('C');
    door.expect("Chat mode enabled. ESC exits.");
    door.sysopType("Hello");
    door.expect("Hello");
    door.type("Hi Jim");
    door.expect("Hi Jim");
    door.expectSysopScreen("Hi Jim"); // the sysop sees what the caller types
    door.sysopPress(TestKey::Escape);
    door.expectLog("sysop key Alt-C");

    door.advanceClock(1min);
    door.expect("(*** Time limit exceeded ***)");
    EXPECT_EQ(door.expectEnd(), 0);
}

} // namespace
