// The logons without a drop file: maintenance, local logon and sysop fast logon.
#include "dropfiles_fixtures.h"
#include "platform/crt.h"

namespace {

// Keys waiting in the keyboard before the program runs; "\r" is Enter.
void typeAhead(const std::string& keys) {
    for (char c : keys)
        crtPushKey(static_cast<std::uint8_t>(c), c == '\r' ? 28 : 0);
}

void startLogonTest(const std::vector<std::string>& words = {}) {
    startDropTest(words);
    session.sysopFirstName = "Jim";
    session.sysopLastName = "Doe";
}

TEST(LocalLogon, TakesTheTypedNameOrTheSysops) {
    struct Row {
        const char* what;
        std::vector<std::string> words;
        std::string keys;
        const char *first, *last;
        bool secondQuestion;
        int node;
    };
    const Row rows[] = {
        {"Enter on an empty line", {}, "\r", "JIM", "DOE", false, 1},
        {"name words joined", {}, "mary ann smith\r", "MARY", "ANNSMITH", false, 1},
        {"one word asks again", {}, "john\rvan dyke\r", "JOHN", "VAN DYKE", true, 1},
        {"blanks only ask again", {}, "   \rdoe\r", "", "DOE", true, 1},
        {"node from the first word", {"3"}, "\r", "JIM", "DOE", false, 3},
        {"node 0 leaves it", {"0"}, "\r", "JIM", "DOE", false, 1},
        {"a slash option leaves it", {"/N5", "4"}, "\r", "JIM", "DOE", false, 1},
        {"a negative node leaves it", {"-2"}, "\r", "JIM", "DOE", false, 1},
        {"node 300 keeps 8 bits", {"300"}, "\r", "JIM", "DOE", false, 44},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        startLogonTest(row.words);
        typeAhead(row.keys);
        ASSERT_EQ(loadAs(bbsLocal), -1);
        expectCaller({row.first, row.last, 255, 120, 0, 0, 1, 3});
        EXPECT_EQ(session.nodeNumber, row.node);
        EXPECT_EQ(screenLine(1), "");
        EXPECT_EQ(screenLine(2), "┌───────────────────────────────┐");
        EXPECT_EQ(screenLine(3), "│          Local Logon          │");
        EXPECT_EQ(screenLine(4), "└───────────────────────────────┘");
        EXPECT_EQ(screenLine(5), "");
        EXPECT_EQ(screenLine(6), "Please enter your name below (or leave blank for Jim Doe):");
        EXPECT_EQ(screenLine(7).substr(0, 1), ">");
        if (row.secondQuestion) {
            EXPECT_EQ(screenLine(8), "Please enter your last name:");
            EXPECT_EQ(screenLine(9).substr(0, 1), ">");
        } else {
            EXPECT_EQ(screenLine(8), "");
        }
        // The sysop's own names keep their case.
        EXPECT_EQ(session.sysopFirstName.view(), "Jim");
    }
}

TEST(SysopLogon, AssumesTheSysop) {
    startLogonTest();
    session.accessLevel = 3;
    ASSERT_EQ(loadAs(bbsSysop), -1);
    expectCaller({"JIM", "DOE", 255, 120, 0, 0, 1, 3});
    const char* screen[] = {"",
                            "┌───────────────────────────────┐",
                            "│        Sysop Fast Logon       │",
                            "└───────────────────────────────┘",
                            "",
                            "Assuming user name of : JIM DOE",
                            ""};
    for (int r = 1; r <= 7; ++r)
        EXPECT_EQ(screenLine(r), screen[r - 1]) << r;
}

TEST(MaintLogon, IsSystemMaintWithoutAWord) {
    startLogonTest();
    ASSERT_EQ(loadAs(bbsMaint), -1);
    expectCaller({"SYSTEM", "MAINT", 0, 120, 0, 0, 1, 3});
    for (int r = 1; r <= 25; ++r)
        EXPECT_EQ(screenLine(r), "") << r;
}

TEST(Logons, TheCapLowersTheirMinutes) {
    for (BbsType type : {bbsMaint, bbsLocal, bbsSysop}) {
        SCOPED_TRACE(static_cast<int>(type));
        startLogonTest();
        session.maxTime = 60;
        typeAhead("\r");
        ASSERT_EQ(loadAs(type), -1);
        EXPECT_EQ(session.timeLeft, 60);
        EXPECT_EQ(session.ansiMode, 1);
    }
}

} // namespace
