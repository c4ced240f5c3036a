// The ANSI interpreter on the local screen: what each sequence does to the cursor, the colour
// and the screen.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "harness.h"
#include "kit/ansi/ansi.h"
#include "platform/cp437.h"
#include "platform/crt.h"
#include "platform/speaker.h"

namespace {

// Bytes for a table cell: a code page literal or plain ASCII.
struct Bytes {
    std::string s;
    Bytes() = default;
    Bytes(const char* text) : s(text) {}            // NOLINT
    Bytes(std::string text) : s(std::move(text)) {} // NOLINT
    Bytes(std::string_view text) : s(text) {}       // NOLINT
};

const std::string filler = "FILLER ROW";
constexpr int fillerRow = 3;

// A fresh machine with a cleared screen, the filler row and the cursor and colours given.
void prepare(int column, int row, std::uint8_t attr = 0x07, std::uint16_t foreground = 7) {
    startTestMachine();
    ansiInit();
    crtSetTextAttr(attr);
    crtClrScr();
    crtGotoXY(1, fillerRow);
    crtWrite(filler);
    crtGotoXY(column, row);
    ansiForeground = foreground;
    speakerClearLog();
}

std::string blanks(std::size_t n) {
    return std::string(n, ' ');
}

std::string testName(const char* what, std::size_t index) {
    std::string name;
    for (char ch : std::string(what))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name + "_" + std::to_string(index);
}

// Colour sequences: the attribute they leave; the screen stays as it was.
struct ColourCase {
    const char* what;
    std::vector<Bytes> writes; // one ansiWrite call each
    std::uint8_t startAttr;
    std::uint16_t foreground; // ansiForeground before
    std::uint8_t attr;        // text attribute after
};

const std::vector<ColourCase> colourCases = {
    {"0;1;33m is yellow on black", {"␛[0;1;33m"_cp437}, 0x47, 7, 0x0E},
    {"0m is grey on black", {"␛[0m"_cp437}, 0x1E, 7, 0x07},
    {"5;31m is blinking red", {"␛[5;31m"_cp437}, 0x07, 7, 0x84},
    {"1m with grey is white", {"␛[1m"_cp437}, 0x07, 7, 0x0F},
    {"m with green is bright green", {"␛[m"_cp437}, 0x02, 2, 0x0A},
    {"J without a parameter brightens", {"␛[J"_cp437}, 0x07, 7, 0x0F},
    {"44m after 5;37m keeps blink and white", {"␛[5;37m"_cp437, "␛[44m"_cp437}, 0x07, 7, 0x97},
    {"0;1;5m ends bright white without blink", {"␛[0;1;5m"_cp437}, 0x07, 7, 0x0F},
    {"0;44m is grey on blue", {"␛[0;44m"_cp437}, 0x4E, 7, 0x17},
    {"0;32m clears the background", {"␛[0;32m"_cp437}, 0x4E, 7, 0x02},
    {"1;34;47m is bright blue on grey", {"␛[1;34;47m"_cp437}, 0x07, 7, 0x79},
    {"100m gives the codes 10 and 0", {"␛[100m"_cp437}, 0x1E, 7, 0x07},
    {"an ignored code brightens", {"␛[7m"_cp437}, 0x07, 7, 0x0F},
    {"colour codes work under J", {"␛[31J"_cp437}, 0x07, 7, 0x04},
    {"colour split over two writes", {"␛[1"_cp437, ";33m"}, 0x07, 7, 0x0E},
};

void PrintTo(const ColourCase& c, std::ostream* os) {
    *os << c.what;
}

class AnsiColour : public ::testing::TestWithParam<ColourCase> {};

TEST_P(AnsiColour, SetsTheAttribute) {
    const ColourCase& c = GetParam();
    prepare(5, 5, c.startAttr, c.foreground);
    for (const Bytes& w : c.writes)
        ansiWrite(w.s);
    EXPECT_EQ(crtTextAttr(), c.attr);
    EXPECT_EQ(crtWhereX(), 5);
    EXPECT_EQ(crtWhereY(), 5);
    EXPECT_EQ(screenRow(fillerRow).substr(0, filler.size()), filler);
    EXPECT_EQ(ansiCurrentState(), AnsiState::Text);
}

INSTANTIATE_TEST_SUITE_P(Sequences, AnsiColour, ::testing::ValuesIn(colourCases),
                         [](const ::testing::TestParamInfo<ColourCase>& info) {
                             return testName(info.param.what, info.index);
                         });

// Everything else: where the cursor goes and what the screen shows.
struct ScreenCase {
    const char* what;
    std::vector<Bytes> writes; // one ansiWrite call each
    int startX, startY;        // cursor before
    int x, y;                  // cursor after
    int checkRow = 0;          // a screen row whose start is checked
    std::string rowStart;      // as UTF-8
    AnsiState state = AnsiState::Text;
};

const std::vector<ScreenCase> screenCases = {
    // Clearing.
    {"2J clears and homes", {"␛[2J"_cp437}, 5, 5, 1, 1, fillerRow, blanks(20)},
    {"2m clears too", {"␛[2m"_cp437}, 5, 5, 1, 1, fillerRow, blanks(20)},
    {"form feed clears", {"\f"}, 5, 5, 1, 1, fillerRow, blanks(20)},
    {"form feed inside a sequence", {"␛[1\f2;40H"_cp437}, 5, 5, 40, 12, fillerRow, blanks(20)},
    {"K clears to the end of the row", {"␛[K"_cp437}, 3, 3, 3, 3, fillerRow, "FI" + blanks(20)},
    {"k ignores parameters", {"␛[5;2k"_cp437}, 3, 3, 3, 3, fillerRow, "FI" + blanks(20)},

    // Cursor position.
    {"12;40H", {"␛[12;40H"_cp437}, 1, 1, 40, 12},
    {"12;40f", {"␛[12;40f"_cp437}, 1, 1, 40, 12},
    {"H homes", {"␛[H"_cp437}, 10, 10, 1, 1},
    {";H homes", {"␛[;H"_cp437}, 10, 10, 1, 1},
    {"5H is row 5 column 1", {"␛[5H"_cp437}, 10, 10, 1, 5},
    {"100;5H: third digit is the separator", {"␛[100;5H"_cp437}, 10, 10, 1, 10},
    {";7H reads the column at the third character", {"␛[;7H"_cp437}, 10, 10, 7, 1},
    {"a column outside the window stays", {"␛[5;90H"_cp437}, 10, 10, 10, 10},
    {"a row outside the window stays", {"␛[30;5H"_cp437}, 10, 10, 10, 10},

    // Cursor moves.
    {"3C at 78 stays", {"␛[3C"_cp437}, 78, 4, 78, 4},
    {"3C at 77 reaches 80", {"␛[3C"_cp437}, 77, 4, 80, 4},
    {"C alone moves one", {"␛[C"_cp437}, 5, 4, 6, 4},
    {"0C stays", {"␛[0C"_cp437}, 5, 4, 5, 4},
    {"5D at 3 stays", {"␛[5D"_cp437}, 3, 4, 3, 4},
    {"5D at 6 reaches 1", {"␛[5D"_cp437}, 6, 4, 1, 4},
    {"2A at row 2 stays", {"␛[2A"_cp437}, 4, 2, 4, 2},
    {"2A at row 3 reaches 1", {"␛[2A"_cp437}, 4, 3, 4, 1},
    {"10B at row 20 stays", {"␛[10B"_cp437}, 4, 20, 4, 20},
    {"10B at row 15 reaches 25", {"␛[10B"_cp437}, 4, 15, 4, 25},
    {"only two digits are read", {"␛[123C"_cp437}, 5, 4, 17, 4},

    // Saved position.
    {"u before s stays", {"␛[u"_cp437}, 10, 10, 10, 10},
    {"s then u comes back", {"␛[s␛[1;1H␛[u"_cp437}, 12, 7, 12, 7},

    // Not a sequence.
    {"escape and a letter shows 27", {"␛Xab"_cp437}, 1, 1, 4, 1, 1, "←ab "},
    {"lower-case h is no final", {"␛[2hX"_cp437}, 1, 1, 1, 1, 1, blanks(5), AnsiState::InSequence},
    {"escape starts over inside a sequence", {"␛[12;␛[3;4H"_cp437}, 1, 1, 4, 3},

    // Split writes.
    {"escape at the end of one write", {"␛"_cp437, "[12;40H"}, 1, 1, 40, 12},
    {"parameters split", {"␛[12;"_cp437, "40H"}, 1, 1, 40, 12},
    {"escape alone waits", {"␛"_cp437}, 1, 1, 1, 1, 1, blanks(3), AnsiState::AfterEscape},

    // Tabs.
    {"tab at column 1 reaches 8", {"\t"}, 1, fillerRow, 8, fillerRow, fillerRow, blanks(7) + "ROW"},
    {"tab at column 8 reaches 16", {"\t"}, 8, 5, 16, 5},
    {"tab at column 7 reaches 8", {"\t"}, 7, 5, 8, 5},
    {"tab inside a sequence blanks at once",
     {"␛[1\t2;40H"_cp437},
     1,
     fillerRow,
     40,
     12,
     fillerRow,
     blanks(7) + "ROW"},

    // Carriage return.
    {"carriage return abandons", {"␛[12\r;40H"_cp437}, 5, 2, 9, 2, 2, blanks(4) + ";40H "},

    // Too long: the first 255 characters, "[" and 254 digits, then a line end.
    {"a sequence past 255 characters is shown",
     {"␛["_cp437, std::string(300, '1') + "m"},
     1,
     1,
     1,
     5,
     1,
     "[" + std::string(79, '1')},
    {"the shown sequence keeps 255 characters",
     {"␛["_cp437, std::string(300, '1') + "m"},
     1,
     1,
     1,
     5,
     4,
     std::string(15, '1') + blanks(5)},

    // Music.
    {"music is played and not shown", {"␛[MT120O3EgEg\x0e"_cp437}, 1, 1, 1, 1, 1, blanks(10)},
    {"music ends at its first final", {"␛[MT120O3CDE\x0e"_cp437}, 1, 1, 5, 1, 1, " DE♫ "},
};

void PrintTo(const ScreenCase& c, std::ostream* os) {
    *os << c.what;
}

class AnsiScreen : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(AnsiScreen, MovesAndShows) {
    const ScreenCase& c = GetParam();
    prepare(c.startX, c.startY);
    for (const Bytes& w : c.writes)
        ansiWrite(w.s);
    EXPECT_EQ(crtWhereX(), c.x);
    EXPECT_EQ(crtWhereY(), c.y);
    if (c.checkRow != 0) {
        EXPECT_EQ(screenRow(c.checkRow).substr(0, c.rowStart.size()), c.rowStart);
    }
    EXPECT_EQ(ansiCurrentState(), c.state);
    EXPECT_EQ(crtTextAttr(), 0x07);
}

INSTANTIATE_TEST_SUITE_P(Sequences, AnsiScreen, ::testing::ValuesIn(screenCases),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) {
                             return testName(info.param.what, info.index);
                         });

