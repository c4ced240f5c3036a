// CALLINFO.BBS of Wildcat: each row is a file and the caller it loads.
#include "dropfiles_fixtures.h"

namespace {

std::vector<std::pair<int, std::string>> callinfo() {
    std::vector<std::pair<int, std::string>> lines;
    for (int n = 1; n <= 36; ++n)
        lines.push_back({n, "x"});
    return withLines(lines, {{1, "John Doe"},
                             {4, "10"},
                             {5, "30"},
                             {6, "COLOR"},
                             {28, "REMOTE"},
                             {29, "COM1"},
                             {30, "x"},
                             {31, "2400"}});
}

struct CallinfoRow {
    const char* what;
    std::vector<std::pair<int, std::string>> changes;
    int lines;
    LineEnds ends;
    Caller expected;
};

const CallinfoRow callinfoRows[] = {
    {"36 lines", {}, 36, LineEnds::CrLf, {"JOHN", "DOE", 10, 30, 1, 2400, 0, 3}},
    {"31 lines", {}, 31, LineEnds::CrLf, {"JOHN", "DOE", 10, 30, 1, 2400, 0, 3}},
    {"LF line ends", {}, 36, LineEnds::Lf, {"JOHN", "DOE", 10, 30, 1, 2400, 0, 3}},
    {"mixed line ends", {}, 36, LineEnds::Mixed, {"JOHN", "DOE", 10, 30, 1, 2400, 0, 3}},
    {"the rest of the name as it stands",
     {{1, "Mary Ann Smith"}},
     36,
     LineEnds::CrLf,
     {"MARY", "ANN SMITH", 10, 30, 1, 2400, 0, 3}},
    {"Color", {{6, "Color"}}, 36, LineEnds::CrLf, {"JOHN", "DOE", 10, 30, 1, 2400, 0, 3}},
    {"MONO", {{6, "MONO"}}, 36, LineEnds::CrLf, {"JOHN", "DOE", 10, 30, 1, 2400, 0, 1}},
    {"COLOR and a blank",
     {{6, "COLOR "}},
     36,
     LineEnds::CrLf,
     {"JOHN", "DOE", 10, 30, 1, 2400, 0, 1}},
    {"Remote", {{28, "Remote"}}, 36, LineEnds::CrLf, {"JOHN", "DOE", 10, 30, 1, 2400, 0, 3}},
    {"LOCAL", {{28, "LOCAL"}}, 36, LineEnds::CrLf, {"JOHN", "DOE", 10, 30, 1, 2400, 1, 3}},
    {"COM2", {{29, "COM2"}}, 36, LineEnds::CrLf, {"JOHN", "DOE", 10, 30, 2, 2400, 0, 3}},
    {"COM0", {{29, "COM0"}}, 36, LineEnds::CrLf, {"JOHN", "DOE", 10, 30, 0, 2400, 0, 3}},
    {"a port line too short",
     {{29, "CO"}},
     36,
     LineEnds::CrLf,
     {"JOHN", "DOE", 10, 30, 0, 2400, 0, 3}},
    {"rate 14400", {{31, "14400"}}, 36, LineEnds::CrLf, {"JOHN", "DOE", 10, 30, 1, 14400, 0, 3}},
    {"minutes beyond the cap",
     {{5, "1440"}},
     36,
     LineEnds::CrLf,
     {"JOHN", "DOE", 10, 999, 1, 2400, 0, 3}},
    {"ends before line 28", {}, 27, LineEnds::CrLf, {"JOHN", "DOE", 10, 30, 0, 0, 1, 3}},
};

TEST(CallinfoReader, LoadsEachFileAsItsRowSays) {
    for (const CallinfoRow& row : callinfoRows) {
        SCOPED_TRACE(row.what);
        startDropTest();
        writeFile("CALLINFO.BBS",
                  dropText(withLines(callinfo(), row.changes), row.lines, row.ends));
        ASSERT_EQ(loadAs(bbsWildcat), -1);
        expectCaller(row.expected);
        EXPECT_EQ(screenLine(1), "Opening file \"Callinfo.bbs\".");
    }
}

TEST(CallinfoReader, FindsTheFileWhateverTheCaseOfItsName) {
    for (const char* name : {"callinfo.bbs", "CALLINFO.BBS", "CallInfo.Bbs"}) {
        SCOPED_TRACE(name);
        startDropTest();
        writeFile(name, dropText(callinfo(), 31));
        ASSERT_EQ(loadAs(bbsWildcat), -1);
        expectCaller({"JOHN", "DOE", 10, 30, 1, 2400, 0, 3});
    }
}

} // namespace
