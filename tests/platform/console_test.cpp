// The console over video memory: window, cursor, writes, colours, modes, keyboard and the video
// BIOS, each checked cell by cell in the active text segment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "platform/crt.h"
#include "platform/machine.h"
#include "platform/speaker.h"
#include "platform/video.h"

namespace {

struct Cells {
    int row, column;
    std::string text; // UTF-8, as screenRow shows it
};

// The glyphs of row `row` from `column` on, as many as `text` has.
std::string rowPart(int row, int column, const std::string& like) {
    std::string whole = screenRow(row);
    std::size_t glyphs = 0;
    for (unsigned char c : like)
        if ((c & 0xC0) != 0x80) ++glyphs;
    std::size_t i = 0, at = 0;
    auto skip = [&] {
        ++i;
        while (i < whole.size() && (static_cast<unsigned char>(whole[i]) & 0xC0) == 0x80)
            ++i;
    };
    for (int k = 1; k < column && i < whole.size(); ++k)
        skip();
    at = i;
    for (std::size_t k = 0; k < glyphs && i < whole.size(); ++k)
        skip();
    return whole.substr(at, i - at);
}

struct WriteCase {
    const char* name;
    int x1, y1, x2, y2; // the window
    int startX, startY; // GotoXY before the write
    std::string text;
    std::vector<Cells> expect;
    int whereX, whereY;
    unsigned bells;
};

TEST(Console, WritesDrawGlyphsAndActOnFourControls) {
    const std::string x79(79, 'x');
    const std::vector<WriteCase> cases = {
        {"plain text", 1, 1, 80, 25, 1, 1, "Hello", {{1, 1, "Hello "}}, 6, 1, 0},
        {"CR goes to the first column", 1, 1, 80, 25, 1, 1, "abc\rX", {{1, 1, "Xbc"}}, 2, 1, 0},
        {"LF goes down, same column",
         1,
         1,
         80,
         25,
         1,
         1,
         "ab\ncd",
         {{1, 1, "ab "}, {2, 1, "  cd"}},
         5,
         2,
         0},
        {"BS moves left without erasing", 1, 1, 80, 25, 1, 1, "abc\b\bX", {{1, 1, "aXc"}}, 3, 1, 0},
        {"BS at the window's first column stays",
         5,
         1,
         80,
         25,
         1,
         1,
         "\b\bX",
         {{1, 5, "X"}},
         2,
         1,
         0},
        {"bell sounds and draws nothing", 1, 1, 80, 25, 1, 1, "a\ab\a", {{1, 1, "ab "}}, 3, 1, 2},
        {"other codes are glyphs",
         1,
         1,
         80,
         25,
         1,
         1,
         std::string("\x01\x1b\x0c\x09\x00\x7f", 6),
         {{1, 1, "☺←♀○ ⌂"}},
         7,
         1,
         0},
        {"code page 437 glyphs",
         1,
         1,
         80,
         25,
         1,
         1,
         "\xc9\xcd\xbb\xb0\xe1",
         {{1, 1, "╔═╗░ß"}},
         6,
         1,
         0},
        {"wrap after column 80",
         1,
         1,
         80,
         25,
         1,
         1,
         x79 + "ab",
         {{1, 79, "xa"}, {2, 1, "b "}},
         2,
         2,
         0},
        {"the last column wraps at once",
         1,
         1,
         80,
         25,
         80,
         3,
         "Z",
         {{3, 80, "Z"}, {4, 1, " "}},
         1,
         4,
         0},
        {"wrap inside the window",
         10,
         5,
         20,
         8,
         1,
         1,
         "0123456789AB",
         {{5, 9, ".0123456789A."}, {6, 9, ".B          ."}},
         2,
         2,
         0},
        {"CR returns to the window's left edge",
         10,
         5,
         20,
         8,
         5,
         2,
         "ab\rc",
         {{6, 9, ".c   ab"}},
         2,
         2,
         0},
        {"scroll inside the window only",
         10,
         5,
         20,
         6,
         1,
         1,
         "one\r\ntwo\r\nthree",
         {{4, 9, "............"},
          {5, 9, ".two        ."},
          {6, 9, ".three      ."},
          {7, 9, "......"}},
         6,
         2,
         0},
        {"full screen scroll from the bottom right",
         1,
         1,
         80,
         25,
         80,
         25,
         "Z",
         {{24, 80, "Z"}, {25, 1, "  "}},
         1,
         25,
         0},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        startTestMachine();
        // Dots outside the window show what a write must leave alone.
        std::string dots(80, '.');
        for (int row = 1; row <= 25; ++row) {
            crtGotoXY(1, row);
            crtWrite(std::string_view(dots).substr(0, row == 25 ? 79 : 80));
        }
        crtWindow(c.x1, c.y1, c.x2, c.y2);
        crtClrScr();
        speakerClearLog();
        crtGotoXY(c.startX, c.startY);
        crtWrite(c.text);
        for (const Cells& e : c.expect)
            EXPECT_EQ(rowPart(e.row, e.column, e.text), e.text) << "row " << e.row;
        EXPECT_EQ(crtWhereX(), c.whereX);
        EXPECT_EQ(crtWhereY(), c.whereY);
        EXPECT_EQ(speakerBellCount(), c.bells);
    }
}

TEST(Console, WriteLineEndsWithCarriageReturnAndLineFeed) {
    startTestMachine();
    crtGotoXY(5, 3);
    crtWriteLine("abc");
    crtWriteLine();
    crtWrite("d");
    EXPECT_EQ(rowPart(3, 5, "abc"), "abc");
    EXPECT_EQ(rowPart(5, 1, "d"), "d");
    EXPECT_EQ(crtWhereX(), 2);
    EXPECT_EQ(crtWhereY(), 5);
}

struct ColourStep {
    enum { Fore, Back, Set } what;
    std::uint8_t value;
    std::uint8_t attr; // TextAttr afterwards
};

TEST(Console, TextColorAndTextBackgroundSetTheirBits) {
    const std::vector<ColourStep> steps = {
        {ColourStep::Fore, 14, 0x0E},       // yellow
        {ColourStep::Back, 1, 0x1E},        // on blue, foreground kept
        {ColourStep::Fore, 20, 0x94},       // 16 and above: low four bits and blink
        {ColourStep::Back, 6, 0xE4},        // background keeps blink and foreground
        {ColourStep::Fore, 3, 0x63},        // below 16: blink cleared
        {ColourStep::Back, 9, 0x13},        // only the low three bits of a background
        {ColourStep::Fore, 128 + 15, 0x9F}, // the classic Blink + White
        {ColourStep::Fore, 0, 0x10},        {ColourStep::Set, 0x4F, 0x4F},
        {ColourStep::Back, 0, 0x0F},
    };
    startTestMachine();
    EXPECT_EQ(crtTextAttr(), 0x07) << "normal attribute at start";
    int column = 1;
    for (const ColourStep& s : steps) {
        SCOPED_TRACE("step value " + std::to_string(s.value));
        if (s.what == ColourStep::Fore) crtTextColor(s.value);
        if (s.what == ColourStep::Back) crtTextBackground(s.value);
        if (s.what == ColourStep::Set) crtSetTextAttr(s.value);
        EXPECT_EQ(crtTextAttr(), s.attr);
        crtWrite('#');
        EXPECT_EQ(screenAttr(column, 1), s.attr) << "a written cell carries the attribute";
        ++column;
    }
}

TEST(Console, ClearsUseTheCurrentAttributeInsideTheWindow) {
    startTestMachine();
    crtTextBackground(1);
    crtTextColor(14);
    crtWindow(11, 3, 20, 5);
    crtClrScr();
    EXPECT_EQ(crtWhereX(), 1);
    EXPECT_EQ(crtWhereY(), 1);
    for (int row = 1; row <= 7; ++row)
        for (int column = 9; column <= 22; ++column) {
            bool inside = row >= 3 && row <= 5 && column >= 11 && column <= 20;
            EXPECT_EQ(screenAttr(column, row), inside ? 0x1E : 0x07) << column << "," << row;
        }
    crtWrite("abcdefghij");
    crtWrite("klmnopqrst");
    crtTextBackground(4);
    crtGotoXY(4, 1);
    crtClrEol();
    EXPECT_EQ(rowPart(3, 11, "abcdefghij"), "abc       ");
    EXPECT_EQ(screenAttr(13, 3), 0x1E);
    EXPECT_EQ(screenAttr(14, 3), 0x4E);
    EXPECT_EQ(screenAttr(20, 3), 0x4E);
    EXPECT_EQ(screenAttr(21, 3), 0x07) << "clear to end of row stops at the window";
    EXPECT_EQ(rowPart(4, 11, "klmnopqrst"), "klmnopqrst");
    EXPECT_EQ(crtWhereX(), 4) << "the cursor stays";
}

struct MoveCase {
    const char* name;
    int x1, y1, x2, y2; // crtWindow call
    int gotoX, gotoY;
    int left, top, right, bottom; // window afterwards
    int screenColumn, screenRow;  // BIOS cursor afterwards, 1-based
};

TEST(Console, WindowAndGotoStayInsideTheirLimits) {
    const std::vector<MoveCase> cases = {
        {"window homes the cursor", 5, 3, 70, 20, 0, 0, 5, 3, 70, 20, 5, 3},
        {"goto is relative to the window", 5, 3, 70, 20, 2, 4, 5, 3, 70, 20, 6, 6},
        {"goto to the window's last cell", 5, 3, 70, 20, 66, 18, 5, 3, 70, 20, 70, 20},
        {"goto past the window's width is ignored", 5, 3, 70, 20, 67, 1, 5, 3, 70, 20, 5, 3},
        {"goto past the window's height is ignored", 5, 3, 70, 20, 1, 19, 5, 3, 70, 20, 5, 3},
        {"goto to column 0 is ignored", 5, 3, 70, 20, 0, 1, 5, 3, 70, 20, 5, 3},
        {"window past the screen is ignored", 5, 3, 81, 20, 1, 1, 1, 1, 80, 25, 1, 1},
        {"window below the screen is ignored", 1, 1, 80, 26, 1, 1, 1, 1, 80, 25, 1, 1},
        {"inverted window is ignored", 10, 3, 9, 20, 1, 1, 1, 1, 80, 25, 1, 1},
        {"one-cell window", 80, 25, 80, 25, 1, 1, 80, 25, 80, 25, 80, 25},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        startTestMachine();
        crtWindow(c.x1, c.y1, c.x2, c.y2);
        if (c.gotoX != 0 || c.gotoY != 0) crtGotoXY(c.gotoX, c.gotoY);
        EXPECT_EQ(crtWindowLeft(), c.left);
        EXPECT_EQ(crtWindowTop(), c.top);
        EXPECT_EQ(crtWindowRight(), c.right);
        EXPECT_EQ(crtWindowBottom(), c.bottom);
        VideoCursor cursor = videoCursor();
        EXPECT_EQ(cursor.column + 1, c.screenColumn);
        EXPECT_EQ(cursor.row + 1, c.screenRow);
        EXPECT_EQ(crtWhereX(), c.screenColumn - c.left + 1);
        EXPECT_EQ(crtWhereY(), c.screenRow - c.top + 1);
    }
}

struct ModeCase {
    VideoKind video;
    std::uint16_t mode;
    int rows;
    std::uint16_t lastMode;
    std::uint16_t segment;
    int fontHeight; // 0: no font information from the BIOS (CX unchanged)
};

TEST(Console, TextModesByAdapter) {
    const std::vector<ModeCase> cases = {
        {VideoKind::Vga, crtCO80, 25, crtCO80, videoColourSegment, 16},
        {VideoKind::Vga, crtCO80 + crtFont8x8, 50, crtCO80 + crtFont8x8, videoColourSegment, 8},
        {VideoKind::Vga, crtBW80, 25, crtBW80, videoColourSegment, 16},
        {VideoKind::Vga, crtMono, 25, crtMono, videoMonoSegment, 16},
        {VideoKind::Ega, crtCO80, 25, crtCO80, videoColourSegment, 14},
        {VideoKind::Ega, crtCO80 + crtFont8x8, 43, crtCO80 + crtFont8x8, videoColourSegment, 8},
        {VideoKind::Cga, crtCO80, 25, crtCO80, videoColourSegment, 0},
        {VideoKind::Cga, crtCO80 + crtFont8x8, 25, crtCO80, videoColourSegment, 0},
        {VideoKind::Cga, crtMono, 25, crtBW80, videoColourSegment, 0},
        {VideoKind::Mono, crtCO80, 25, crtMono, videoMonoSegment, 0},
        {VideoKind::Mono, crtCO80 + crtFont8x8, 25, crtMono, videoMonoSegment, 0},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE("adapter " + std::to_string(static_cast<int>(c.video)) + " mode " +
                     std::to_string(c.mode));
        startTestMachine({}, "12:00:00", c.video);
        crtTextColor(14);
        crtWindow(10, 10, 20, 20);
        crtWrite("before");
        crtTextMode(c.mode);
        EXPECT_EQ(crtScreenRows(), c.rows);
        EXPECT_EQ(crtScreenColumns(), 80);
        EXPECT_EQ(crtLastMode(), c.lastMode);
        EXPECT_EQ(videoActiveSegment(), c.segment);
        EXPECT_EQ(crtWindowTop(), 1);
        EXPECT_EQ(crtWindowBottom(), c.rows);
        EXPECT_EQ(crtWindowRight(), 80);
        EXPECT_EQ(crtTextAttr(), 0x07) << "normal attribute again";
        EXPECT_EQ(screenRow(10).find("before"), std::string::npos) << "the screen is cleared";
        Registers r;
        r.ax = 0x1130;
        r.bx = 0x0000;
        r.cx = 0xABCD;
        biosInt10(r);
        if (c.fontHeight == 0) {
            EXPECT_EQ(r.cx, 0xABCD);
        } else {
            EXPECT_EQ(r.cx, c.fontHeight);
            EXPECT_EQ(r.dl(), c.rows - 1);
        }
        // The last row is there: text lands in its cells of the active segment.
        crtGotoXY(80, c.rows);
        crtWrite(std::string_view("\xdb"));
        const std::uint8_t* memory = videoSegmentMemory(c.segment);
        EXPECT_EQ(memory[((c.rows - 2) * 80 + 79) * 2], 0xDB) << "written, then scrolled up";
        EXPECT_EQ(screenChar(80, c.rows - 1), 0xDB);
        EXPECT_EQ(screenChar(80, c.rows), ' ');
    }
}

TEST(Console, StartsInTheAdaptersOwnMode) {
    struct Row {
        VideoKind video;
        std::uint16_t mode;
        std::uint16_t segment;
    };
    const Row rows[] = {{VideoKind::Vga, crtCO80, videoColourSegment},
                        {VideoKind::Ega, crtCO80, videoColourSegment},
                        {VideoKind::Cga, crtCO80, videoColourSegment},
                        {VideoKind::Mono, crtMono, videoMonoSegment}};
    for (const Row& r : rows) {
        startTestMachine({}, "12:00:00", r.video);
        EXPECT_EQ(crtLastMode(), r.mode);
        EXPECT_EQ(videoActiveSegment(), r.segment);
        EXPECT_EQ(crtScreenRows(), 25);
        for (int row = 1; row <= 25; ++row)
            EXPECT_EQ(screenRow(row), std::string(80, ' '));
        EXPECT_EQ(screenAttr(1, 1), 0x07);
    }
}

struct BiosCase {
    VideoKind video;
    std::uint16_t egaBx;     // BX after INT 10h AH=12h BL=10h from BX=0010h
    std::uint16_t videoBits; // bits 5-4 of the equipment word
    std::uint8_t cursorStart, cursorEnd;
};

TEST(Console, VideoBiosAnswersAsTheAdapter) {
    const std::vector<BiosCase> cases = {
        {VideoKind::Vga, 0x0003, 2, 0x0D, 0x0E},
        {VideoKind::Ega, 0x0003, 2, 0x0B, 0x0C},
        {VideoKind::Cga, 0x0010, 2, 0x06, 0x07},
        {VideoKind::Mono, 0x0010, 3, 0x0B, 0x0C},
    };
    for (const BiosCase& c : cases) {
        SCOPED_TRACE("adapter " + std::to_string(static_cast<int>(c.video)));
        startTestMachine({}, "12:00:00", c.video);
        Registers r;
        r.ax = 0x1200;
        r.bx = 0x0010;
        biosInt10(r);
        EXPECT_EQ(r.bx, c.egaBx);
        EXPECT_EQ((biosInt11() >> 4) & 3, c.videoBits);

        VideoCursor start = videoCursor();
        EXPECT_EQ(start.start, c.cursorStart);
        EXPECT_EQ(start.end, c.cursorEnd);
        EXPECT_TRUE(start.visible());

        r = Registers{};
        r.ax = 0x0100;
        r.cx = 0x2000;
        biosInt10(r);
        EXPECT_FALSE(videoCursor().visible()) << "bit 5 of CH hides the cursor";
        r.ax = 0x0100;
        r.cx = 0x0607;
        biosInt10(r);
        crtGotoXY(12, 7);
        r = Registers{};
        r.ax = 0x0300;
        biosInt10(r);
        EXPECT_EQ(r.cx, 0x0607);
        EXPECT_EQ(r.dh(), 6);
        EXPECT_EQ(r.dl(), 11);
        EXPECT_TRUE(videoCursor().visible());
    }
}

TEST(Console, WritesFollowTheBiosCursor) {
    startTestMachine();
    crtWrite("abc");
    EXPECT_EQ(videoCursor().column, 3);
    EXPECT_EQ(videoCursor().row, 0);
    Registers r;
    r.ax = 0x0200;
    r.dx = 0x0409; // row 4, column 9
    biosInt10(r);
    EXPECT_EQ(crtWhereX(), 10);
    EXPECT_EQ(crtWhereY(), 5);
    crtWrite("d");
    EXPECT_EQ(screenChar(10, 5), 'd');
}

// --- keyboard ---------------------------------------------------------------------------------

struct Key {
    std::uint8_t ascii, scan;
};

TEST(Keyboard, ReadKeyGivesAsciiAndExtendedKeysAsZeroThenScan) {
    const std::vector<Key> pushed = {{'a', 0x1E}, {0, 0x3B}, {13, 0x1C}, {0, 0x48}, {27, 0x01}};
    const std::vector<int> read = {'a', 0, 0x3B, 13, 0, 0x48, 27};
    startTestMachine();
    EXPECT_FALSE(crtKeyPressed());
    for (const Key& k : pushed)
        crtPushKey(k.ascii, k.scan);
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_TRUE(crtKeyPressed()) << i;
        EXPECT_EQ(static_cast<std::uint8_t>(crtReadKey()), read[i]) << i;
    }
    EXPECT_FALSE(crtKeyPressed());
}

