// The last-callers door's tests: the door as built, started as a host starts it on a copy of its
// sample folder, one caller or two nodes at once. LASTCALLERS_PROGRAM and LASTCALLERS_SAMPLE
// come from the build (CMakeLists.txt).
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

// The sample folder keeps each node's DOOR.SYS in a folder of its own, given with /P.
TestStart node(int number, std::string name, bool ansi = true) {
    TestStart start(LASTCALLERS_PROGRAM);
    start.caller.name = std::move(name);
    start.caller.node = number;
    start.caller.ansi = ansi;
    start.dropFolder = "node" + std::to_string(number);
    return start;
}

// The name and node fields of LASTCALL.DAT's lines (after the date), in order.
std::vector<std::string> storedCalls(const TestFolder& folder) {
    std::vector<std::string> calls;
    for (const std::string& line : folder.lines("LASTCALL.DAT"))
        calls.push_back(line.substr(line.find('\t') + 1));
    return calls;
}

// The sample folder is where the door is tried by hand too: its copy starts without the calls and
// comments those runs stored.
void withoutStoredCalls(const TestFolder& folder) {
    for (const char* name : {"LASTCALL.DAT", "COMMENTS.DAT"})
        std::filesystem::remove(folder / name);
}

struct LastCallers : testing::Test {
    TestFolder folder{LASTCALLERS_SAMPLE};
    LastCallers() { withoutStoredCalls(folder); }
};

TEST_F(LastCallers, AnAnsiCallerLeavesACommentAndFindsIt) {
    TestDoor door(folder, node(1, "John Doe"));
    door.expect("Last Callers - an example door of the door kit");
    door.expect("Leave a comment? (y/N) ");
    // The window of the last callers, this call in it, white on blue.
    const TestScreen& list = door.screen();
    EXPECT_TRUE(list.contains("The last callers")) << door.report();
    EXPECT_TRUE(list.contains("node  1  JOHN DOE")) << door.report();
    EXPECT_EQ(list.cell(6, 3).character, U'╔') << door.report();
    EXPECT_EQ(list.cell(6, 3).foreground, 15) << door.report();
    EXPECT_EQ(list.cell(6, 3).background, 1) << door.report();
    EXPECT_EQ(storedCalls(folder), std::vector<std::string>{"1\tJOHN DOE"});

    door.type("y");
    door.expect("Your comment: ");
    door.type("Hello from node one");
    door.press(TestKey::Left, 3); // the line input edits where the cursor is
    door.type("the ");
    door.press(TestKey::Enter);
    door.expect("Thanks, your comment is on the wall.");
    EXPECT_EQ(folder.lines("COMMENTS.DAT"),
              std::vector<std::string>{"JOHN DOE\tHello from node the one"});
    door.expectLog("comment stored");

    // The pick list: S, the hot letter, shows the comments; Down and Enter pick Search.
    door.expect("Quit");
    door.type("s");
    door.expect("JOHN DOE: Hello from node the one");
    door.expect("1 comment.");
    door.expect("Quit");
    door.press(TestKey::Down);
    door.press(TestKey::Enter);
    door.expect("Search for: ");
    door.type("NODE THE\r");
    door.expect("JOHN DOE: Hello from node the one");
    door.expect("1 comment.");
    door.expect("Quit");
    door.press(TestKey::Escape);
    door.expect("Back to the BBS.");
    EXPECT_EQ(door.expectEnd(), 0);
}

TEST_F(LastCallers, APlainCallerPicksByNumberAndGetsNoControlSequence) {
    TestDoor door(folder, node(2, "Mary Major", false));
    std::string shown = door.expect("Leave a comment? (y/N) ");
    EXPECT_NE(shown.find("The last callers:"), std::string::npos);
    door.press(TestKey::Enter); // the default: no
    door.expect("No");
    door.expect("3) Quit");
    door.expect("Your choice (1-3, Enter for none): ");
    door.type("1\r");
    door.expect("0 comments.");
    door.expect("Your choice (1-3, Enter for none): ");
    door.type("3\r");
    door.expect("Back to the BBS.");
    EXPECT_EQ(door.expectEnd(), 0);
    EXPECT_EQ(door.received().find('\x1b'), std::string::npos)
        << "a plain caller was sent an escape sequence:\n"
        << door.report();
}

