// The dispatch: name splits, what every load ends with, and the missing-file messages.
#include <filesystem>

#include "dropfiles_fixtures.h"
#include "platform/machine.h"
#include "platform/speaker.h"

namespace {

TEST(DropFileNames, SplitJoined) {
    struct Row {
        const char *text, *first, *last;
        bool upCase;
    };
    const Row rows[] = {
        {"JOHN VAN DYKE", "JOHN", "VANDYKE", false},
        {"john  van   dyke ", "john", "vandyke", false},
        {"john van dyke", "JOHN", "VANDYKE", true},
        {"Conan", "Conan", "", false},
        {" John Doe", "", "JohnDoe", false},
        {"", "", "", false},
        {"j\x94hn smith", "J\x94HN", "SMITH", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        SplitName name = splitNameJoined(row.text, row.upCase);
        EXPECT_EQ(name.first.view(), row.first);
        EXPECT_EQ(name.last.view(), row.last);
    }
}

TEST(DropFileNames, SplitAtBlank) {
    struct Row {
        const char *text, *first, *last;
    };
    const Row rows[] = {
        {"Mary Ann Smith", "Mary", "Ann Smith"}, {"Conan", "Conan", ""},
        {" John Doe", "", "John Doe"},           {"John ", "John", ""},
        {"John  Doe ", "John", " Doe "},         {"", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        SplitName name = splitNameAtBlank(row.text);
        EXPECT_EQ(name.first.view(), row.first);
        EXPECT_EQ(name.last.view(), row.last);
    }
}

TEST(DropFileTables, FifteenHostsWithTheirFiles) {
    const std::pair<const char*, const char*> expected[] = {
        {"Maint", "n/a"},
        {"Local", "n/a"},
        {"Sysop", "n/a"},
        {"QBBS", "DORINFOx.DEF"},
        {"PCBoard 12", "PCBOARD.SYS"},
        {"WWIV", "CHAIN.TXT"},
        {"n/a", ""},
        {"RBBS 16+", "DORINFOx.DEF"},
        {"Phoenix", "INFO.BBS"},
        {"Wildcat", "CALLINFO.BBS"},
        {"PCBoard 14", "PCBOARD.SYS"},
        {"DOORSYS", "DOOR.SYS"},
        {"Spitfire", "SFDOORS.DAT"},
        {"2am-bbs", "JUMPER.DAT"},
        {"DOOR32", "DOOR32.SYS"},
    };
    ASSERT_EQ(hostNames.size(), std::size(expected));
    for (std::size_t t = 0; t < hostNames.size(); ++t) {
        EXPECT_EQ(hostNames[t], expected[t].first) << t;
        EXPECT_EQ(dropFileNames[t], expected[t].second) << t;
        EXPECT_LE(hostNames[t].size(), 15u);
        EXPECT_LE(dropFileNames[t].size(), 15u);
    }
}

const std::vector<std::pair<int, std::string>> doorSys = {
    {1, "COM1:"}, {5, "2400"}, {10, "John Doe"}, {15, "10"}, {19, "30"}, {20, "GR"}};

TEST(DropFileDispatch, CapsTheMinutesAtTheMaximum) {
    struct Row {
        int maxTime;
        const char* minutes;
        int expected;
    };
    const Row rows[] = {{60, "90", 60},          {60, "45", 45},    {999, "1200", 999},
                        {60, "-5", -5},          {60, "60", 60},    {0, "1", 0},
                        {32768, "32767", 32767}, {65535, "-1", -1}, {60, "65535", -1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.maxTime) + " / " + row.minutes);
        startDropTest();
        session.maxTime = static_cast<std::uint16_t>(row.maxTime);
        writeFile("DOOR.SYS", dropText(withLines(doorSys, {{19, row.minutes}}), 20));
        ASSERT_EQ(loadAs(bbsDoorSys), -1);
        EXPECT_EQ(session.timeLeft, row.expected);
    }
}

TEST(DropFileDispatch, DerivesAnsiFromTheLevelWhateverTheReaderSet) {
    struct Row {
        const char *line15, *line16;
        int graphics, ansi;
    };
    const Row rows[] = {{"TRUE", "FALSE", 2, 0}, {"FALSE", "TRUE", 3, 1}, {"FALSE", "FALSE", 1, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.line15) + " " + row.line16);
        startDropTest();
        session.ansiMode = static_cast<std::uint8_t>(1 - row.ansi);
        writeFile("JUMPER.DAT",
                  dropText({{5, "a"}, {6, "b"}, {15, row.line15}, {16, row.line16}}, 16));
        ASSERT_EQ(loadAs(bbs2am), -1);
        EXPECT_EQ(session.graphicsMode, row.graphics);
        EXPECT_EQ(session.ansiMode, row.ansi);
    }
    // DORINFO level 4 (2 with COLOR1) is colour too.
    startDropTest();
    session.color1Mode = 1;
    writeFile("DORINFO1.DEF", dropText({{4, "COM1"}, {5, "2400 BAUD"}, {10, "2"}}, 12));
    ASSERT_EQ(loadAs(bbsRbbs), -1);
    EXPECT_EQ(session.graphicsMode, 4);
    EXPECT_EQ(session.ansiMode, 1);
}

TEST(DropFileDispatch, NodeZeroBecomesOneForEveryType) {
    for (BbsType type : {bbsMaint, bbsSysop, bbsDoorSys, bbsWildcat, BbsType{6}, BbsType{200}}) {
        SCOPED_TRACE(static_cast<int>(type));
        startDropTest();
        session.nodeNumber = 0;
        writeFile("DOOR.SYS", dropText(doorSys, 20));
        writeFile("CALLINFO.BBS", dropText({{1, "a b"}, {28, "REMOTE"}, {29, "COM2"}}, 31));
        ASSERT_EQ(loadAs(type), -1);
        EXPECT_EQ(session.nodeNumber, 1);
    }
}

TEST(DropFileDispatch, TheConfiguredPortDoesNotSurvive) {
    struct Row {
        BbsType type;
        int port, baud;
    };
    // PCBoard 12 names no port; CALLINFO.BBS names its own; the logons none.
    const Row rows[] = {{bbsPcb12, 0, 2400},
                        {bbsWildcat, 2, 9600},
                        {bbsMaint, 0, 0},
                        {bbsSysop, 0, 0},
                        {BbsType{6}, 0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.type));
        startDropTest();
        session.comPort = 3;
        session.baudRate = 1200;
        std::string pcb(128, ' ');
        pcb.replace(10, 2, "24");
        writeFile("PCBOARD.SYS", pcb);
        writeFile("CALLINFO.BBS",
                  dropText({{1, "a b"}, {28, "REMOTE"}, {29, "COM2"}, {31, "9600"}}, 31));
        ASSERT_EQ(loadAs(row.type), -1);
        EXPECT_EQ(session.comPort, row.port);
        EXPECT_EQ(session.baudRate, row.baud);
    }
}