TEST(Keyboard, ReadKeyWaitsOnTheVirtualClockUntilAKeyComes) {
    startTestMachine({}, "10:00:00");
    int idles = 0;
    machineSetIdleHook([&] {
        if (++idles == 40) crtPushKey('k', 0x25);
    });
    std::uint32_t before = machineMillisOfDay();
    EXPECT_EQ(crtReadKey(), 'k');
    EXPECT_EQ(idles, 40);
    // Each idle test is one virtual millisecond; none of them slept.
    EXPECT_EQ(machineMillisOfDay() - before, 40u);
}

TEST(Keyboard, KeyPressedIdlesOnlyWhenNothingMoved) {
    startTestMachine({}, "10:00:00");
    EXPECT_FALSE(crtKeyPressed()); // the first test has no test before it to compare with
    std::uint32_t start = machineMillisOfDay();
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(crtKeyPressed());
    EXPECT_EQ(machineMillisOfDay() - start, 5u);
    // Output between the tests: the next test answers at once.
    for (int i = 0; i < 5; ++i) {
        crtWrite('.');
        EXPECT_FALSE(crtKeyPressed());
    }
    EXPECT_EQ(machineMillisOfDay() - start, 5u);
}

TEST(Keyboard, AFullQueueLosesTheNewKey) {
    startTestMachine();
    for (int i = 0; i < crtKeyQueueSize + 10; ++i)
        crtPushKey(static_cast<std::uint8_t>('a' + i % 26), 0);
    int count = 0;
    while (crtKeyPressed()) {
        EXPECT_EQ(crtReadKey(), 'a' + count % 26);
        ++count;
    }
    EXPECT_EQ(count, crtKeyQueueSize);
}