// Two nodes at once in one door folder: both calls and both comments stored, none lost, and the
// next caller sees both.
TEST_F(LastCallers, TwoNodesStoreIntoTheSameFilesAtOnce) {
    {
        TestDoor one(folder, node(1, "John Doe"));
        TestDoor two(folder, node(2, "Mary Major", false));
        one.expect("Leave a comment? (y/N) ");
        two.expect("Leave a comment? (y/N) ");
        std::vector<std::string> calls = storedCalls(folder);
        std::sort(calls.begin(), calls.end());
        EXPECT_EQ(calls, (std::vector<std::string>{"1\tJOHN DOE", "2\tMARY MAJOR"}));

        one.type("y");
        two.type("y");
        one.expect("Your comment: ");
        two.expect("Your comment: ");
        // Both comments sent before either node has stored its own.
        one.type("First from one\r");
        two.type("First from two\r");
        one.expect("Thanks, your comment is on the wall.");
        two.expect("Thanks, your comment is on the wall.");
        std::vector<std::string> comments = folder.lines("COMMENTS.DAT");
        std::sort(comments.begin(), comments.end());
        EXPECT_EQ(comments, (std::vector<std::string>{"JOHN DOE\tFirst from one",
                                                      "MARY MAJOR\tFirst from two"}));
        // Each node sees the other's comment.
        two.type("1\r");
        two.expect("JOHN DOE: First from one");
        two.expect("2 comments.");
        one.expect("Quit");
        one.type("q");
        two.expect("Your choice (1-3, Enter for none): ");
        two.type("3\r");
        EXPECT_EQ(one.expectEnd(), 0);
        EXPECT_EQ(two.expectEnd(), 0);
    }
    TestDoor again(folder, node(1, "Jane Roe"));
    std::string shown = again.expect("Leave a comment? (y/N) ");
    const TestScreen& list = again.screen();
    for (const char* who : {"node  1  JOHN DOE", "node  2  MARY MAJOR", "node  1  JANE ROE"})
        EXPECT_TRUE(list.contains(who)) << who << "\n" << again.report();
    again.type("n");
    again.expect("Quit");
    again.type("q");
    EXPECT_EQ(again.expectEnd(), 0);
    EXPECT_EQ(storedCalls(folder).size(), 3u);
}

// A hang-up in every routine the door waits in ends it with 0, whatever it was doing.
TEST_F(LastCallers, AHangUpInEveryWaitEndsTheDoor) {
    struct Wait {
        const char* where;
        std::function<void(TestDoor&)> reach;
    };
    const std::vector<Wait> waits = {
        {"the yes/no question", [](TestDoor& door) { door.expect("Leave a comment? (y/N) "); }},
        {"the comment's line input",
         [](TestDoor& door) {
             door.expect("Leave a comment? (y/N) ");
             door.type("y");
             door.expect("Your comment: ");
             door.type("half a comm");
         }},
        {"the pick list",
         [](TestDoor& door) {
             door.expect("Leave a comment? (y/N) ");
             door.type("n");
             door.expect("Quit");
         }},
        {"the <More> pause of a long wall",
         [](TestDoor& door) {
             door.expect("Leave a comment? (y/N) ");
             door.type("n");
             door.expect("Quit");
             door.type("s");
             door.expect("<More>");
         }},
        {"the search's line input",
         [](TestDoor& door) {
             door.expect("Leave a comment? (y/N) ");
             door.type("n");
             door.expect("Quit");
             door.press(TestKey::Down);
             door.press(TestKey::Enter);
             door.expect("Search for: ");
         }},
    };
    for (const Wait& wait : waits) {
        SCOPED_TRACE(wait.where);
        TestFolder own(LASTCALLERS_SAMPLE);
        withoutStoredCalls(own);
        // A wall longer than a screen, so that showing it pauses.
        std::string wall;
        for (int i = 1; i <= 40; ++i)
            wall += "JANE ROE\tcomment " + std::to_string(i) + "\r\n";
        own.write("COMMENTS.DAT", wall);
        TestDoor door(own, node(1, "John Doe"));
        wait.reach(door);
        door.hangUp();
        EXPECT_EQ(door.expectEnd(5s), 0);
        EXPECT_TRUE(door.logHas("carrier lost")) << door.report();
        EXPECT_EQ(own.read("COMMENTS.DAT"), wall) << "a comment stored from a hang-up";
    }
}

