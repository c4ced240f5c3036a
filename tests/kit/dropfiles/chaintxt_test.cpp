// CHAIN.TXT of WWIV: each row is a file and the caller it loads.
#include "dropfiles_fixtures.h"

namespace {

// As WWIV 4 writes it: 37 lines, seconds with two decimals on line 16.
std::vector<std::pair<int, std::string>> chainTxt() {
    std::vector<std::pair<int, std::string>> lines = {{1, "1"},
                                                      {2, "John Doe"},
                                                      {3, "John Q Doe"},
                                                      {4, ""},
                                                      {5, "21"},
                                                      {6, "M"},
                                                      {7, "0.00"},
                                                      {8, "01/01/26"},
                                                      {9, "80"},
                                                      {10, "25"},
                                                      {11, "10"},
                                                      {12, "0"},
                                                      {13, "0"},
                                                      {14, "1"},
                                                      {15, "1"},
                                                      {16, "    2700.00"},
                                                      {17, "C:\\WWIV\\GFILES\\"},
                                                      {18, "C:\\WWIV\\DATA\\"},
                                                      {19, "19260101.LOG"},
                                                      {20, "2400"},
                                                      {21, "1"},
                                                      {22, "The Board"},
                                                      {23, "Jim Doe"}};
    for (int n = 24; n <= 37; ++n)
        lines.push_back({n, "0"});
    return lines;
}

struct ChainRow {
    const char* what;
    std::vector<std::pair<int, std::string>> changes;
    int lines;
    LineEnds ends;
    Caller expected;
};

const ChainRow chainRows[] = {
    {"37 lines", {}, 37, LineEnds::CrLf, {"JOHN", "DOE", 10, 45, 1, 2400, 0, 3}},
    {"30 lines", {}, 30, LineEnds::CrLf, {"JOHN", "DOE", 10, 45, 1, 2400, 0, 3}},
    {"LF line ends", {}, 37, LineEnds::Lf, {"JOHN", "DOE", 10, 45, 1, 2400, 0, 3}},
    {"mixed line ends", {}, 37, LineEnds::Mixed, {"JOHN", "DOE", 10, 45, 1, 2400, 0, 3}},
    {"the wizard",
     {{2, "the wizard"}},
     37,
     LineEnds::CrLf,
     {"THE", "WIZARD", 10, 45, 1, 2400, 0, 3}},
    {"name words joined",
     {{2, "mary ann smith"}},
     37,
     LineEnds::CrLf,
     {"MARY", "ANNSMITH", 10, 45, 1, 2400, 0, 3}},
    {"3600.00 seconds",
     {{16, "3600.00"}},
     37,
     LineEnds::CrLf,
     {"JOHN", "DOE", 10, 60, 1, 2400, 0, 3}},
    {"5430.00 seconds round up",
     {{16, "  5430.00"}},
     37,
     LineEnds::CrLf,
     {"JOHN", "DOE", 10, 91, 1, 2400, 0, 3}},
    {"89.99 seconds", {{16, "89.99"}}, 37, LineEnds::CrLf, {"JOHN", "DOE", 10, 1, 1, 2400, 0, 3}},
    {"0.00 seconds", {{16, "0.00"}}, 37, LineEnds::CrLf, {"JOHN", "DOE", 10, 0, 1, 2400, 0, 3}},
    {"whole seconds alone",
     {{16, "2700"}},
     37,
     LineEnds::CrLf,
     {"JOHN", "DOE", 10, 45, 1, 2400, 0, 3}},
    {"whole seconds after blanks",
     {{16, "   2700"}},
     37,
     LineEnds::CrLf,
     {"JOHN", "DOE", 10, 45, 1, 2400, 0, 3}},
    {"one decimal", {{16, "2700.5"}}, 37, LineEnds::CrLf, {"JOHN", "DOE", 10, 45, 1, 2400, 0, 3}},
    {"seconds past 65535 keep 16 bits",
     {{16, "70000.00"}},
     37,
     LineEnds::CrLf,
     {"JOHN", "DOE", 10, 74, 1, 2400, 0, 3}},
    {"65535 seconds beyond the cap",
     {{16, "65535.00"}},
     37,
     LineEnds::CrLf,
     {"JOHN", "DOE", 10, 999, 1, 2400, 0, 3}},
    {"seconds that are no number",
     {{16, "lots"}},
     37,
     LineEnds::CrLf,
     {"JOHN", "DOE", 10, 0, 1, 2400, 0, 3}},
    {"ANSI 0", {{14, "0"}}, 37, LineEnds::CrLf, {"JOHN", "DOE", 10, 45, 1, 2400, 0, 1}},
    {"ANSI 0 and a blank",
     {{14, "0 "}},
     37,
     LineEnds::CrLf,
     {"JOHN", "DOE", 10, 45, 1, 2400, 0, 3}},
    {"remote 0 is local", {{15, "0"}}, 37, LineEnds::CrLf, {"JOHN", "DOE", 10, 45, 1, 2400, 1, 3}},
    {"rate 38400 on port 2",
     {{20, "38400"}, {21, "2"}},
     37,
     LineEnds::CrLf,
     {"JOHN", "DOE", 10, 45, 2, 38400, 0, 3}},
    {"ends before line 14", {}, 12, LineEnds::CrLf, {"JOHN", "DOE", 10, 0, 0, 0, 0, 3}},
};

TEST(ChainTxtReader, LoadsEachFileAsItsRowSays) {
    for (const ChainRow& row : chainRows) {
        SCOPED_TRACE(row.what);
        startDropTest();
        writeFile("CHAIN.TXT", dropText(withLines(chainTxt(), row.changes), row.lines, row.ends));
        ASSERT_EQ(loadAs(bbsWwiv), -1);
        expectCaller(row.expected);
        EXPECT_EQ(screenLine(1), "Opening file \"Chain.txt\"");
    }
}

TEST(ChainTxtReader, TakesTheBoardAndSysopNamesAsWritten) {
    struct Row {
        const char* what;
        int lines;
        std::vector<std::pair<int, std::string>> changes;
        const char *bbsName, *sysopFirst, *sysopLast;
    };
    const Row rows[] = {
        {"both names", 37, {}, "The Board", "Jim", "Doe"},
        {"sysop name joined", 37, {{23, "jim van doe"}}, "The Board", "jim", "vandoe"},
        {"ends before line 22", 21, {}, "", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        startDropTest();
        session.bbsName = "Configured Board";
        session.sysopFirstName = "Arnox";
        session.sysopLastName = "Demli";
        writeFile("chain.txt", dropText(withLines(chainTxt(), row.changes), row.lines));
        ASSERT_EQ(loadAs(bbsWwiv), -1);
        EXPECT_EQ(session.bbsName.view(), row.bbsName);
        EXPECT_EQ(session.sysopFirstName.view(), row.sysopFirst);
        EXPECT_EQ(session.sysopLastName.view(), row.sysopLast);
    }
}

} // namespace