TEST(AnsiInit, WritesItsLine) {
    startTestMachine();
    crtClrScr();
    ansiInit();
    EXPECT_EQ(screenRow(1).substr(0, 40), " ANSI-BBS driver routines installed.    ");
    EXPECT_EQ(crtWhereX(), 1);
    EXPECT_EQ(crtWhereY(), 2);
    EXPECT_EQ(ansiCurrentState(), AnsiState::Text);
}

TEST(AnsiMoves, DownStopsAtRow25EvenWith50Rows) {
    startTestMachine();
    ansiInit();
    crtTextMode(crtCO80 + crtFont8x8);
    ASSERT_EQ(crtScreenRows(), 50);
    struct Move {
        int startRow;
        const char* sequence;
        int row;
    };
    const Move moves[] = {{20, "\x1b[10B", 20}, {20, "\x1b[5B", 25}, {30, "\x1b[B", 30}};
    for (const Move& m : moves) {
        crtGotoXY(3, m.startRow);
        ansiWrite(m.sequence);
        EXPECT_EQ(crtWhereY(), m.row) << m.sequence << " from row " << m.startRow;
    }
}

TEST(AnsiMusic, PlaysOnlyAWholeMusicSequence) {
    struct Row {
        Bytes input;
        std::size_t tones; // tones started
    };
    const Row rows[] = {
        {"␛[MT120O3EgEg\x0e"_cp437, 4},
        {"␛[MT120O3CDE\x0e"_cp437, 0}, // ends at the C
        {"␛[Gge\x0e"_cp437, 2},        // the character after "[" is dropped unread
    };
    for (const Row& r : rows) {
        startTestMachine();
        ansiInit();
        speakerClearLog();
        ansiWrite(r.input.s);
        std::size_t started = 0;
        for (const SpeakerEvent& e : speakerLog())
            if (e.frequency > 18) ++started;
        EXPECT_EQ(started, r.tones) << r.input.s;
    }
}

TEST(AnsiEscape, ClearsBoldAndBlinkButNotTheColour) {
    startTestMachine();
    ansiInit();
    ansiWrite("␛[1;5;32m"_cp437);
    ASSERT_EQ(crtTextAttr(), 0x8A);
    ansiWrite("␛Q"_cp437);
    EXPECT_EQ(ansiBold, 0);
    EXPECT_EQ(ansiBlink, 0);
    EXPECT_EQ(crtTextAttr(), 0x8A);
    ansiWrite("␛[33m"_cp437); // no longer bold or blinking
    EXPECT_EQ(crtTextAttr(), 0x06);
}

TEST(AnsiWrite, PlainTextKeepsTheConsoleRules) {
    startTestMachine();
    ansiInit();
    crtClrScr();
    ansiWrite("ab\bc\r\nde\x01");
    EXPECT_EQ(screenRow(1).substr(0, 3), "ac ");
    EXPECT_EQ(screenRow(2).substr(0, 6), "de☺ "); // ☺ is three bytes of UTF-8
    EXPECT_EQ(crtWhereX(), 4);
    EXPECT_EQ(crtWhereY(), 2);
}

} // namespace