// The caller's time on the virtual clock: a warning at 5 minutes and at 1, then the end.
TEST_F(LastCallers, TimeWarningsThenTheTimeLimit) {
    TestStart start = node(1, "John Doe");
    start.caller.minutesLeft = 6;
    TestDoor door(folder, start);
    door.expect("Leave a comment? (y/N) ");
    door.advanceClock(1min);
    door.expect("(*** 5 minutes left ***)");
    door.type("y");
    door.expect("Your comment: ");
    door.type("typing slowly");
    door.advanceClock(4min);
    door.expect("(*** 1 minute left ***)");
    // The field is drawn again with what was typed, and typing goes on.
    door.type(", still");
    door.press(TestKey::Enter);
    door.expect("Thanks, your comment is on the wall.");
    EXPECT_EQ(folder.lines("COMMENTS.DAT"),
              std::vector<std::string>{"JOHN DOE\ttyping slowly, still"});
    door.expect("Quit");
    door.advanceClock(1min);
    door.expect("(*** Time limit exceeded ***)");
    EXPECT_EQ(door.expectEnd(), 0);
    EXPECT_TRUE(door.logHas("time limit reached")) << door.report();
}

// The sysop's INACTIVITY: a warning before the end, then the end, with no key from the caller.
TEST_F(LastCallers, ACallerWhoTypesNothingIsWarnedThenLetGo) {
    folder.setKeyword("LASTCALL.CTL", "INACTIVITY", "120");
    TestDoor door(folder, node(1, "John Doe"));
    door.expect("Leave a comment? (y/N) ");
    door.advanceClock(95s);
    door.expect("(*** No key for a while: the door ends in ");
    door.advanceClock(30s);
    door.expect("(*** Inactivity timeout ***)");
    EXPECT_EQ(door.expectEnd(), 0);
    EXPECT_TRUE(door.logHas("inactivity timeout")) << door.report();
}

// Every drop-file kind the door may be given, through the kit's BBSTYPE.
TEST_F(LastCallers, EveryHostKindGivesTheCallersNameAndNode) {
    struct Host {
        TestDropFile file;
        const char* bbsType;
    };
    for (Host host :
         {Host{TestDropFile::DoorSys, "DOORSYS"}, Host{TestDropFile::Door32Sys, "DOOR32"},
          Host{TestDropFile::Dorinfo, "RBBS"}, Host{TestDropFile::ChainTxt, "WWIV"}}) {
        SCOPED_TRACE(host.bbsType);
        TestFolder own(LASTCALLERS_SAMPLE);
        withoutStoredCalls(own);
        own.setKeyword("LASTCALL.CTL", "BBSTYPE", host.bbsType);
        TestStart start = node(3, "Ann Other");
        start.dropFile = host.file;
        TestDoor door(own, start);
        door.expect("Leave a comment? (y/N) ");
        EXPECT_TRUE(door.screen().contains("node  3  ANN OTHER")) << door.report();
        EXPECT_EQ(storedCalls(own), std::vector<std::string>{"3\tANN OTHER"});
        door.press(TestKey::Escape);
        door.expect("Quit");
        door.press(TestKey::Escape);
        EXPECT_EQ(door.expectEnd(), 0);
    }
}

} // namespace
