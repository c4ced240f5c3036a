// The system information window after each host type's load.
#include <cstring>

#include "dropfiles_fixtures.h"
#include "platform/crt.h"
#include "platform/machine.h"

namespace {

std::string pcboard12() {
    std::string r(128, ' ');
    r.replace(10, 2, "96");
    r.replace(14, 8, "JOHN DOE");
    r[57] = '1';
    r.replace(72, 4, std::string("\x00\x00\x61\x8B", 4)); // 1800 seconds
    r.replace(76, 8, std::string(8, '\0'));
    return r;
}

std::string pcboard14() {
    std::string r(128, ' ');
    r[11] = 'Y';
    r.replace(13, 5, "9600 ");
    r.replace(25, 4, "JOHN");
    r.replace(84, 8, "JOHN DOE");
    r[109] = 30;
    r[110] = 0;
    r[125] = '2';
    return r;
}

struct InfoRow {
    BbsType type;
    int node;
    const char* file; // written with `content`, unless empty
    std::string content;
    // The eight values, then software and drop file.
    const char *baud, *local, *graphics, *time, *port, *user, *access, *software, *dropFile;
};

const InfoRow infoRows[] = {
    {bbsMaint, 1, "", "", "0", "TRUE", "3", "120", "0", "SYSTEM MAINT", "0", "Maint", "n/a"},
    {bbsSysop, 2, "", "", "0", "TRUE", "3", "120", "0", "JIM DOE", "255", "Sysop", "n/a"},
    {bbsQbbs, 3, "DORINFO3.DEF",
     dropText({{4, "COM2"},
               {5, "9600 BAUD,N,8,1"},
               {7, "John"},
               {8, "Doe"},
               {10, "2"},
               {11, "65535"},
               {12, "-5"}},
              13),
     "9600", "FALSE", "3", "-5", "2", "JOHN DOE", "65535", "QBBS", "DORINFO3.DEF"},
    {bbsRbbs, 2, "DORINFO2.DEF",
     dropText({{4, "COM1"}, {5, "2400 BAUD,N,8,1"}, {7, "Mary"}, {10, "0"}, {11, "20"}, {12, "45"}},
              12),
     "2400", "FALSE", "1", "45", "1", "MARY ", "20", "RBBS 16+", "DORINFO2.DEF"},
    {bbsRbbs, 10, "DORINFO10.DEF", dropText({{4, "COM1"}, {5, "LOCAL BAUD"}, {7, "A"}}, 12), "0",
     "TRUE", "1", "0", "1", "A ", "0", "RBBS 16+", "DORINFO:.DEF"},
    {bbsPcb12, 1, "PCBOARD.SYS", pcboard12(), "9600", "FALSE", "3", "30", "0", "JOHN DOE", "0",
     "PCBoard 12", "PCBOARD.SYS"},
    {bbsWwiv, 1, "CHAIN.TXT",
     dropText({{2, "John Doe"},
               {11, "30"},
               {14, "1"},
               {15, "1"},
               {16, "    2700.00"},
               {20, "14400"},
               {21, "1"}},
              37),
     "14400", "FALSE", "3", "45", "1", "JOHN DOE", "30", "WWIV", "CHAIN.TXT"},
    {bbsPhoenix, 1, "INFO.BBS",
     dropText(
         {{1, "John Doe"}, {2, "2400"}, {3, "2"}, {4, "40"}, {5, "TRUE"}, {7, "60"}, {8, "TRUE"}},
         9),
     "2400", "TRUE", "3", "60", "2", "JOHN DOE", "40", "Phoenix", "INFO.BBS"},
    {bbsWildcat, 1, "CALLINFO.BBS",
     dropText({{1, "John Doe"},
               {4, "50"},
               {5, "20"},
               {6, "MONO"},
               {28, "REMOTE"},
               {29, "COM3"},
               {31, "9600"}},
              36),
     "9600", "FALSE", "1", "20", "3", "JOHN DOE", "50", "Wildcat", "CALLINFO.BBS"},
    {bbsPcb14, 1, "PCBOARD.SYS", pcboard14(), "9600", "FALSE", "3", "30", "2", "JOHN DOE", "50",
     "PCBoard 14", "PCBOARD.SYS"},
    {bbsDoorSys, 1, "DOOR.SYS",
     dropText({{1, "COM1:"}, {5, "19200"}, {10, "John Doe"}, {15, "100"}, {19, "1500"}, {20, "GR"}},
              52),
     "19200", "FALSE", "3", "999", "1", "JOHN DOE", "100", "DOORSYS", "DOOR.SYS"},
    {bbsSpitfire, 1, "SFDOORS.DAT",
     dropText({{2, "John Doe"}, {5, "0"}, {6, "0"}, {7, "25"}, {10, "FALSE"}, {11, "5"}}, 32), "0",
     "TRUE", "1", "25", "0", "JOHN DOE", "5", "Spitfire", "SFDOORS.DAT"},
    {bbs2am, 1, "JUMPER.DAT",
     dropText(
         {{5, "John"}, {6, "Doe"}, {8, "15"}, {9, "1"}, {10, "2400"}, {15, "TRUE"}, {16, "FALSE"}},
         16),
     "2400", "FALSE", "2", "15", "1", "JOHN DOE", "0", "2am-bbs", "JUMPER.DAT"},
    {bbsDoor32, 4, "DOOR32.SYS",
     dropText({{1, "2"}, {3, "57600"}, {6, "John Doe"}, {8, "10"}, {9, "30"}, {10, "1"}, {11, "7"}},
              11),
     "57600", "FALSE", "3", "30", "1", "JOHN DOE", "10", "DOOR32", "DOOR32.SYS"},
};

TEST(SystemInformation, ShowsWhatEachHostTypeLoaded) {
    for (const InfoRow& row : infoRows) {
        SCOPED_TRACE(hostNames[row.type]);
        startDropTest();
        session.sysopFirstName = "Jim";
        session.sysopLastName = "Doe";
        session.nodeNumber = static_cast<std::uint8_t>(row.node);
        session.dropPath = "";
        if (row.file[0] != '\0') writeFile(row.file, row.content);
        ASSERT_EQ(loadAs(row.type), -1);
        crtClrScr();
        session.bbsType = row.type;
        std::uint32_t before = machineMillisOfDay();
        showSystemInfo();
        EXPECT_GE(machineMillisOfDay() - before, 250u);
        EXPECT_LT(machineMillisOfDay() - before, 300u);
        // DOOR32.SYS names its own node.
        std::string node = std::to_string(row.type == bbsDoor32 ? 7 : row.node);
        const std::string expected[] = {
            "", "┌────────────────────────────┐", "│ Current System Information │",
            "└────────────────────────────┘", "", std::string("   Baud rate: ") + row.baud,
            std::string("       Local: ") + row.local, std::string("    Graphics: ") + row.graphics,
            std::string("   Time left: ") + row.time, std::string("    Com Port: ") + row.port,
            // The user line keeps its blank when no last name.
            std::string("        User: ") + row.user, std::string("Access level: ") + row.access,
            " Node number: " + node, "", std::string("Software....: ") + row.software,
            std::string("Drop file...: ") + row.dropFile, "Drop Path...:", ""};
        for (int r = 1; r <= 18; ++r) {
            std::string line = screenRow(r);
            std::string want = expected[r - 1];
            // Trailing blanks are part of the user line; compare the rest without them.
            if (r != 11)
                line = screenLine(r);
            else
                line = line.substr(0, want.size());
            EXPECT_EQ(line, want) << "row " << r;
        }
    }
}

TEST(SystemInformation, ShowsTheDropPathAndTypesWithoutEntries) {
    struct Row {
        BbsType type;
        const char *software, *dropFile;
    };
    const Row rows[] = {{6, "n/a", ""}, {15, "", ""}, {255, "", ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.type));
        startDropTest();
        session.bbsType = row.type;
        session.dropPath = "C:\\BBS\\NODE1\\";
        showSystemInfo();
        EXPECT_EQ(screenRow(15).substr(0, 14 + std::strlen(row.software) + 1),
                  std::string("Software....: ") + row.software + " ");
        EXPECT_EQ(screenRow(16).substr(0, 14 + std::strlen(row.dropFile) + 1),
                  std::string("Drop file...: ") + row.dropFile + " ");
        EXPECT_EQ(screenLine(17), "Drop Path...: C:\\BBS\\NODE1\\");
    }
}

