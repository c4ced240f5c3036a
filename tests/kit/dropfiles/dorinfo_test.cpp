// DORINFOn.DEF of QuickBBS and RBBS: each row is a file and the caller it loads.
#include "dropfiles_fixtures.h"

namespace {

// As RBBS writes it: 13 lines, the last one read by nobody here.
const std::vector<std::pair<int, std::string>> dorinfo = {
    {1, "THE BOARD"}, {2, "JIM"},  {3, "DOE"}, {4, "COM2"},         {5, "2400 BAUD,N,8,1"},
    {6, " 0"},        {7, "John"}, {8, "Doe"}, {9, "ANYTOWN, USA"}, {10, "2"},
    {11, "10"},       {12, "30"},  {13, "-1"}};

struct DorinfoRow {
    const char* what;
    std::vector<std::pair<int, std::string>> changes;
    int lines;
    LineEnds ends;
    bool color1;
    Caller expected;
};

const DorinfoRow dorinfoRows[] = {
    {"13 lines", {}, 13, LineEnds::CrLf, false, {"JOHN", "DOE", 10, 30, 2, 2400, 0, 3}},
    {"12 lines", {}, 12, LineEnds::CrLf, false, {"JOHN", "DOE", 10, 30, 2, 2400, 0, 3}},
    {"LF line ends", {}, 13, LineEnds::Lf, false, {"JOHN", "DOE", 10, 30, 2, 2400, 0, 3}},
    {"mixed line ends", {}, 13, LineEnds::Mixed, false, {"JOHN", "DOE", 10, 30, 2, 2400, 0, 3}},
    {"COM0 is local",
     {{4, "COM0"}},
     13,
     LineEnds::CrLf,
     false,
     {"JOHN", "DOE", 10, 30, 0, 2400, 1, 3}},
    {"a port line too short",
     {{4, "COM"}},
     13,
     LineEnds::CrLf,
     false,
     {"JOHN", "DOE", 10, 30, 0, 2400, 1, 3}},
    {"rate in lower case",
     {{5, "19200 baud"}},
     13,
     LineEnds::CrLf,
     false,
     {"JOHN", "DOE", 10, 30, 2, 19200, 0, 3}},
    {"a rate line without BAUD",
     {{5, "FAST,N,8,1"}},
     13,
     LineEnds::CrLf,
     false,
     {"JOHN", "DOE", 10, 30, 2, 0, 1, 3}},
    {"a bare rate, as ENiGMA writes it",
     {{5, "57600"}},
     13,
     LineEnds::CrLf,
     false,
     {"JOHN", "DOE", 10, 30, 2, 57600, 0, 3}},
    {"a bare rate of 0 is local",
     {{5, "0"}},
     13,
     LineEnds::CrLf,
     false,
     {"JOHN", "DOE", 10, 30, 2, 0, 1, 3}},
    {"0 BAUD is local",
     {{5, "0 BAUD"}},
     13,
     LineEnds::CrLf,
     false,
     {"JOHN", "DOE", 10, 30, 2, 0, 1, 3}},
    {"LOCAL BAUD",
     {{5, "LOCAL BAUD"}},
     13,
     LineEnds::CrLf,
     false,
     {"JOHN", "DOE", 10, 30, 2, 0, 1, 3}},
    {"LOCA BAUD",
     {{5, "LOCA BAUD"}},
     13,
     LineEnds::CrLf,
     false,
     {"JOHN", "DOE", 10, 30, 2, 0, 1, 3}},
    {"a blank before the rate",
     {{5, " 2400 BAUD,N,8,1"}},
     13,
     LineEnds::CrLf,
     false,
     {"JOHN", "DOE", 10, 30, 2, 2400, 0, 3}},
    {"2400BAUD without the blank",
     {{5, "2400BAUD"}},
     13,
     LineEnds::CrLf,
     false,
     {"JOHN", "DOE", 10, 30, 2, 240, 0, 3}},
    {"BAUD first", {{5, "BAUD"}}, 13, LineEnds::CrLf, false, {"JOHN", "DOE", 10, 30, 2, 0, 1, 3}},
    {"port 0 stays local at a rate",
     {{4, "COM0"}, {5, "9600 BAUD"}},
     13,
     LineEnds::CrLf,
     false,
     {"JOHN", "DOE", 10, 30, 0, 9600, 1, 3}},
    {"graphics 0", {{10, "0"}}, 13, LineEnds::CrLf, false, {"JOHN", "DOE", 10, 30, 2, 2400, 0, 1}},
    {"graphics 1", {{10, "1"}}, 13, LineEnds::CrLf, false, {"JOHN", "DOE", 10, 30, 2, 2400, 0, 2}},
    {"graphics 1 with COLOR1",
     {{10, "1"}},
     13,
     LineEnds::CrLf,
     true,
     {"JOHN", "DOE", 10, 30, 2, 2400, 0, 3}},
    {"graphics 2 with COLOR1",
     {{10, "2"}},
     13,
     LineEnds::CrLf,
     true,
     {"JOHN", "DOE", 10, 30, 2, 2400, 0, 4}},
    {"trailing blanks on the numbers",
     {{10, "1  "}, {11, "10 "}, {12, "30   "}},
     13,
     LineEnds::CrLf,
     false,
     {"JOHN", "DOE", 10, 30, 2, 2400, 0, 2}},
    {"leading blanks on the numbers",
     {{10, " 1"}, {11, "  10"}, {12, " 30"}},
     13,
     LineEnds::CrLf,
     false,
     {"JOHN", "DOE", 10, 30, 2, 2400, 0, 2}},
    {"names kept whole",
     {{7, "Mary Ann"}, {8, "smith"}},
     13,
     LineEnds::CrLf,
     false,
     {"MARY ANN", "SMITH", 10, 30, 2, 2400, 0, 3}},
    {"minutes beyond the cap",
     {{12, "1200"}},
     13,
     LineEnds::CrLf,
     false,
     {"JOHN", "DOE", 10, 999, 2, 2400, 0, 3}},
    {"ends after the names", {}, 8, LineEnds::CrLf, false, {"JOHN", "DOE", 0, 0, 2, 2400, 0, 1}},
    {"ends after the names, COLOR1",
     {},
     8,
     LineEnds::CrLf,
     true,
     {"JOHN", "DOE", 0, 0, 2, 2400, 0, 2}},
};

TEST(DorinfoReader, LoadsEachFileAsItsRowSays) {
    for (const DorinfoRow& row : dorinfoRows) {
        SCOPED_TRACE(row.what);
        startDropTest();
        session.color1Mode = row.color1 ? 1 : 0;
        writeFile("DORINFO1.DEF", dropText(withLines(dorinfo, row.changes), row.lines, row.ends));
        ASSERT_EQ(loadAs(bbsRbbs), -1);
        expectCaller(row.expected);
        // No "Opening" line for this one.
        EXPECT_EQ(screenLine(1), "");
    }
}

TEST(DorinfoReader, TheNodeNamesTheFile) {
    struct Row {
        int node;
        const char* file;
        int nodeAfter;
    };
    const Row rows[] = {{1, "DORINFO1.DEF", 1},
                        {3, "DORINFO3.DEF", 3},
                        {12, "DORINFO12.DEF", 12},
                        {0, "DORINFO0.DEF", 1},
                        {2, "dorinfo2.def", 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        for (BbsType type : {bbsQbbs, bbsRbbs}) {
            startDropTest();
            session.nodeNumber = static_cast<std::uint8_t>(row.node);
            // A file of another node is there too, and must not be read.
            writeFile("DORINFO9.DEF", dropText(withLines(dorinfo, {{7, "WRONG"}}), 13));
            writeFile(row.file, dropText(dorinfo, 13));
            ASSERT_EQ(loadAs(type), -1);
            expectCaller({"JOHN", "DOE", 10, 30, 2, 2400, 0, 3});
            EXPECT_EQ(session.nodeNumber, row.nodeAfter);
        }
    }
}

} // namespace
