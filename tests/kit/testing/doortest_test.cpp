// The testing library itself: what a failed wait tells, that every wait ends, and the door
// folder's configuration as a test sets it. The door it drives is the bulletin reader.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "kit/testing/doortest.h"

using namespace std::chrono_literals;

namespace {

// The path starts from the source folder given at compile time, so the tests find the sample
// whatever folder they are run from.
const std::string sample = std::string(STATSDOOR_SOURCE_DIR) + "/examples/bulletins/sample";

// The failure's text, or a test failure when the call did not throw.
template <typename Call> std::string failureOf(Call call) {
    try {
        call();
    } catch (const DoorTestFailure& failure) {
        return failure.what();
    }
    // Reached when the call returned normally. ADD_FAILURE records the failure without stopping
    // the test, and the empty string then fails the caller's search for its text as well.
    ADD_FAILURE() << "no DoorTestFailure";
    return {};
}

TEST(DoorTest, AFailedWaitShowsTheScreenTheLastBytesAndTheDoorsState) {
    TestFolder folder(sample);
    TestDoor door(folder, STATSDOOR_BULLETINS);
    // Waiting for the prompt first fixes what the screen holds, so the report of the next, failing
    // wait can be checked word for word.
    door.expect("Which bulletin? ");
    std::string report = failureOf([&] { door.expect("No such text", 200ms); });
    // The prompt "Which bulletin? " is 16 characters long, which leaves the cursor at column 17.
    // The row is left open because it depends on the sample's contents. In the last bytes the
    // escape character is expected as the visible sign ␛.
    for (const char* part : {"doortest: the caller was not shown \"No such text\" within 200 ms",
                             "--- the caller's screen (80x25), cursor at column 17, row ",
                             " 1|Bulletins of The Sample Node\n", "--- the last ",
                             "␛[1;36mWhich bulletin? ", "--- the door's standard error:\n(nothing)",
                             "--- the door (bulletins, pid ", "): running"})
        EXPECT_NE(report.find(part), std::string::npos) << part << "\n" << report;
    door.type("q");
    EXPECT_EQ(door.expectEnd(), 0);
}

TEST(DoorTest, ADoorThatEndsFailsTheWaitAtOnceWithItsStandardError) {
    TestFolder folder(sample);
    TestStart start(STATSDOOR_BULLETINS);
    start.settings = {"--video=hercules"};
    TestDoor door(folder, start);
    // The limit is far longer than the door lives. The text looked for next is the one for a door
    // that ended, so a wait that merely ran out of time would not pass.
    std::string report = failureOf([&] { door.expect("Which bulletin? ", 5min); });
    EXPECT_NE(report.find("not shown \"Which bulletin? \" before the door ended"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("bulletins: --video=hercules: not an adapter"), std::string::npos)
        << report;
    EXPECT_NE(report.find("ended with exit code 2"), std::string::npos) << report;
    // The failed wait has not used up the exit code: it can still be asked for, and typing and
    // moving the clock then fail, each with its own reason.
    EXPECT_EQ(door.expectEnd(), 2);
    EXPECT_NE(failureOf([&] { door.type("x"); }).find("the line is closed"), std::string::npos);
    EXPECT_NE(failureOf([&] { door.advanceClock(1min); }).find("the door has ended"),
              std::string::npos);
}

// Every wait gives up in its time, and says on what.
TEST(DoorTest, EveryWaitGivesUpInItsTime) {
    TestFolder folder(sample);
    TestDoor door(folder, STATSDOOR_BULLETINS);
    door.expect("Which bulletin? ");
    EXPECT_NE(failureOf([&] { door.expectEnd(100ms); }).find("did not end within 100 ms"),
              std::string::npos);
    EXPECT_NE(failureOf([&] {
                  door.expectScreen("nothing of the kind", 100ms);
              }).find("does not show \"nothing of the kind\" after 100 ms"),
              std::string::npos);
    EXPECT_NE(failureOf([&] {
                  door.expectLog("nothing of the kind", 100ms);
              }).find("no line of the door's log holds"),
              std::string::npos);
    // The three failed waits must leave the door as it was, still running.
    EXPECT_TRUE(door.running());
}

TEST(DoorTest, SetKeywordReplacesTheFirstLineOfItOrAddsOne) {
    struct Case {
        const char* before;
        const char* keyword;
        const char* after;
    };
    // The keyword is matched as a whole word in any case, so BBSTYPES and a comment do not count.
    // A replaced line loses its indent but keeps its own line end, LF or CR LF; later lines of the
    // same keyword stay. An added line goes last, after a CR LF if the file's last line had no
    // end.
    const std::vector<Case> cases = {
        {"BBSTYPE DOORSYS\r\nSTATUS ON\r\n", "bbstype", "bbstype WWIV\r\nSTATUS ON\r\n"},
        {"; BBSTYPE in a comment\r\n  BBSTYPE DOORSYS\nBBSTYPE PCB14\n", "BBSTYPE",
         "; BBSTYPE in a comment\r\nBBSTYPE WWIV\nBBSTYPE PCB14\n"},
        {"STATUS ON", "BBSTYPE", "STATUS ON\r\nBBSTYPE WWIV\r\n"},
        {"BBSTYPES X\r\n", "BBSTYPE", "BBSTYPES X\r\nBBSTYPE WWIV\r\n"},
        {"", "BBSTYPE", "BBSTYPE WWIV\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        TestFolder folder;
        folder.write("DOOR.CTL", c.before);
        folder.setKeyword("DOOR.CTL", c.keyword, "WWIV");
        EXPECT_EQ(folder.read("DOOR.CTL"), c.after);
    }
}

} // namespace