// The drop folder as the host wrote it: the backslash the command line closes it with is shown
// as the host's own separator, never after it.
TEST(SystemInformation, ShowsTheDropPathAsTheHostWroteIt) {
    const std::pair<const char*, const char*> rows[] = {
        {"/bbs/node1/\\", "/bbs/node1/"},
        {"/bbs/node1\\", "/bbs/node1/"},
        {"/\\", "/"},
        {"C:\\BBS\\NODE1\\", "C:\\BBS\\NODE1\\"},
        {"\\", "\\"},
    };
    for (const auto& [dropPath, shown] : rows) {
        SCOPED_TRACE(dropPath);
        startDropTest();
        session.bbsType = 8;
        session.dropPath = dropPath;
        showSystemInfo();
        EXPECT_EQ(screenLine(17), std::string("Drop Path...: ") + shown);
    }
}

TEST(SystemInformation, ShowsTheLocalLogon) {
    startDropTest({"5"});
    session.sysopFirstName = "Jim";
    session.sysopLastName = "Doe";
    crtPushKey(13, 28);
    ASSERT_EQ(loadAs(bbsLocal), -1);
    crtClrScr();
    session.bbsType = bbsLocal;
    showSystemInfo();
    const char* lines[] = {"   Baud rate: 0",   "       Local: TRUE", "    Graphics: 3",
                           "   Time left: 120", "    Com Port: 0",    "        User: JIM DOE",
                           "Access level: 255", " Node number: 5"};
    for (int r = 6; r <= 13; ++r)
        EXPECT_EQ(screenLine(r), lines[r - 6]) << r;
    EXPECT_EQ(screenLine(15), "Software....: Local");
    EXPECT_EQ(screenLine(16), "Drop file...: n/a");
}

} // namespace
