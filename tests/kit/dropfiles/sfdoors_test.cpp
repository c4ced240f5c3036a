// SFDOORS.DAT of Spitfire: each row is a file and the caller it loads.
#include "dropfiles_fixtures.h"

namespace {

std::vector<std::pair<int, std::string>> sfdoors() {
    std::vector<std::pair<int, std::string>> lines;
    for (int n = 1; n <= 32; ++n)
        lines.push_back({n, "0"});
    return withLines(lines, {{1, "7"},
                             {2, "John Doe"},
                             {3, "SECRET"},
                             {4, "John"},
                             {5, "2400"},
                             {6, "1"},
                             {7, "30"},
                             {8, "43200"},
                             {9, "C:\\SF\\"},
                             {10, "TRUE"},
                             {11, "10"}});
}

struct SfdoorsRow {
    const char* what;
    std::vector<std::pair<int, std::string>> changes;
    int lines;
    LineEnds ends;
    Caller expected;
};

const SfdoorsRow sfdoorsRows[] = {
    {"32 lines", {}, 32, LineEnds::CrLf, {"JOHN", "DOE", 10, 30, 1, 2400, 0, 3}},
    {"11 lines", {}, 11, LineEnds::CrLf, {"JOHN", "DOE", 10, 30, 1, 2400, 0, 3}},
    {"LF line ends", {}, 32, LineEnds::Lf, {"JOHN", "DOE", 10, 30, 1, 2400, 0, 3}},
    {"mixed line ends", {}, 32, LineEnds::Mixed, {"JOHN", "DOE", 10, 30, 1, 2400, 0, 3}},
    {"name words joined",
     {{2, "john van dyke"}},
     32,
     LineEnds::CrLf,
     {"JOHN", "VANDYKE", 10, 30, 1, 2400, 0, 3}},
    {"rate 0 is local", {{5, "0"}}, 32, LineEnds::CrLf, {"JOHN", "DOE", 10, 30, 1, 0, 1, 3}},
    {"port 0 is local", {{6, "0"}}, 32, LineEnds::CrLf, {"JOHN", "DOE", 10, 30, 0, 2400, 1, 3}},
    {"true in lower case",
     {{10, "true"}},
     32,
     LineEnds::CrLf,
     {"JOHN", "DOE", 10, 30, 1, 2400, 0, 3}},
    {"FALSE", {{10, "FALSE"}}, 32, LineEnds::CrLf, {"JOHN", "DOE", 10, 30, 1, 2400, 0, 1}},
    {"an empty ANSI line", {{10, ""}}, 32, LineEnds::CrLf, {"JOHN", "DOE", 10, 30, 1, 2400, 0, 1}},
    {"minutes beyond the cap",
     {{7, "5000"}},
     32,
     LineEnds::CrLf,
     {"JOHN", "DOE", 10, 999, 1, 2400, 0, 3}},
    {"ends before line 6", {}, 5, LineEnds::CrLf, {"JOHN", "DOE", 0, 0, 0, 2400, 1, 1}},
};

TEST(SfdoorsReader, LoadsEachFileAsItsRowSays) {
    for (const SfdoorsRow& row : sfdoorsRows) {
        SCOPED_TRACE(row.what);
        startDropTest();
        writeFile("SFDOORS.DAT", dropText(withLines(sfdoors(), row.changes), row.lines, row.ends));
        ASSERT_EQ(loadAs(bbsSpitfire), -1);
        expectCaller(row.expected);
        EXPECT_EQ(screenLine(1), "Opening \"SFDOORS.DAT\".");
    }
}

TEST(SfdoorsReader, FindsTheFileWhateverTheCaseOfItsName) {
    for (const char* name : {"sfdoors.dat", "SfDoors.Dat"}) {
        SCOPED_TRACE(name);
        startDropTest();
        writeFile(name, dropText(sfdoors(), 32));
        ASSERT_EQ(loadAs(bbsSpitfire), -1);
        expectCaller({"JOHN", "DOE", 10, 30, 1, 2400, 0, 3});
    }
}

} // namespace
