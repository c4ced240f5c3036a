// The statistics screen as the sysop's local screen shows it, cell by cell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "platform/crt.h"
#include "platform/machine.h"
#include "platform/video.h"
#include "tests/statsdoor_fixtures.h"

namespace {

const std::vector<std::string> emptyScreen = {
    " ┌─┐ ┬─── ──── ─── ── ─ ── ─── ── ──────────── ── ─── ── ─ ── ─── ──── ───┬ ┌─┐",
    " └─┼─┼──∙ · · ∙ ────────QuIBEx Statistic DoOR By MoK/QBX──────── ∙ · · ∙──┼─┼─┘",
    " ├─│─│─── ───── ─── ── ─ ∙∙ ∙ · · ∙──────────∙ · · ∙ ∙∙ ─ ── ─── ─────────│─│─┤",
    " │ │ │ StaTistics 4 the User : [ ∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙ ]                  │ │ │",
    "   │ │                                                                    │ │",
    " │ │ | Your last Call·······∙ [ ▒▒▒▒▒▒▒▒ ]                                | │ │",
    " | │ : Number Of CAlls······∙ [ ▒▒▒▒▒▒▒▒ ]                                : │ |",
    " : ∙ ∙ Time Used Today······∙ [ ▒▒▒▒▒▒ ]                                  ∙ ∙ :",
    " │ · · Time ReMaInInG ToDaY·∙ [ ▒▒▒▒▒▒ ]                                  · · │",
    " | ∙ · NumBeR Of UpLoAdS····∙ [ ▒▒▒▒▒▒ ]                                  · ∙ |",
    " │ · · NumBeR Of DoWnLoAdS··∙ [ ▒▒▒▒▒▒ ]                                  · · │",
    " : ∙ ∙ AmOuNt UpLoAd········∙ [ ▒▒▒▒▒▒▒▒ ]                                ∙ ∙ :",
    " | │ : AmOuNt DoWnLoAdEd····∙ [ ▒▒▒▒▒▒▒▒ ]                                : │ |",
    " │ │ | Daily Dl-limit·······∙ [ ▒▒▒▒▒▒ ]                                  | │ │",
    "   │ │ ToTaL MSG`S PoStEd:··∙ [ ▒▒▒ ]                                     │ │",
    " │ │ │ NuMbEr Of AcTiv MsG`S∙ [ ??? ]                                     │ │ │",
    " ├─│─│───────── ─── ── ─ ∙∙ ∙ · · ∙──────────∙ · · ∙ ∙∙ ─ ── ─── ─────────│─│─┤",
    " ┌─┼─┼──∙ · · ∙ ────────── ∙ · · ∙ ────────── ∙ · · ∙ ────────── ∙ · · ∙──┼─┼─┐",
    " └─┘ ┴─── ──── ─── ── ─ ── ─── ── ──────────── ── ─── ── ─ ── ──[Cr]── ───┴ └─┘",
    "                          Press any key to continue.",
};

// Pads a UTF-8 row with blanks to 80 characters, as video memory holds it.
std::string padded(const std::string& row) {
    std::size_t glyphs = 0;
    for (unsigned char c : row)
        if ((c & 0xC0) != 0x80) ++glyphs;
    return row + std::string(80 - glyphs, ' ');
}

constexpr std::uint8_t green = 0x02, brightGreen = 0x0A, darkGrey = 0x08, brightWhite = 0x0F;

std::string doorSysWith(const std::vector<std::pair<int, std::string>>& values, int lines = 52) {
    std::vector<std::string> line(53);
    line[1] = "COM0:";
    line[10] = "John Doe";
    line[19] = "30";
    for (auto& [n, v] : values)
        line[static_cast<std::size_t>(n)] = v;
    std::string out;
    for (int i = 1; i <= lines; ++i)
        out += line[static_cast<std::size_t>(i)] + "\r\n";
    return out;
}

struct Snapshot {
    std::vector<std::string> rows;
    std::vector<std::vector<std::uint8_t>> attrs;
    int cursorColumn = 0, cursorRow = 0;
};

// Runs the door until it waits for its key, keeps the screen, then presses Enter.
int runDoorToPrompt(const std::string& doorSys, Snapshot& shot,
                    const std::string& config = "BBSTYPE DOORSYS\r\n") {
    bool statusOn = config.find("STATUS OFF") == std::string::npos;
    startTestMachine({}, "12:00:00");
    writeFile("QBXINF.CTL", config);
    writeFile("DOOR.SYS", doorSys);
    bool taken = false;
    machineSetIdleHook([&] {
        // The first pass of the key wait tests the keyboard before it draws the status row.
        if (taken || screenRow(20).find("Press any key") == std::string::npos ||
            (statusOn && screenRow(25).find("Node") == std::string::npos))
            return;
        taken = true;
        for (int r = 1; r <= 25; ++r) {
            shot.rows.push_back(screenRow(r));
            std::vector<std::uint8_t> a;
            for (int c = 1; c <= 80; ++c)
                a.push_back(screenAttr(c, r));
            shot.attrs.push_back(a);
        }
        VideoCursor cursor = videoCursor();
        shot.cursorColumn = cursor.column + 1;
        shot.cursorRow = cursor.row + 1;
        crtPushKey(13, 28);
    });
    int code = runStatsDoor();
    machineSetIdleHook(nullptr);
    EXPECT_TRUE(taken) << "the door never waited at its prompt";
    return code;
}

TEST(StatisticsScreen, EmptyFiguresShowTheFrameCellByCell) {
    Snapshot shot;
    // Without the status line an empty minutes line does not end the session at once.
    ASSERT_EQ(runDoorToPrompt(doorSysWith({{19, ""}}), shot, "BBSTYPE DOORSYS\r\nSTATUS OFF\r\n"),
              0);
    ASSERT_EQ(shot.rows.size(), 25u);
    for (std::size_t r = 0; r < emptyScreen.size(); ++r)
        EXPECT_EQ(shot.rows[r], padded(emptyScreen[r])) << "row " << r + 1;
    for (int r = 21; r <= 25; ++r)
        EXPECT_EQ(shot.rows[static_cast<std::size_t>(r - 1)], std::string(80, ' ')) << "row " << r;
}

TEST(StatisticsScreen, ColoursOfLabelsLeadersPlaceholdersAndPrompt) {
    Snapshot shot;
    ASSERT_EQ(runDoorToPrompt(doorSysWith({}), shot), 0);
    auto attr = [&](int column, int row) {
        return shot.attrs[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
    };
    // Label rows 6 to 16: two green letters, then dark grey; the bullet bright green before the
    // green bracket; the placeholder dark grey.
    struct Row {
        int row, labelColumn, placeholderLength;
    };
    const Row rows[] = {{6, 8, 8},  {7, 8, 8},  {8, 8, 6},  {9, 8, 6},  {10, 8, 6}, {11, 8, 6},
                        {12, 8, 8}, {13, 8, 8}, {14, 8, 6}, {15, 8, 3}, {16, 8, 3}};
    for (const Row& r : rows) {
        SCOPED_TRACE("row " + std::to_string(r.row));
        EXPECT_EQ(attr(r.labelColumn, r.row), green);
        EXPECT_EQ(attr(r.labelColumn + 1, r.row), green);
        EXPECT_EQ(attr(r.labelColumn + 2, r.row), darkGrey);
        EXPECT_EQ(attr(28, r.row), green) << "leader";
        EXPECT_EQ(attr(29, r.row), brightGreen) << "bullet";
        EXPECT_EQ(attr(31, r.row), green) << "bracket";
        for (int c = 33; c < 33 + r.placeholderLength; ++c)
            EXPECT_EQ(attr(c, r.row), darkGrey) << c;
        EXPECT_EQ(attr(33 + r.placeholderLength + 1, r.row), green) << "closing bracket";
    }
    // The user row: its placeholder of 21 bullets at 34 to 54.
    for (int c = 34; c <= 54; ++c)
        EXPECT_EQ(attr(c, 4), darkGrey);
    EXPECT_EQ(attr(8, 4), green);
    EXPECT_EQ(attr(10, 4), darkGrey);
    // The prompt in bright white from column 27 of row 20.
    for (int c = 27; c < 27 + 26; ++c)
        EXPECT_EQ(attr(c, 20), brightWhite) << c;
    // Nothing on the screen has a background.
    for (int r = 1; r <= 24; ++r)
        for (int c = 1; c <= 80; ++c)
            EXPECT_EQ(attr(c, r) & 0xF0, 0) << c << "," << r;
}

TEST(StatisticsScreen, FiguresOfDoorSysAtTheirPlaces) {
    Snapshot shot;
    // Line 17 keeps 10 characters; a long value runs over the frame uncut.
    ASSERT_EQ(runDoorToPrompt(doorSysWith({{36, "Johnny D"},
                                           {17, "12/21/2026xyz"},
                                           {16, "42"},
                                           {44, "10:15"},
                                           {19, "30"},
                                           {28, "12"},
                                           {29, "87"},
                                           {48, "1024"},
                                           {49, "81920000000"},
                                           {31, "5000"},
                                           {52, "17"}}),
                              shot),
              0);
    auto at = [&](int row, int column, std::size_t length) {
        // Row text is UTF-8: count glyphs, not bytes.
        const std::string& s = shot.rows[static_cast<std::size_t>(row - 1)];
        std::size_t glyph = 0, i = 0, start = 0;
        while (i < s.size() && glyph < static_cast<std::size_t>(column - 1)) {
            ++i;
            while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
                ++i;
            ++glyph;
        }
        start = i;
        return s.substr(start, length);
    };
    EXPECT_EQ(at(4, 34, 8), "Johnny D");
    EXPECT_EQ(at(6, 33, 10), "12/21/2026");
    EXPECT_EQ(at(6, 43, 1), " ") << "line 17 stops after 10 characters";
    EXPECT_EQ(at(7, 33, 2), "42");
    EXPECT_EQ(at(8, 33, 5), "10:15");
    EXPECT_EQ(at(9, 33, 2), "30");
    EXPECT_EQ(at(10, 33, 2), "12");
    EXPECT_EQ(at(11, 33, 2), "87");
    EXPECT_EQ(at(12, 33, 4), "1024");
    EXPECT_EQ(at(13, 33, 11), "81920000000");
    EXPECT_EQ(at(14, 33, 4), "5000");
    EXPECT_EQ(at(15, 33, 2), "17");
    EXPECT_EQ(at(16, 33, 3), "???");
    // Values are dark grey: the last frame string leaves bold 30 in force.
    EXPECT_EQ(shot.attrs[6][32], darkGrey);
    // The cursor waits after the prompt.
    EXPECT_EQ(shot.cursorRow, 20);
    EXPECT_EQ(shot.cursorColumn, 27 + 26);
}

TEST(StatisticsScreen, StatusRowShowsCallerDoorNodeAndTime) {
    Snapshot shot;
    ASSERT_EQ(runDoorToPrompt(doorSysWith({}), shot), 0);
    const std::string& status = shot.rows[24];
    EXPECT_EQ(status.substr(0, 9), "JOHN DOE ");
    EXPECT_EQ(status.substr(28, 23), "Your Door Name - Node 1");
    EXPECT_EQ(status.substr(69, 8), "29:60   ");
    EXPECT_EQ(shot.attrs[24][0], 0x70) << "status colours 0 on 7";
}

TEST(StatisticsScreen, ShortDoorSysLeavesPlaceholders) {
    Snapshot shot;
    // 20 lines: the caller's minutes (line 19) are there, every figure after them is not.
    ASSERT_EQ(runDoorToPrompt(doorSysWith({{16, "42"}}, 20), shot), 0);
    EXPECT_EQ(shot.rows[6].find("[ 42▒▒▒▒▒▒ ]") != std::string::npos, true) << shot.rows[6];
    EXPECT_EQ(shot.rows[12], padded(emptyScreen[12]));
}

TEST(StatisticsScreen, MissingDoorSysIsARunTimeErrorBeforeAnyFrame) {
    // A sysop logon reads no drop file, so only the door's own read of Door.sys fails.
    startTestMachine({}, "12:00:00");
    writeFile("QBXINF.CTL", "BBSTYPE SYSOP\r\n");
    EXPECT_EQ(runStatsDoor(), 2);
    EXPECT_NE(screenText().find("Runtime error 2"), std::string::npos);
    EXPECT_EQ(screenText().find("┌─┐"), std::string::npos);
}

} // namespace
