// The meeting hall's tests: the door as built, started as a host starts it on a copy of its
// sample folder, two nodes at once. MEETING_PROGRAM and MEETING_SAMPLE come from the build
// (CMakeLists.txt).
#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <kit/testing/doortest.h>

namespace {

// The sample folder keeps each node's DOOR.SYS in a folder of its own, given with /P.
TestStart node(int number, std::string name, bool ansi = true) {
    TestStart start(MEETING_PROGRAM);
    start.caller.name = std::move(name);
    start.caller.node = number;
    start.caller.ansi = ansi;
    start.dropFolder = "node" + std::to_string(number);
    return start;
}

struct Meeting : testing::Test {
    TestFolder folder{MEETING_SAMPLE};
    std::string savedTemporary;
    // The nodes meet in the temporary folder: the test's own, beside the door folder.
    Meeting() {
        // The sample folder is where the door is tried by hand too: the copy starts without the
        // store those runs kept.
        for (const char* name :
             {"MEETING.DB", "MEETING.DB-journal", "MEETING.DB-wal", "MEETING.DB-shm"})
            std::filesystem::remove(folder / name);
        const char* tmp = std::getenv("TMPDIR");
        savedTemporary = tmp != nullptr ? tmp : "";
        setenv("TMPDIR", folder.path().parent_path().c_str(), 1);
    }
    ~Meeting() override {
        if (savedTemporary.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", savedTemporary.c_str(), 1);
    }
};

TEST_F(Meeting, TwoCallersSeeEachOtherAndTheLinesAndTheWall) {
    TestDoor one(folder, node(1, "John Doe"));
    one.expect("The Meeting Hall - an example door of the door kit");
    one.expect("Your visit number 1.");
    one.expect("The hall");
    TestDoor two(folder, node(2, "Mary Major", false));
    std::string hall = two.expect("Your choice (1-6, Enter for none): ");
    EXPECT_NE(hall.find("1 John Doe"), std::string::npos) << two.report();
    EXPECT_NE(hall.find("2 Mary Major (you)"), std::string::npos) << two.report();
    one.expect("From node 2, Mary Major: I have come into the hall.");
    // The line comes below the menu's window, which is drawn again.
    one.expectScreen("From node 2, Mary Major: I have come into the hall.");
    EXPECT_TRUE(one.screen().contains("│ Chat with a node  │")) << one.report();

    two.type("2\r");
    two.expect("Which node? ");
    two.type("1\r");
    two.expect("Your line: ");
    two.type("hello John\r");
    two.expect("Sent to node 1.");
    one.expect("From node 2, Mary Major: hello John");
    two.expect("Press any key.");
    two.type(" ");

    two.expect("Your choice (1-6, Enter for none): ");
    two.type("5\r");
    two.expect("On the wall: ");
    two.type("Hi all\r");
    one.expect("From node 2, Mary Major: I wrote on the wall.");
    two.expectLog("wrote on the wall");
    // Node 1 looks around: the wall from the store, node 2 still there.
    one.type("l");
    one.expect("On the wall:");
    one.expectScreen("MARY MAJOR: Hi all");
    EXPECT_TRUE(one.screen().contains("2 Mary Major")) << one.report();

    two.expect("Your choice (1-6, Enter for none): ");
    two.type("6\r");
    two.expect("Back to the BBS.");
    EXPECT_EQ(two.expectEnd(), 0);
    one.expect("From node 2, Mary Major: I have left the hall.");
    one.press(TestKey::Escape);
    one.expect("Back to the BBS.");
    EXPECT_EQ(one.expectEnd(), 0);

    // A later visit is counted in the store.
    TestDoor again(folder, node(1, "John Doe"));
    again.expect("Your visit number 2.");
}

// A chat between the two callers, ended by a hang-up of the one asked: the other's door goes on.
TEST_F(Meeting, AChatEndsWhenTheOtherCallerHangsUp) {
    TestDoor one(folder, node(1, "John Doe"));
    one.expect("The hall");
    TestDoor two(folder, node(2, "Mary Major"));
    two.expect("The hall");
    one.type("c");
    one.expect("Which node? ");
    one.type("2\r");
    one.expect("Asking node 2, Mary Major, to chat (ESC gives up)...");
    two.expect("John Doe on node 1 asks you to chat.");
    two.expect("Chat now? (y/N) ");
    two.type("y");
    one.expectScreen("Chat with node 2, Mary Major - ESC leaves");
    two.expectScreen("Chat with node 1, John Doe - ESC leaves");
    one.type("hi Mary");
    two.expectScreen("hi Mary");
    EXPECT_EQ(two.screen().row(13), "hi Mary") << two.report(); // the other's half
    // Each sysop sees the chat on his own screen (an Up arrow brings his monitor, and the caller
    // two minutes more).
    for (TestDoor* door : {&one, &two})
        door->sysopPress(TestKey::Up);
    one.expectSysopScreen("Chat with node 2, Mary Major - ESC leaves");
    two.expectSysopScreen("Chat with node 1, John Doe - ESC leaves");
    EXPECT_EQ(two.sysopScreen().row(13), "hi Mary") << two.report();
    EXPECT_EQ(one.sysopScreen().row(1), "hi Mary") << one.report();
    one.expectLog("chat with node 2, Mary Major started");
    two.hangUp();
    EXPECT_EQ(two.expectEnd(), 0);
    one.expect("The caller on node 2 has left the chat.");
    one.expect("Press any key.");
    one.type(" ");
    one.expect("The hall");
    EXPECT_FALSE(one.screen().contains("Mary Major")) << one.report();
    one.press(TestKey::Escape);
    EXPECT_EQ(one.expectEnd(), 0);
}

} // namespace
