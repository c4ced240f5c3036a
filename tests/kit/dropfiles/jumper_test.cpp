// JUMPER.DAT of 2AM: each row is a file and the caller it loads.
#include "dropfiles_fixtures.h"

namespace {

const std::vector<std::pair<int, std::string>> jumper = {
    {1, "x"},  {2, "x"},  {3, "x"},     {4, "x"},     {5, "John"}, {6, "Doe"},
    {7, "x"},  {8, "30"}, {9, "1"},     {10, "2400"}, {11, "x"},   {12, "x"},
    {13, "x"}, {14, "x"}, {15, "TRUE"}, {16, "TRUE"}};

struct JumperRow {
    const char* what;
    std::vector<std::pair<int, std::string>> changes;
    int lines;
    LineEnds ends;
    Caller expected;
};

const JumperRow jumperRows[] = {
    {"the base file", {}, 16, LineEnds::CrLf, {"JOHN", "DOE", 0, 30, 1, 2400, 0, 3}},
    {"more lines than read",
     {{20, "x"}},
     20,
     LineEnds::CrLf,
     {"JOHN", "DOE", 0, 30, 1, 2400, 0, 3}},
    {"LF line ends", {}, 16, LineEnds::Lf, {"JOHN", "DOE", 0, 30, 1, 2400, 0, 3}},
    {"mixed line ends", {}, 16, LineEnds::Mixed, {"JOHN", "DOE", 0, 30, 1, 2400, 0, 3}},
    {"graphics without colour",
     {{15, "TRUE"}, {16, "FALSE"}},
     16,
     LineEnds::CrLf,
     {"JOHN", "DOE", 0, 30, 1, 2400, 0, 2}},
    {"colour without graphics",
     {{15, "FALSE"}, {16, "TRUE"}},
     16,
     LineEnds::CrLf,
     {"JOHN", "DOE", 0, 30, 1, 2400, 0, 3}},
    {"neither",
     {{15, "FALSE"}, {16, "FALSE"}},
     16,
     LineEnds::CrLf,
     {"JOHN", "DOE", 0, 30, 1, 2400, 0, 1}},
    {"lower case is not TRUE",
     {{15, "true"}, {16, "false"}},
     16,
     LineEnds::CrLf,
     {"JOHN", "DOE", 0, 30, 1, 2400, 0, 1}},
    {"port 0 is local", {{9, "0"}}, 16, LineEnds::CrLf, {"JOHN", "DOE", 0, 30, 0, 2400, 1, 3}},
    {"rate 0 is local", {{10, "0"}}, 16, LineEnds::CrLf, {"JOHN", "DOE", 0, 30, 1, 0, 1, 3}},
    {"names kept whole",
     {{5, "Mary Ann"}, {6, "Smith"}},
     16,
     LineEnds::CrLf,
     {"MARY ANN", "SMITH", 0, 30, 1, 2400, 0, 3}},
    {"minutes beyond the cap",
     {{8, "1000"}},
     16,
     LineEnds::CrLf,
     {"JOHN", "DOE", 0, 999, 1, 2400, 0, 3}},
    {"ends before line 9", {}, 8, LineEnds::CrLf, {"JOHN", "DOE", 0, 30, 0, 0, 1, 1}},
};

TEST(JumperReader, LoadsEachFileAsItsRowSays) {
    for (const JumperRow& row : jumperRows) {
        SCOPED_TRACE(row.what);
        startDropTest();
        // Whatever the level was, this file carries none.
        session.accessLevel = 77;
        writeFile("JUMPER.DAT", dropText(withLines(jumper, row.changes), row.lines, row.ends));
        ASSERT_EQ(loadAs(bbs2am), -1);
        expectCaller(row.expected);
        EXPECT_EQ(screenLine(1), "Opening JUMPER.DAT");
    }
}

TEST(JumperReader, FindsTheFileWhateverTheCaseOfItsName) {
    for (const char* name : {"jumper.dat", "Jumper.Dat"}) {
        SCOPED_TRACE(name);
        startDropTest();
        writeFile(name, dropText(jumper, 16));
        ASSERT_EQ(loadAs(bbs2am), -1);
        expectCaller({"JOHN", "DOE", 0, 30, 1, 2400, 0, 3});
    }
}

} // namespace
