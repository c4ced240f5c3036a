// DOOR.SYS: each row is a file and the caller it loads.
#include "dropfiles_fixtures.h"

namespace {

const std::vector<std::pair<int, std::string>> doorSys = {
    {1, "COM1:"}, {5, "2400"}, {10, "John Doe"}, {15, "10"}, {19, "30"}, {20, "GR"}};

struct DoorSysRow {
    const char* what;
    std::vector<std::pair<int, std::string>> changes;
    int lines;
    LineEnds ends;
    Caller expected;
};

const DoorSysRow doorSysRows[] = {
    {"the base file", {}, 20, LineEnds::CrLf, {"JOHN", "DOE", 10, 30, 1, 2400, 0, 3}},
    {"52 lines as hosts write them",
     {{21, "x"}, {52, "y"}},
     52,
     LineEnds::CrLf,
     {"JOHN", "DOE", 10, 30, 1, 2400, 0, 3}},
    {"LF line ends", {}, 20, LineEnds::Lf, {"JOHN", "DOE", 10, 30, 1, 2400, 0, 3}},
    {"mixed line ends", {}, 20, LineEnds::Mixed, {"JOHN", "DOE", 10, 30, 1, 2400, 0, 3}},
    {"COM0: is local", {{1, "COM0:"}}, 20, LineEnds::CrLf, {"JOHN", "DOE", 10, 30, 0, 2400, 1, 3}},
    {"COM2 without the colon",
     {{1, "COM2"}},
     20,
     LineEnds::CrLf,
     {"JOHN", "DOE", 10, 30, 2, 2400, 0, 3}},
    {"COM2: and a blank is no number",
     {{1, "COM2: "}},
     20,
     LineEnds::CrLf,
     {"JOHN", "DOE", 10, 30, 0, 2400, 1, 3}},
    {"COM10: leaves 1:",
     {{1, "COM10:"}},
     20,
     LineEnds::CrLf,
     {"JOHN", "DOE", 10, 30, 0, 2400, 1, 3}},
    {"an empty first line", {{1, ""}}, 20, LineEnds::CrLf, {"JOHN", "DOE", 10, 30, 0, 2400, 1, 3}},
    {"name words joined",
     {{10, "john van dyke"}},
     20,
     LineEnds::CrLf,
     {"JOHN", "VANDYKE", 10, 30, 1, 2400, 0, 3}},
    {"one-word name", {{10, "Conan"}}, 20, LineEnds::CrLf, {"CONAN", "", 10, 30, 1, 2400, 0, 3}},
    {"only a to z change",
     {{10, "j\x94hn smith"}},
     20,
     LineEnds::CrLf,
     {"J\x94HN", "SMITH", 10, 30, 1, 2400, 0, 3}},
    {"a long first name is cut to 30",
     {{10, std::string(40, 'a') + " b"}},
     20,
     LineEnds::CrLf,
     {std::string(30, 'A'), "B", 10, 30, 1, 2400, 0, 3}},
    {"gr in lower case", {{20, "gr"}}, 20, LineEnds::CrLf, {"JOHN", "DOE", 10, 30, 1, 2400, 0, 1}},
    {"GR and a blank", {{20, "GR "}}, 20, LineEnds::CrLf, {"JOHN", "DOE", 10, 30, 1, 2400, 0, 1}},
    {"rate 19200 and access 65535",
     {{5, "19200"}, {15, "65535"}},
     20,
     LineEnds::CrLf,
     {"JOHN", "DOE", 65535, 30, 1, 19200, 0, 3}},
    {"a rate that is no number",
     {{5, "2400 "}},
     20,
     LineEnds::CrLf,
     {"JOHN", "DOE", 10, 30, 1, 0, 0, 3}},
    {"minutes beyond the cap",
     {{19, "1200"}},
     20,
     LineEnds::CrLf,
     {"JOHN", "DOE", 10, 999, 1, 2400, 0, 3}},
    {"negative minutes", {{19, "-5"}}, 20, LineEnds::CrLf, {"JOHN", "DOE", 10, -5, 1, 2400, 0, 3}},
    {"hexadecimal minutes",
     {{19, "$3C"}},
     20,
     LineEnds::CrLf,
     {"JOHN", "DOE", 10, 60, 1, 2400, 0, 3}},
    {"ten lines only", {}, 10, LineEnds::CrLf, {"JOHN", "DOE", 0, 0, 1, 2400, 0, 1}},
    {"an empty file", {}, 0, LineEnds::CrLf, {"", "", 0, 0, 0, 0, 1, 1}},
};

TEST(DoorSysReader, LoadsEachFileAsItsRowSays) {
    for (const DoorSysRow& row : doorSysRows) {
        SCOPED_TRACE(row.what);
        startDropTest();
        writeFile("DOOR.SYS", dropText(withLines(doorSys, row.changes), row.lines, row.ends));
        ASSERT_EQ(loadAs(bbsDoorSys), -1);
        expectCaller(row.expected);
        EXPECT_EQ(screenLine(1), "Opening \"DOOR.SYS\".");
    }
}

TEST(DoorSysReader, FindsTheFileWhateverTheCaseOfItsName) {
    for (const char* name : {"DOOR.SYS", "door.sys", "Door.Sys"}) {
        SCOPED_TRACE(name);
        startDropTest();
        writeFile(name, dropText(doorSys, 20));
        ASSERT_EQ(loadAs(bbsDoorSys), -1);
        expectCaller({"JOHN", "DOE", 10, 30, 1, 2400, 0, 3});
    }
}

TEST(DoorSysReader, LeavesTheNodeAndLaterLinesAlone) {
    startDropTest();
    session.nodeNumber = 4;
    // Line 21 onwards is the door's business, not the kit's.
    writeFile("DOOR.SYS", dropText(withLines(doorSys, {{21, "COM3:"}, {25, "999"}}), 30));
    ASSERT_EQ(loadAs(bbsDoorSys), -1);
    EXPECT_EQ(session.nodeNumber, 4);
    expectCaller({"JOHN", "DOE", 10, 30, 1, 2400, 0, 3});
}

} // namespace