struct ReadLineCase {
    const char* name;
    std::vector<Key> keys;
    std::string line;
    std::string echo; // row 1 afterwards, trimmed
};

std::vector<Key> typed(const std::string& text) {
    std::vector<Key> keys;
    for (char c : text)
        keys.push_back({static_cast<std::uint8_t>(c), 0});
    return keys;
}

std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

TEST(Keyboard, ReadLineEchoesAndEdits) {
    const std::vector<ReadLineCase> cases = {
        {"a word", typed("John\r"), "John", "John"},
        {"backspace removes the last character", typed("Jonn\b\bhn\r"), "John", "John"},
        {"backspace on an empty line does nothing", typed("\b\bab\r"), "ab", "ab"},
        {"extended keys are ignored",
         typed("a") + std::vector<Key>{{0, 0x48}, {0, 0x3B}} + typed("b\r"), "ab", "ab"},
        {"control codes are ignored", typed("a\x01\x1b\tb\r"), "ab", "ab"},
        {"code page letters are kept", typed("\x81\x94\r"), "\x81\x94", "üö"},
        {"an empty line", typed("\r"), "", ""},
    };
    for (const ReadLineCase& c : cases) {
        SCOPED_TRACE(c.name);
        startTestMachine();
        for (const Key& k : c.keys)
            crtPushKey(k.ascii, k.scan);
        PString<255> line = "old";
        crtReadLine(line);
        EXPECT_EQ(line.str(), c.line);
        EXPECT_EQ(trimmed(screenRow(1)), c.echo);
        EXPECT_EQ(crtWhereX(), 1) << "Enter echoes CR LF";
        EXPECT_EQ(crtWhereY(), 2);
    }
}