TEST(DropFileDispatch, AnUnusableTypeReadsNothingButStillNormalises) {
    for (BbsType type : {BbsType{6}, BbsType{15}, BbsType{255}}) {
        SCOPED_TRACE(static_cast<int>(type));
        startDropTest();
        session.userFirstName = "mary";
        session.userLastName = "smith";
        session.timeLeft = 1500;
        session.graphicsMode = 3;
        session.localMode = 1;
        session.accessLevel = 20;
        writeFile("DOOR.SYS", dropText(doorSys, 20));
        ASSERT_EQ(loadAs(type), -1);
        expectCaller({"MARY", "SMITH", 20, 999, 0, 0, 1, 3});
        EXPECT_EQ(screenLine(1), "") << "nothing opened";
    }
}

TEST(DropFileDispatch, TheDropPathGoesInFrontOfTheName) {
    struct Row {
        const char *dropPath, *folder;
    };
    const Row rows[] = {{"", ""}, {"C:\\BBS\\", "BBS"}, {"NODE2\\", "node2"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dropPath);
        TestMachine& machine = startTestMachine();
        sessionReset();
        session.maxTime = 999;
        session.dropPath = row.dropPath;
        std::filesystem::path folder = std::filesystem::path(machine.folder) / row.folder;
        std::filesystem::create_directories(folder);
        // A decoy in the current directory must not be read when a path is given.
        writeFile("DOOR.SYS", dropText(withLines(doorSys, {{10, "Wrong Caller"}}), 20));
        std::string name = std::string(row.folder) + (row.folder[0] ? "/" : "") + "DOOR.SYS";
        writeFile(name, dropText(doorSys, 20));
        ASSERT_EQ(loadAs(bbsDoorSys), -1);
        expectCaller({"JOHN", "DOE", 10, 30, 1, 2400, 0, 3});
    }
}

