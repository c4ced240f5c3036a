// DOOR32.SYS of today's hosts: each row is a file and the caller it loads.
#include "dropfiles_fixtures.h"
#include "platform/crt.h"
#include "platform/machine.h"
#include "tests/statsdoor_fixtures.h"

namespace {

// As a telnet host writes it for node 2.
const std::vector<std::pair<int, std::string>> door32 = {
    {1, "2"},  {2, "5"},  {3, "38400"}, {4, "Mystic 1.12"}, {5, "7"}, {6, "John Doe"},
    {7, "jd"}, {8, "10"}, {9, "30"},    {10, "1"},          {11, "2"}};

struct Door32Row {
    const char* what;
    std::vector<std::pair<int, std::string>> changes;
    int lines;
    LineEnds ends;
    Caller expected;
    int node;
};

const Door32Row door32Rows[] = {
    {"telnet", {}, 11, LineEnds::CrLf, {"JOHN", "DOE", 10, 30, 1, 38400, 0, 3}, 2},
    {"LF line ends", {}, 11, LineEnds::Lf, {"JOHN", "DOE", 10, 30, 1, 38400, 0, 3}, 2},
    {"mixed line ends", {}, 11, LineEnds::Mixed, {"JOHN", "DOE", 10, 30, 1, 38400, 0, 3}, 2},
    {"serial",
     {{1, "1"}, {3, "2400"}},
     11,
     LineEnds::CrLf,
     {"JOHN", "DOE", 10, 30, 1, 2400, 0, 3},
     2},
    {"local", {{1, "0"}, {3, "0"}}, 11, LineEnds::CrLf, {"JOHN", "DOE", 10, 30, 0, 0, 1, 3}, 2},
    {"an unknown comm type",
     {{1, "7"}},
     11,
     LineEnds::CrLf,
     {"JOHN", "DOE", 10, 30, 0, 38400, 1, 3},
     2},
    {"name words joined",
     {{6, "john van dyke"}},
     11,
     LineEnds::CrLf,
     {"JOHN", "VANDYKE", 10, 30, 1, 38400, 0, 3},
     2},
    {"ASCII emulation",
     {{10, "0"}},
     11,
     LineEnds::CrLf,
     {"JOHN", "DOE", 10, 30, 1, 38400, 0, 1},
     2},
    {"Avatar emulation",
     {{10, "2"}},
     11,
     LineEnds::CrLf,
     {"JOHN", "DOE", 10, 30, 1, 38400, 0, 3},
     2},
    {"node 12", {{11, "12"}}, 11, LineEnds::CrLf, {"JOHN", "DOE", 10, 30, 1, 38400, 0, 3}, 12},
    {"no node keeps the given one",
     {},
     10,
     LineEnds::CrLf,
     {"JOHN", "DOE", 10, 30, 1, 38400, 0, 3},
     5},
    {"minutes beyond the cap",
     {{9, "1440"}},
     11,
     LineEnds::CrLf,
     {"JOHN", "DOE", 10, 999, 1, 38400, 0, 3},
     2},
    {"an empty file", {}, 0, LineEnds::CrLf, {"", "", 0, 0, 0, 0, 1, 1}, 5},
};

TEST(Door32Reader, LoadsEachFileAsItsRowSays) {
    for (const Door32Row& row : door32Rows) {
        SCOPED_TRACE(row.what);
        startDropTest();
        session.nodeNumber = 5;
        writeFile("DOOR32.SYS", dropText(withLines(door32, row.changes), row.lines, row.ends));
        ASSERT_EQ(loadAs(bbsDoor32), -1);
        expectCaller(row.expected);
        EXPECT_EQ(session.nodeNumber, row.node);
        EXPECT_EQ(screenLine(1), "Opening \"DOOR32.SYS\".");
    }
}

TEST(Door32Reader, FindsTheFileWhateverTheCaseOfItsName) {
    for (const char* name : {"door32.sys", "Door32.Sys"}) {
        SCOPED_TRACE(name);
        startDropTest();
        writeFile(name, dropText(door32, 11));
        ASSERT_EQ(loadAs(bbsDoor32), -1);
        expectCaller({"JOHN", "DOE", 10, 30, 1, 38400, 0, 3});
    }
}

// A sysop sets BBSTYPE DOOR32; the door starts, shows what it loaded, and runs.
TEST(Door32Reader, ChosenByTheConfigurationFile) {
    startTestMachine();
    writeFile("QBXINF.CTL", "BBSTYPE DOOR32\r\n");
    writeFile("door32.sys", dropText(withLines(door32, {{1, "0"}, {3, "0"}, {11, "3"}}), 11));
    writeFile("Door.sys", dropText({{1, "COM0:"}, {10, "John Doe"}, {19, "30"}}, 52));
    std::vector<std::string> screens;
    bool pressed = false;
    machineSetIdleHook([&] {
        std::string screen = screenText();
        if (screens.empty() || screens.back() != screen) screens.push_back(screen);
        if (!pressed && screen.find("Press any key") != std::string::npos) {
            crtPushKey(13, 28);
            pressed = true;
        }
    });
    int code = runStatsDoor();
    machineSetIdleHook(nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(pressed);
    std::string info;
    for (const std::string& screen : screens)
        if (screen.find("Current System Information") != std::string::npos) info = screen;
    ASSERT_FALSE(info.empty());
    for (const char* line :
         {"Opening \"DOOR32.SYS\".", "Software....: DOOR32", "Drop file...: DOOR32.SYS",
          "        User: JOHN DOE", " Node number: 3", "       Local: TRUE"})
        EXPECT_NE(info.find(line), std::string::npos) << line;
}

} // namespace
