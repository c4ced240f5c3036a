// The door's tests: the door as built, started as a host starts it on a copy of the sample
// folder, with a caller on a socket (kit/testing/doortest.h). MYDOOR_PROGRAM and MYDOOR_SAMPLE
// come from the build (CMakeLists.txt). Keep them as the door grows: a test for each screen, a
// hang-up in each place it waits, its time limit, and two nodes storing at once.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <kit/testing/doortest.h>

using namespace std::chrono_literals;

namespace {

// A node of the sample folder: its DOOR.SYS written into its own folder (node1/ ...), given with
// /P.
TestStart caller(int node, std::string name, bool ansi = true) {
    TestStart start(MYDOOR_PROGRAM);
    start.caller.name = std::move(name);
    start.caller.node = node;
    start.caller.ansi = ansi;
    start.dropFolder = "node" + std::to_string(node);
    return start;
}

// The sample folder is where the door is tried by hand too: its copy starts without the messages
// those runs stored.
void withoutMessages(const TestFolder& folder) {
    std::filesystem::remove(folder / "MYDOOR.DAT");
}

struct MyDoor : testing::Test {
    TestFolder folder{MYDOOR_SAMPLE};
    MyDoor() { withoutMessages(folder); }
};

TEST_F(MyDoor, GreetsTheCallerAndStoresHisMessage) {
    TestDoor door(folder, caller(1, "John Doe"));
    door.expect("My Door 1.0 by A. Door Author"); // the credit line
    door.expect("Welcome to My Door, JOHN.");
    door.expect("Leave a message? (Y/n) ");
    const TestScreen& screen = door.screen();
    EXPECT_EQ(screen.row(1), "Welcome to My Door, JOHN.") << door.report();
    EXPECT_EQ(screen.cell(1, 1).foreground, 14) << door.report();  // the greeting in yellow
    EXPECT_EQ(screen.cell(21, 1).foreground, 15) << door.report(); // the name bright white

    door.press(TestKey::Enter); // the default: yes
    door.expect("Your message: ");
    door.type("Hello, sysop!");
    door.press(TestKey::Enter);
    door.expect("Thanks, Hello, sysop!.");
    EXPECT_EQ(folder.lines("MYDOOR.DAT"), std::vector<std::string>{"Hello, sysop!"});
    EXPECT_EQ(door.expectEnd(), 0);
    EXPECT_TRUE(door.logHas("message stored")) << door.report();
}

TEST_F(MyDoor, TheGreetingComesFromTheConfiguration) {
    folder.setKeyword("MYDOOR.CTL", "GREETING", "Good evening");
    TestDoor door(folder, caller(1, "Mary Major"));
    door.expect("Good evening, MARY.");
    door.type("n");
    EXPECT_EQ(door.expectEnd(), 0);
    EXPECT_FALSE(folder.exists("MYDOOR.DAT"));
}

TEST_F(MyDoor, APlainCallerGetsNoControlSequence) {
    TestDoor door(folder, caller(1, "John Doe", false));
    door.expect("Welcome to My Door, JOHN.");
    door.expect("Leave a message? (Y/n) ");
    door.type("y");
    door.expect("Your message: ");
    door.type("plain text\r");
    door.expect("Thanks, plain text.");
    EXPECT_EQ(door.expectEnd(), 0);
    EXPECT_EQ(door.received().find('\x1b'), std::string::npos)
        << "a plain caller was sent an escape sequence:\n"
        << door.report();
}

TEST_F(MyDoor, TwoNodesStoreTheirMessagesAtOnce) {
    TestDoor one(folder, caller(1, "John Doe"));
    TestDoor two(folder, caller(2, "Mary Major"));
    for (TestDoor* door : {&one, &two}) {
        door->expect("Leave a message? (Y/n) ");
        door->type("y");
        door->expect("Your message: ");
    }
    one.type("from one\r");
    two.type("from two\r");
    EXPECT_EQ(one.expectEnd(), 0);
    EXPECT_EQ(two.expectEnd(), 0);
    std::vector<std::string> stored = folder.lines("MYDOOR.DAT");
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<std::string>{"from one", "from two"}));
}

TEST_F(MyDoor, AHangUpWhereverTheDoorWaitsEndsIt) {
    struct Wait {
        const char* where;
        std::function<void(TestDoor&)> reach;
    };
    const std::vector<Wait> waits = {
        {"the question", [](TestDoor& door) { door.expect("Leave a message? (Y/n) "); }},
        {"the message's line input",
         [](TestDoor& door) {
             door.expect("Leave a message? (Y/n) ");
             door.type("y");
             door.expect("Your message: ");
             door.type("half a mess");
         }},
    };
    for (const Wait& wait : waits) {
        SCOPED_TRACE(wait.where);
        TestFolder own(MYDOOR_SAMPLE);
        withoutMessages(own);
        TestDoor door(own, caller(1, "John Doe"));
        wait.reach(door);
        door.hangUp();
        EXPECT_EQ(door.expectEnd(5s), 0);
        EXPECT_TRUE(door.logHas("carrier lost")) << door.report();
        EXPECT_FALSE(own.exists("MYDOOR.DAT")) << "a message stored from a hang-up";
    }
}

// A local session (COM0: in DOOR.SYS): the sysop at the door's own keyboard, through the monitor.
TEST_F(MyDoor, TheSysopRunsItAtHisKeyboard) {
    TestStart start = caller(1, "Jim Sysop");
    start.caller.remote = false;
    TestDoor door(folder, start);
    door.sysopType("y");
    door.expectSysopScreen("Your message: ");
    door.sysopType("testing the door");
    door.sysopPress(TestKey::Enter);
    EXPECT_EQ(door.expectEnd(), 0);
    EXPECT_EQ(folder.lines("MYDOOR.DAT"), std::vector<std::string>{"testing the door"});
    EXPECT_EQ(door.received(), "") << "a local session sends the line nothing";
}

TEST_F(MyDoor, TheCallersTimeRunsOutWithWarnings) {
    TestStart start = caller(1, "John Doe");
    start.caller.minutesLeft = 6;
    TestDoor door(folder, start);
    door.expect("Leave a message? (Y/n) ");
    door.advanceClock(1min);
    door.expect("(*** 5 minutes left ***)");
    door.advanceClock(4min);
    door.expect("(*** 1 minute left ***)");
    door.advanceClock(1min);
    door.expect("(*** Time limit exceeded ***)");
    EXPECT_EQ(door.expectEnd(), 0);
    EXPECT_TRUE(door.logHas("time limit reached")) << door.report();
}

} // namespace
