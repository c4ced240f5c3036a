// INFO.BBS of Phoenix: each row is a file and the caller it loads.
#include "dropfiles_fixtures.h"

namespace {

const std::vector<std::pair<int, std::string>> infoBbs = {{1, "John Doe"}, {2, "2400"},  {3, "1"},
                                                          {4, "10"},       {5, "FALSE"}, {6, "x"},
                                                          {7, "30"},       {8, "TRUE"},  {9, "y"}};

struct InfoRow {
    const char* what;
    std::vector<std::pair<int, std::string>> changes;
    int lines;
    LineEnds ends;
    Caller expected;
};

const InfoRow infoRows[] = {
    {"the base file", {}, 9, LineEnds::CrLf, {"JOHN", "DOE", 10, 30, 1, 2400, 0, 3}},
    {"more lines than read",
     {{12, "z"}},
     12,
     LineEnds::CrLf,
     {"JOHN", "DOE", 10, 30, 1, 2400, 0, 3}},
    {"LF line ends", {}, 9, LineEnds::Lf, {"JOHN", "DOE", 10, 30, 1, 2400, 0, 3}},
    {"mixed line ends", {}, 9, LineEnds::Mixed, {"JOHN", "DOE", 10, 30, 1, 2400, 0, 3}},
    {"the rest of the name as it stands",
     {{1, "Mary Ann Smith"}},
     9,
     LineEnds::CrLf,
     {"MARY", "ANN SMITH", 10, 30, 1, 2400, 0, 3}},
    {"one-word name", {{1, "Conan"}}, 9, LineEnds::CrLf, {"CONAN", "", 10, 30, 1, 2400, 0, 3}},
    {"a leading blank",
     {{1, " John Doe"}},
     9,
     LineEnds::CrLf,
     {"", "JOHN DOE", 10, 30, 1, 2400, 0, 3}},
    {"local true", {{5, "true"}}, 9, LineEnds::CrLf, {"JOHN", "DOE", 10, 30, 1, 2400, 1, 3}},
    {"local True", {{5, "True"}}, 9, LineEnds::CrLf, {"JOHN", "DOE", 10, 30, 1, 2400, 1, 3}},
    {"local TRUE and a blank",
     {{5, "TRUE "}},
     9,
     LineEnds::CrLf,
     {"JOHN", "DOE", 10, 30, 1, 2400, 0, 3}},
    {"graphics True is not TRUE",
     {{8, "True"}},
     9,
     LineEnds::CrLf,
     {"JOHN", "DOE", 10, 30, 1, 2400, 0, 1}},
    {"graphics FALSE", {{8, "FALSE"}}, 9, LineEnds::CrLf, {"JOHN", "DOE", 10, 30, 1, 2400, 0, 1}},
    {"a local run keeps its port",
     {{3, "2"}, {5, "TRUE"}},
     9,
     LineEnds::CrLf,
     {"JOHN", "DOE", 10, 30, 2, 2400, 1, 3}},
    {"access 65535, port 258",
     {{3, "258"}, {4, "65535"}},
     9,
     LineEnds::CrLf,
     {"JOHN", "DOE", 65535, 30, 2, 2400, 0, 3}},
    {"minutes beyond the cap",
     {{7, "1000"}},
     9,
     LineEnds::CrLf,
     {"JOHN", "DOE", 10, 999, 1, 2400, 0, 3}},
    {"ends after the rate", {}, 2, LineEnds::CrLf, {"JOHN", "DOE", 0, 0, 0, 2400, 0, 1}},
    {"an empty file", {}, 0, LineEnds::CrLf, {"", "", 0, 0, 0, 0, 0, 1}},
};

TEST(InfoBbsReader, LoadsEachFileAsItsRowSays) {
    for (const InfoRow& row : infoRows) {
        SCOPED_TRACE(row.what);
        startDropTest();
        writeFile("INFO.BBS", dropText(withLines(infoBbs, row.changes), row.lines, row.ends));
        ASSERT_EQ(loadAs(bbsPhoenix), -1);
        expectCaller(row.expected);
        EXPECT_EQ(screenLine(1), "Opening file \"info.bbs\"");
    }
}

TEST(InfoBbsReader, FindsTheFileWhateverTheCaseOfItsName) {
    for (const char* name : {"info.bbs", "INFO.BBS", "Info.Bbs"}) {
        SCOPED_TRACE(name);
        startDropTest();
        writeFile(name, dropText(infoBbs, 9));
        ASSERT_EQ(loadAs(bbsPhoenix), -1);
        expectCaller({"JOHN", "DOE", 10, 30, 1, 2400, 0, 3});
    }
}

} // namespace