TEST(DropFileDispatch, EveryMissingFileIsReportedThenEndsWithCodeZero) {
    struct Row {
        BbsType type;
        int node;
        const char *opening, *error;
    };
    const Row rows[] = {
        {bbsPcb12, 1, nullptr, "ERROR: Can't read system file PCBOARD.SYS"},
        {bbsPcb14, 1, nullptr, "ERROR: ... Unable to open pcboard.sys file..."},
        {bbsQbbs, 1, nullptr, "ERROR: Can't open DORINFO1.DEF"},
        {bbsRbbs, 12, nullptr, "ERROR: Can't open DORINFO12.DEF"},
        {bbsRbbs, 0, nullptr, "ERROR: Can't open DORINFO0.DEF"},
        {bbsPhoenix, 1, "Opening file \"info.bbs\"", "ERROR: Error in opening \"info.bbs\""},
        {bbsWwiv, 1, "Opening file \"Chain.txt\"", "ERROR: Error in opening \"Chain.txt\""},
        {bbsWildcat, 1, "Opening file \"Callinfo.bbs\".",
         "ERROR: Error in opening \"Callinfo.bbs\""},
        {bbsDoorSys, 1, "Opening \"DOOR.SYS\".", "ERROR: Cannot load DOOR.SYS"},
        {bbsSpitfire, 1, "Opening \"SFDOORS.DAT\".", "ERROR: Cannot load SFDOORS.DAT"},
        {bbs2am, 1, "Opening JUMPER.DAT", "ERROR: Cannot open JUMPER.DAT"},
        {bbsDoor32, 1, "Opening \"DOOR32.SYS\".", "ERROR: Cannot load DOOR32.SYS"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error);
        startDropTest();
        session.nodeNumber = static_cast<std::uint8_t>(row.node);
        session.quietMode = 1; // the bells sound all the same
        // Another host's file is no help.
        writeFile("DORINFO2.DEF", "x\r\n");
        std::uint32_t before = machineMillisOfDay();
        EXPECT_EQ(loadAs(row.type), 0);
        EXPECT_EQ(speakerBellCount(), 4u);
        EXPECT_GE(machineMillisOfDay() - before, 2000u);
        int errorRow = 1;
        if (row.opening != nullptr) {
            EXPECT_EQ(screenLine(1), row.opening);
            errorRow = 2;
        }
        EXPECT_EQ(screenLine(errorRow), row.error);
        EXPECT_EQ(screenLine(errorRow + 1), "");
    }
}

TEST(DropFileDispatch, TheErrorRoutineShowsBellsLineBellsAndPauses) {
    startDropTest();
    std::uint32_t before = machineMillisOfDay();
    EXPECT_EQ(runAsProgram([] { dropFileError("Something is amiss"); }), 0);
    EXPECT_EQ(speakerBellCount(), 4u);
    EXPECT_GE(machineMillisOfDay() - before, 2000u);
    EXPECT_LT(machineMillisOfDay() - before, 2100u);
    EXPECT_EQ(screenLine(1), "ERROR: Something is amiss");
}

} // namespace

namespace {

// A hostile name in the drop file (an escape sequence that retitles and clears a terminal, a
// bell) reaches no later caller's screen through a door that keeps names: each control
// character of the caller's names becomes '?', as the log shows it. The other fields stay as the
// file has them.
TEST(DropFileDispatch, ACallersNameKeepsNoControlCharacters) {
    const std::string evil = "EVIL\x1b]0;PWNED\x07\x1b[2J DOE";
    const std::string shown = "EVIL?]0;PWNED??[2J DOE";
    struct Row {
        const char* file;
        BbsType type;
        std::string text;
    } rows[] = {
        {"DOOR.SYS", bbsDoorSys,
         dropText(withLines(doorSys, {{10, evil}, {11, "\x1b[5mTOWN"}, {36, evil}}), 52)},
        {"DOOR32.SYS", bbsDoor32,
         dropText({{1, "2"},
                   {2, "5"},
                   {3, "38400"},
                   {6, evil},
                   {7, evil},
                   {9, "30"},
                   {10, "1"},
                   {11, "1"}},
                  11)},
        {"CHAIN.TXT", bbsWwiv, dropText({{1, "7"}, {2, evil}, {3, evil}, {16, "600"}}, 31)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        startDropTest();
        writeFile(row.file, row.text);
        ASSERT_EQ(loadAs(row.type), -1);
        std::string name = std::string(session.userFirstName.view()) + " " +
                           std::string(session.userLastName.view());
        EXPECT_EQ(name.find_first_of("\x1b\x07"), std::string::npos) << name;
        EXPECT_NE(name.find("EVIL?]0;PWNED??[2J"), std::string::npos) << name;
        EXPECT_EQ(session.caller.realName.view().find('\x1b'), std::string::npos);
        EXPECT_EQ(session.caller.alias.view().find('\x1b'), std::string::npos);
        if (row.type != bbsWwiv) {
            EXPECT_EQ(session.caller.realName.view(), shown) << "the case as written";
        }
    }
    EXPECT_EQ(session.caller.alias.view(), shown);
    // The location is no name: it is as the file has it.
    startDropTest();
    writeFile("DOOR.SYS", rows[0].text);
    ASSERT_EQ(loadAs(bbsDoorSys), -1);
    EXPECT_EQ(session.caller.location.view(), "\x1b[5mTOWN");
}

} // namespace