TEST(Keyboard, ReadLineKeepsAtMost255Characters) {
    startTestMachine();
    std::string script = std::string(300, 'x') + "\r";
    std::size_t next = 0;
    // The queue holds fewer keys than the line: feed them as the program waits.
    machineSetIdleHook([&] {
        for (int i = 0; i < 50 && next < script.size(); ++i)
            crtPushKey(static_cast<std::uint8_t>(script[next++]), 0);
    });
    PString<255> line;
    crtReadLine(line);
    EXPECT_EQ(line.size(), 255u);
    EXPECT_EQ(next, script.size());
    EXPECT_EQ(screenChar(15, 4), 'x') << "255 echoed characters fill rows 1 to 4";
    EXPECT_EQ(screenChar(16, 4), ' ');
    EXPECT_EQ(crtWhereY(), 5);
}

// --- delay and sound --------------------------------------------------------------------------

TEST(Speaker, DelaysAdvanceTheVirtualClockAndTonesAreLogged) {
    startTestMachine({}, "08:00:00");
    std::uint32_t t0 = machineMillisOfDay();
    EXPECT_EQ(t0, 8u * 3600 * 1000);
    crtSound(440);
    crtDelay(120);
    crtSound(440); // the same tone: no change
    crtSound(18);  // too low for the timer: no change
    crtSound(880);
    crtDelay(30);
    crtNoSound();
    crtNoSound();
    crtDelay(5);
    crtWrite("\a");
    const std::vector<SpeakerEvent> expected = {{t0, 440}, {t0 + 120, 880}, {t0 + 150, 0}};
    ASSERT_EQ(speakerLog().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(speakerLog()[i].atMillis, expected[i].atMillis) << i;
        EXPECT_EQ(speakerLog()[i].frequency, expected[i].frequency) << i;
    }
    EXPECT_EQ(speakerBellCount(), 1u);
    EXPECT_EQ(machineMillisOfDay() - t0, 155u);
}

} // namespace
