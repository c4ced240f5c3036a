// The message editor: its editing model as tables of keys and the text and cursor they leave;
// the whole editor with a caller on a real line, the caller's screen drawn by an independent
// terminal emulator (pyte) beside the sysop's, for an ANSI caller and a plain one; the line
// limit; a hang-up and a time warning inside a session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/comm/port.h"
#include "kit/session/editor.h"
#include "kit/session/input.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "platform/crt.h"
#include "platform/machine.h"
#include "platform/pckeys.h"
#include "tests/caller_port.h"
#include "tests/serial_fixtures.h"
#include "tests/session_fixtures.h"

namespace {

using Lines = std::vector<std::string>;

// ---- The model ----

// Keys of a model script: a printable character is typed, these stand for the others.
constexpr char kEnter = '\r', kBack = '\b', kDel = '\x7f', kCtrlY = '\x19', kIns = '\x16',
               kUp = '\x01', kDown = '\x02', kLeft = '\x03', kRight = '\x04', kHome = '\x05',
               kEnd = '\x06', kPgUp = '\x0e', kPgDn = '\x0f';

// Runs the keys on the buffer; how many the buffer refused.
int runKeys(DoorEditBuffer& b, const std::string& keys, std::size_t page) {
    // Only Enter and typed characters add to the count, since those are the two operations whose
    // result says whether the line limit let them through. A move or a Backspace that has nowhere
    // to go counts as no refusal.
    int refused = 0;
    for (char k : keys) {
        switch (k) {
        case kEnter: refused += doorEditSplit(b) ? 0 : 1; break;
        case kBack: doorEditBackspace(b); break;
        case kDel: doorEditDelete(b); break;
        case kCtrlY: doorEditDeleteLine(b); break;
        // The script flips the buffer's flag itself. A loaded buffer starts in insert mode, so one
        // kIns in a row's keys means overwrite and two mean insert again.
        case kIns: b.insert = !b.insert; break;
        case kUp: doorEditMoveCursor(b, DoorEditMove::Up, page); break;
        case kDown: doorEditMoveCursor(b, DoorEditMove::Down, page); break;
        case kLeft: doorEditMoveCursor(b, DoorEditMove::Left, page); break;
        case kRight: doorEditMoveCursor(b, DoorEditMove::Right, page); break;
        case kHome: doorEditMoveCursor(b, DoorEditMove::Home, page); break;
        case kEnd: doorEditMoveCursor(b, DoorEditMove::End, page); break;
        case kPgUp: doorEditMoveCursor(b, DoorEditMove::PageUp, page); break;
        case kPgDn: doorEditMoveCursor(b, DoorEditMove::PageDown, page); break;
        // Whatever is not one of the codes above goes in as text. The codes are control
        // characters, so a printable character in a script can't be taken for a move.
        default: refused += doorEditType(b, k) ? 0 : 1;
        }
    }
    return refused;
}

// One case of the editing model: the text and cursor before, the keys, and the text and cursor
// after. Rows are filled by position, so the order of the fields matters, and a row that gives
// refused must give width and maxLines before it: "10, 2, 1" is width 10, at most 2 lines, one key
// refused.
struct ModelRow {
    const char* name;
    Lines initial;
    std::size_t row, column; // the cursor before the keys
    std::string keys;
    Lines lines; // after them
    // Both count from 0, and the column may equal the line's length, which puts the cursor behind
    // the last character: "hello" typed into an empty line ends at row 0, column 5.
    std::size_t endRow, endColumn;
    // The narrow width makes a line wrap after few characters, and the high limit stays out of the
    // way in the rows that don't test it.
    std::size_t width = 10, maxLines = 100;
    // Counts keys, not lines: "abcdefghijkl" at width 10 with one line allowed fills the line with
    // ten characters, then k and l are each refused, which makes 2.
    int refused = 0;
};

// Makes a string of key constants, so that a row can join them to typed text with +. A bare char
// added to a literal would move the pointer instead of joining the two.
std::string s(std::initializer_list<char> keys) {
    return std::string(keys);
}

// In the wrapping rows the cursor follows the character it stood behind. Take x typed at column 7
// of "aaaa bbbbb": the line becomes "aaaa bbxbbb", 11 characters for a width of 10, so it breaks
// at the blank. The second word starts at index 5, and the cursor, now at 8, lands on the new line
// at 8 - 5 = 3. With x typed at column 2 the cursor is before the break and stays on the first
// line, at 3.
const std::vector<ModelRow> modelRows = {
    {"typing into an empty text", {""}, 0, 0, "hello", {"hello"}, 0, 5},
    {"a word past the width moves down with the cursor",
     {""},
     0,
     0,
     "hello world",
     {"hello", "world"},
     1,
     5},
    {"a blank past the width starts a new line",
     {""},
     0,
     0,
     "hello worl ",
     {"hello worl", ""},
     1,
     0},
    {"a word longer than the line is cut", {""}, 0, 0, "abcdefghijkl", {"abcdefghij", "kl"}, 1, 2},
    {"blanks at the break are dropped", {""}, 0, 0, "ab   cdefghi", {"ab", "cdefghi"}, 1, 7},
    {"typing inside a full line pushes its last word down, the cursor stays",
     {"aaaa bbbbb"},
     0,
     2,
     "x",
     {"aaxaa", "bbbbb"},
     0,
     3},
    {"typing inside the word that moves takes the cursor along",
     {"aaaa bbbbb"},
     0,
     7,
     "x",
     {"aaaa", "bbxbbb"},
     1,
     3},
    {"the new line comes below, not onto the next",
     {"aaaa bbbbb", "next"},
     0,
     10,
     "c",
     {"aaaa", "bbbbbc", "next"},
     1,
     6},
    {"overwrite replaces", {"abc"}, 0, 0, s({kIns}) + "XY", {"XYc"}, 0, 2},
    {"overwrite past the end appends", {"ab"}, 0, 1, s({kIns}) + "XYZ", {"aXYZ"}, 0, 4},
    {"overwrite at a full line's end wraps what it appends",
     {"abcdefghij"},
     0,
     10,
     s({kIns}) + "k",
     {"abcdefghij", "k"},
     1,
     1},
    {"overwrite never wraps inside the line",
     {"abcdefghij"},
     0,
     0,
     s({kIns}) + "XY",
     {"XYcdefghij"},
     0,
     2},
    {"insert again after overwrite", {"ab"}, 0, 0, s({kIns, kIns}) + "X", {"Xab"}, 0, 1},
    {"enter splits the line", {"hello you"}, 0, 5, s({kEnter}), {"hello", " you"}, 1, 0},
    {"enter at the end opens a line", {"hi"}, 0, 2, s({kEnter}) + "x", {"hi", "x"}, 1, 1},
    {"backspace", {"abc"}, 0, 2, s({kBack}), {"ac"}, 0, 1},
    {"backspace at the text's start does nothing", {"abc"}, 0, 0, s({kBack}), {"abc"}, 0, 0},
    {"backspace at a line's start joins it to the one above",
     {"hello", "world"},
     1,
     0,
     s({kBack}),
     {"helloworld"},
     0,
     5},
    {"a join moves up the words that fit",
     {"hello", "big world"},
     1,
     0,
     s({kBack}),
     {"hellobig", "world"},
     0,
     5},
    {"a join with no word that fits leaves the lines",
     {"hello", "abcdefghij"},
     1,
     0,
     s({kBack}),
     {"hello", "abcdefghij"},
     0,
     5},
    {"delete", {"abc"}, 0, 1, s({kDel}), {"ac"}, 0, 1},
    {"delete at a line's end joins the next",
     {"ab", "cd", "ef"},
     0,
     2,
     s({kDel}),
     {"abcd", "ef"},
     0,
     2},
    {"delete at the text's end does nothing", {"ab"}, 0, 2, s({kDel}), {"ab"}, 0, 2},
    {"ctrl-y deletes the line", {"a", "bb", "c"}, 1, 1, s({kCtrlY}), {"a", "c"}, 1, 0},
    {"ctrl-y on the last line", {"a", "bb"}, 1, 2, s({kCtrlY}), {"a"}, 0, 0},
    {"ctrl-y on the only line empties it", {"abc"}, 0, 2, s({kCtrlY}), {""}, 0, 0},
    {"up and down keep the column where the line has it",
     {"abcdef", "ab", "abcdef"},
     0,
     4,
     s({kDown}),
     {"abcdef", "ab", "abcdef"},
     1,
     2},
    {"up at the top and down at the bottom stay",
     {"ab", "cd"},
     0,
     1,
     s({kUp, kDown, kDown, kDown}),
     {"ab", "cd"},
     1,
     1},
    {"left at a line's start goes to the end above",
     {"abc", "de"},
     1,
     0,
     s({kLeft}),
     {"abc", "de"},
     0,
     3},
    {"right at a line's end goes to the start below",
     {"abc", "de"},
     0,
     3,
     s({kRight}),
     {"abc", "de"},
     1,
     0},
    {"left at the text's start and right at its end stay",
     {"ab"},
     0,
     0,
     s({kLeft, kEnd, kRight}),
     {"ab"},
     0,
     2},
    {"home and end", {"abcd"}, 0, 2, s({kHome}) + "X" + s({kEnd}) + "Y", {"XabcdY"}, 0, 6},
    {"page up and down by the page (3 lines)",
     {"1", "2", "3", "4", "5", "6", "7"},
     6,
     1,
     s({kPgUp}),
     {"1", "2", "3", "4", "5", "6", "7"},
     3,
     1},
    {"page up stops at the top",
     {"1", "2", "3", "4"},
     2,
     0,
     s({kPgUp}),
     {"1", "2", "3", "4"},
     0,
     0},
    {"page down stops at the bottom",
     {"1", "2", "3", "4"},
     2,
     0,
     s({kPgDn, kPgDn}),
     {"1", "2", "3", "4"},
     3,
     0},
    {"the line limit refuses enter", {"a", "b"}, 1, 1, s({kEnter}), {"a", "b"}, 1, 1, 10, 2, 1},
    {"the line limit refuses the word that would move down",
     {""},
     0,
     0,
     "abcdefghijkl",
     {"abcdefghij"},
     0,
     10,
     10,
     1,
     2},
    {"the line limit still lets a full text be changed",
     {"abc", "def"},
     0,
     3,
     s({kBack}) + "xy" + s({kDel}),
     {"abxydef"},
     0,
     4,
     10,
     2},
    {"after ctrl-y the limit has room again",
     {"a", "b"},
     1,
     1,
     s({kCtrlY, kEnd, kEnter}) + "c",
     {"a", "c"},
     1,
     1,
     10,
     2},
};

// Runs each row on a buffer of its own with a page of 3 lines, so Page Up from row 6 ends on row
// 3. The expectations don't stop the loop, so one run reports all the rows that fail, each under
// its name.
TEST(EditorModel, KeysAndTheTextAndCursorTheyLeave) {
    for (const ModelRow& row : modelRows) {
        SCOPED_TRACE(row.name);
        DoorEditBuffer b = doorEditLoad(row.initial, row.width, row.maxLines);
        // Loading leaves the cursor at the end of the text, so the row's starting place has to be
        // set afterwards.
        b.row = row.row;
        b.column = row.column;
        EXPECT_EQ(runKeys(b, row.keys, 3), row.refused);
        EXPECT_EQ(b.lines, row.lines);
        EXPECT_EQ(b.row, row.endRow);
        EXPECT_EQ(b.column, row.endColumn);
        // The lines were just compared with the table, so this also guards the table itself: an
        // expected line wider than its row's width fails here.
        for (const std::string& line : b.lines)
            EXPECT_LE(line.size(), row.width) << line;
    }
}

// A break is two numbers: keep, how many characters stay on the line, and restFrom, the index
// where the next line begins. The blanks between them are dropped: "hello   world" at width 10
// keeps 5 and goes on from 8, so the three blanks at 5 to 7 vanish. With no blank to break at,
// both numbers are the width and the word is cut. Leading blanks don't count as a break, or "
// abcdefgh" at width 5 would leave an empty line behind.
TEST(EditorModel, WhereALongLineBreaks) {
    struct Row {
        std::string line;
        std::size_t width, keep, restFrom;
    } rows[] = {
        {"hello world", 8, 5, 6},     {"hello world", 5, 5, 6}, {"hello   world", 10, 5, 8},
        {"abcdefgh", 5, 5, 5},        {"   abcdefgh", 5, 5, 5}, {"a b c d e f", 4, 3, 4},
        {"hello worl d", 10, 10, 11},
    };
    for (const Row& row : rows) {
        // The width is part of the trace because "hello world" stands in the table twice, with
        // widths 8 and 5.
        SCOPED_TRACE(row.line + " at " + std::to_string(row.width));
        DoorEditBreak at = doorEditBreakAt(row.line, row.width);
        EXPECT_EQ(at.keep, row.keep);
        EXPECT_EQ(at.restFrom, row.restFrom);
    }
}

// Follows a text through loading and storing without a key pressed. Loading wraps long lines and
// removes control characters, though not the printable rest of an escape sequence: "a", ESC,
// "[2Jb" becomes "a[2Jb". Storing removes the blanks at the ends of lines and the empty lines at
// the end of the text, but keeps an empty line in the middle.
TEST(EditorModel, TheInitialTextAndTheTextStored) {
    struct Row {
        const char* name;
        Lines given;
        // Holds at least one line even when no text is given, so that the cursor has a line to
        // stand on. Storing turns that single empty line back into no lines at all.
        Lines loaded;
        Lines stored;
    } rows[] = {
        {"no text", {}, {""}, {}},
        {"lines as they are", {"one", "two"}, {"one", "two"}, {"one", "two"}},
        {"a long line wrapped",
         {"the quick brown fox"},
         {"the quick", "brown fox"},
         {"the quick", "brown fox"}},
        {"control characters dropped, a tab a blank",
         {"a\x1b[2Jb\tc\x07"},
         {"a[2Jb c"},
         {"a[2Jb c"}},
        {"empty lines at the end are not stored",
         {"a", "", "b", "", ""},
         {"a", "", "b", "", ""},
         {"a", "", "b"}},
        {"blanks at the lines' ends are not stored", {"a  ", " b "}, {"a  ", " b "}, {"a", " b"}},
        {"a text longer than the limit is kept",
         {"1", "2", "3", "4"},
         {"1", "2", "3", "4"},
         {"1", "2", "3", "4"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Width 10 and a limit of 3 lines. The rows with four and five lines show that the limit
        // doesn't cut a text that was already longer when it came in.
        DoorEditBuffer b = doorEditLoad(row.given, 10, 3);
        EXPECT_EQ(b.lines, row.loaded);
        // The subtraction relies on a loaded buffer having at least one line; with none, the
        // unsigned size would wrap round.
        EXPECT_EQ(b.row, b.lines.size() - 1) << "the cursor at the text's end";
        EXPECT_EQ(b.column, b.lines.back().size());
        EXPECT_EQ(doorEditResult(b), row.stored);
    }
}

// ---- The editor with a caller ----

// A caller on COM1 with the given display level; the port open, the normal colours set.
struct EditorCaller {
    // Both ends of the line belong to this object, so a test makes it before the editor runs and
    // keeps it until the screens have been read.
    SocketCaller caller;
    // Every byte read from the line since the start, not just the latest ones: the emulator can
    // draw the present screen only from the whole stream.
    std::string received;

    // The machine has to be started with the caller on its first line before the port can be
    // opened. The session fields are then set by hand; an ANSI and a plain caller differ only in
    // graphicsMode and ansiMode, and those decide between the full screen editor and the line
    // editor.
    explicit EditorCaller(bool ansi) {
        startMachineWithLines({caller.comLine(), "", "", ""});
        openCallerPort(false);
        session.graphicsMode = ansi ? 3 : 1;
        session.ansiMode = ansi ? 1 : 0;
        session.localAnsi = 1;
        session.colorMode = 1;
        session.defaultForeground = 7;
        session.defaultBackground = 0;
        crtWindow(1, 1, 80, 24); // the last row is the status line's, as in a session
    }
    // The idle hook goes first, so none is left that could still refer to this caller. Output
    // still waiting is then sent and read before the port closes. The socket is a member, so it
    // outlives this body.
    ~EditorCaller() {
        machineSetIdleHook(nullptr);
        collect();
        portClose();
    }
    // Output passes through two queues, the port's and then the machine's, so they are flushed in
    // that order before the socket is read. Otherwise the end of the screen could be missing.
    // Bytes are appended, so calling this more than once does no harm.
    const std::string& collect() {
        portFlushOutput();
        machineFlush();
        received += readAvailable(caller.peer, 20);
        return received;
    }
    // The caller's screen as pyte draws what came so far: its rows without trailing blanks.
    std::vector<std::string> screen() {
        std::string drawn = emulatorScreen("cp437", collect());
        std::vector<std::string> rows;
        std::size_t from = 0;
        for (int r = 0; r < 25; ++r) {
            std::size_t to = drawn.find('\n', from);
            // A drawing with fewer line ends gives fewer rows, which is why the tests assert a
            // size of 25 before they index into the result.
            if (to == std::string::npos) break;
            rows.push_back(drawn.substr(from, to - from));
            from = to + 1;
        }
        return rows;
    }
};

// The sysop's rows 1 to 24 without trailing blanks.
std::vector<std::string> sysopRows() {
    // The CRT counts its rows from 1 and the vector from 0, so row r is at index r - 1, the same
    // as in the rows the emulator gives. Both are without trailing blanks and can be compared
    // directly.
    std::vector<std::string> rows;
    for (int r = 1; r <= 24; ++r)
        rows.push_back(trimmedRow(localRow(r)));
    return rows;
}

class Editor : public ::testing::Test {
  protected:
    void SetUp() override {
        // Without the emulator these tests fail instead of being skipped. A fatal failure in SetUp
        // also keeps the test's body from running.
        if (std::string missing = pyteMissing(); !missing.empty()) FAIL() << missing;
    }
};

TEST_F(Editor, AnAnsiCallerTypesPastTheWidthMovesAboutDeletesALineAndSaves) {
    EditorCaller m(true);
    std::vector<std::string> drawn, local, choice;
    int cursorColumn = 0, cursorRow = 0;
    // Sent before the editor runs; the keys wait on the line until it reads them.
    m.caller.send("The quick brown fox jumps over the lazy dog\rSecond paragraph.");
    Script script({
        // Up to the second line, its start; a word there; down and Ctrl-Y on the third.
        {onScreen("Second paragraph."), [&] { m.caller.send("\x1b[A\x1b[Hon \x1b[B\x19"); }},
        {[] { return rowIs(3, "on the lazy dog")() && trimmedRow(localRow(4)).empty(); },
         [&] {
             // The screens and the cursor are taken before Escape is sent, because the question
             // about saving then takes the place of the status row checked below.
             drawn = m.screen();
             local = sysopRows();
             cursorColumn = crtWhereX();
             cursorRow = crtWhereY();
             m.caller.send("\x1b");
         }},
        {onScreen("S: save the text"),
         [&] {
             choice = m.screen();
             m.caller.send("s");
         }},
    });
    Lines lines;
    EXPECT_TRUE(doorEditText(lines, {.title = "A new message", .width = 30}));
    EXPECT_TRUE(script.done());
    // The third line was deleted, and the true result means these lines were saved into the vector
    // the test passed in.
    EXPECT_EQ(lines, (Lines{"The quick brown fox jumps over", "on the lazy dog"}));
    ASSERT_EQ(drawn.size(), 25u);
    EXPECT_EQ(drawn[0].substr(0, 15), " A new message ");
    EXPECT_NE(drawn[0].find("Esc: save or abort"), std::string::npos) << drawn[0];
    EXPECT_EQ(drawn[1], "The quick brown fox jumps over");
    EXPECT_EQ(drawn[2], "on the lazy dog");
    EXPECT_EQ(drawn[3], "");
    EXPECT_EQ(drawn[23].rfind(" Line 2 of 2 (100 at most)", 0), 0u) << drawn[23];
    EXPECT_NE(drawn[23].find("Insert"), std::string::npos) << drawn[23];
    ASSERT_EQ(local.size(), 24u);
    // Only 24 rows are compared: the CRT's window ends there, and row 25 is kept for the session's
    // status line.
    for (std::size_t r = 0; r < 24; ++r)
        EXPECT_EQ(local[r], drawn[r]) << "the sysop's row " << r + 1;
    EXPECT_EQ(cursorColumn, 1) << "the cursor at the start of the line after the deleted one";
    EXPECT_EQ(cursorRow, 3);
    ASSERT_EQ(choice.size(), 25u);
    EXPECT_NE(choice[23].find("S: save the text"), std::string::npos) << choice[23];
    EXPECT_EQ(choice[2], "on the lazy dog") << "the text stays while the caller chooses";
    // Typing at a line's end sends the character alone, not the line again; the first line,
    // which the wrap left as it was, is sent once.
    EXPECT_NE(m.received.find("Second paragraph."), std::string::npos);
    // The first and the last place where the line is found are the same, so it was sent once.
    // Redrawing it after the wrap would move the last one further on.
    EXPECT_EQ(m.received.find("The quick brown fox jumps over"),
              m.received.rfind("The quick brown fox jumps over"));
}

TEST_F(Editor, TheInitialTextEditedInPlaceAndAnAbortLeavesIt) {
    struct Row {
        const char* name;
        std::string keys;
        bool saved;
        Lines lines;
    } rows[] = {
        {"escape then a",
         "!\x1b"
         "a",
         false,
         {"Dear sysop,", "thanks."}},
        {"ctrl-z then s", "!\x1as", true, {"Dear sysop,", "thanks.!"}},
        {"another key goes on editing", "!\x1bx?\x1aS", true, {"Dear sysop,", "thanks.!?"}},
        {"overwrite from the start", "\x1b[2~\x1b[HT\x1as", true, {"Dear sysop,", "Thanks."}},
        {"page up, delete, end", "\x1b[5~\x1b[3~\x1b[FX\x1as", true, {"Dear syop,X", "thanks."}},
        {"backspace at a line's start joins", "\x1b[H\b\x1as", true, {"Dear sysop,thanks."}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EditorCaller m(true);
        m.caller.send(row.keys);
        Lines lines{"Dear sysop,", "thanks."};
        // False stands for an abort, and then the caller's vector must still hold what it held
        // before, although the "!" had been typed into the editor's own copy.
        EXPECT_EQ(doorEditText(lines), row.saved);
        EXPECT_EQ(lines, row.lines);
        // Nothing is left over for the door: the editor took all the keys, the answer to its
        // question included.
        EXPECT_FALSE(doorKeyPressed());
    }
}

// A text longer than the screen: the view follows the cursor by half a screen, Page Up and Page
// Down go a screen of lines; the rows follow the caller's screen length from the drop file. Each
// screen is checked whole, on the caller's side and the sysop's.
TEST_F(Editor, TheViewScrollsWithTheCursorOnScreensOfTheirLength) {
    // Three screens: at the text's end, after Page Up, after half a screen of Ctrl-E (up); each
    // with the line the status row names, the line on the first text row, the cursor's row.
    struct Seen {
        // The three numbers depend on each other: text starts on screen row 2, so cursorRow is
        // line - firstLine + 2. For {40, 29, 13} that is 40 - 29 + 2 = 13.
        int line, firstLine, cursorRow;
    };
    struct Row {
        std::uint8_t screenLines; // from the drop file; 0: none given
        int rows;                 // the editor's rows: title, text, status
        Seen seen[3];
    } rows[] = {
        {0, 24, {{40, 29, 13}, {18, 7, 13}, {6, 1, 7}}},
        {16, 16, {{40, 33, 9}, {26, 19, 9}, {18, 11, 9}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rows);
        EditorCaller m(true);
        session.caller.screenLines = row.screenLines;
        Lines text;
        for (int i = 1; i <= 40; ++i)
            text.push_back("Line " + std::to_string(i));
        std::vector<std::vector<std::string>> screens, sysop;
        std::vector<int> cursorRows;
        // Records the caller's screen, the sysop's screen and the cursor before sending the next
        // keys, since those keys change all three.
        auto look = [&](const std::string& keys) {
            screens.push_back(m.screen());
            sysop.push_back(sysopRows());
            cursorRows.push_back(crtWhereY());
            m.caller.send(keys);
        };
        auto statusSays = [&](int line) {
            return rowIs(row.rows, " Line " + std::to_string(line) + " of 40");
        };
        const std::string ups(static_cast<std::size_t>((row.rows - 2) / 2 + 1), '\x05');
        Script script({
            {statusSays(row.seen[0].line), [&] { look("\x1b[5~"); }},
            {statusSays(row.seen[1].line), [&] { look(ups); }},
            {statusSays(row.seen[2].line), [&] { look("\x1b[6~\x1b[6~\x1b[6~\x1b"); }},
            {onScreen("S: save the text"), [&] { m.caller.send("a"); }},
        });
        EXPECT_FALSE(doorEditText(text));
        // Has to stop the test on failure: the loop below reads three entries from each vector,
        // and they exist only if every step of the script ran.
        ASSERT_TRUE(script.done());
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE("screen " + std::to_string(i + 1));
            const std::vector<std::string>& shown = screens[i];
            ASSERT_EQ(shown.size(), 25u);
            for (int r = 2; r < row.rows; ++r) {
                int line = row.seen[i].firstLine + r - 2;
                EXPECT_EQ(shown[static_cast<std::size_t>(r - 1)],
                          line <= 40 ? "Line " + std::to_string(line) : "")
                    << "row " << r;
            }
            // Checks something only on the shorter screen, where rows 17 to 24 must stay
            // untouched. With 24 rows the loop doesn't run.
            for (int r = row.rows + 1; r <= 24; ++r)
                EXPECT_EQ(shown[static_cast<std::size_t>(r - 1)], "") << "below the editor";
            for (std::size_t r = 0; r < 24; ++r)
                EXPECT_EQ(sysop[i][r], shown[r]) << "the sysop's row " << r + 1;
            EXPECT_EQ(cursorRows[i], row.seen[i].cursorRow);
        }
    }
}

// Keys that come faster than the screen (a key held down on a slow line) are all taken before
// it is drawn again: the views they passed through are never sent.
TEST_F(Editor, KeysFasterThanTheScreenAreTakenBeforeItIsDrawnAgain) {
    EditorCaller m(true);
    Lines text;
    // Two digits in every label keep one from being found inside another, as "L1" would be in
    // "L10". The searches below depend on that.
    for (int i = 1; i <= 40; ++i)
        text.push_back((i < 10 ? "L0" : "L") + std::to_string(i));
    m.caller.send("\x1b[5~\x1b[6~\x1b[5~\x1b[6~\x1b[5~\x1b[6~x\x1as");
    EXPECT_TRUE(doorEditText(text));
    EXPECT_EQ(text.back(), "L40x");
    std::string sent = m.collect();
    EXPECT_NE(sent.find("L29"), std::string::npos) << "the screen at the text's end";
    EXPECT_EQ(sent.find("L07"), std::string::npos) << "the view a page up was never drawn";
    EXPECT_EQ(sent.find("S: save"), std::string::npos) << "nor the question answered at once";
}

// The sysop's keyboard edits too; its Up and Down stay the time keys.
TEST_F(Editor, TheSysopsKeysEditAndTheTimeKeysStayHis) {
    EditorCaller m(true);
    // Home goes to the start of "two", X is typed there, and Left and Delete take it out again. If
    // Up had moved the cursor to the first line, Delete would have removed the o of "one" and left
    // "ne" and "Xtwo". Keys without a character are pushed as 0 and their scan code.
    crtPushKey(0, pcScan::home);
    crtPushKey('X', 0);
    crtPushKey(0, pcScan::up);
    crtPushKey(0, pcScan::left);
    crtPushKey(0, pcScan::del);
    crtPushKey(26, 0);
    crtPushKey('s', 0);
    Lines lines{"one", "two"};
    EXPECT_TRUE(doorEditText(lines));
    EXPECT_EQ(lines, (Lines{"one", "two"})) << "X typed, then deleted: Up did not move the cursor";
    EXPECT_EQ(session.timeAdjust, 2);
}

TEST_F(Editor, TheLineLimitOnTheFullScreen) {
    EditorCaller m(true);
    std::vector<std::string> drawn;
    m.caller.send("one\rtwo\rthree\r");
    Script script({{onScreen("The text is full"), [&] {
                        drawn = m.screen();
                        m.caller.send("!\x1as");
                    }}});
    Lines lines;
    EXPECT_TRUE(doorEditText(lines, {.width = 40, .maxLines = 3}));
    EXPECT_TRUE(script.done());
    EXPECT_EQ(lines, (Lines{"one", "two", "three!"}));
    ASSERT_EQ(drawn.size(), 25u);
    EXPECT_EQ(drawn[23], " The text is full: 3 lines at most.") << drawn[23];
    EXPECT_EQ(drawn[3], "three");
    EXPECT_EQ(drawn[4], "") << "no fourth line";
}

// The line editor's word wrap and Backspace, as the text it stores.
TEST_F(Editor, TheLineEditorWrapsAsTheCallerTypes) {
    struct Row {
        const char* name;
        // Typed by a plain caller, who gets no full screen, so the text is ended by a command on a
        // line of its own. Capitals and blanks after the command make no difference, but a blank
        // in front of it makes the line text.
        std::string keys;
        Lines lines;
    } rows[] = {
        {"a word past the width moves down", "aaaa bbbb cc\r/s\r", {"aaaa bbbb", "cc"}},
        {"a word longer than the line is cut", "abcdefghijklm\r/s\r", {"abcdefghij", "klm"}},
        {"a blank at the width starts the next line", "abcdefghij x\r/s\r", {"abcdefghij", "x"}},
        {"backspace takes back", "abcd\b\bX\r/s\r", {"abX"}},
        {"backspace at a line's start does nothing", "ab\r\b\bc\r/s\r", {"ab", "c"}},
        {"empty lines inside are kept, at the end dropped", "a\r\rb\r\r\r/s\r", {"a", "", "b"}},
        {"a command is a line of its own", "x /s\r /s\r/S  \r", {"x /s", " /s"}},
        {"a slash line that is no command is text", "/me\r/d x\r/s\r", {"/me", "/d x"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EditorCaller m(false);
        m.caller.send(row.keys);
        Lines lines;
        EXPECT_TRUE(doorEditText(lines, {.width = 10}));
        EXPECT_EQ(lines, row.lines);
        // The Enter that ends the command must be taken too, or the door would find it as its next
        // key.
        EXPECT_FALSE(doorKeyPressed());
    }
}

TEST_F(Editor, TheLineLimitInTheLineEditor) {
    EditorCaller m(false);
    m.caller.send("one\rtwo\rthree\r/d\rfour five six\r/s\r");
    Lines lines;
    EXPECT_TRUE(doorEditText(lines, {.width = 10, .maxLines = 2}));
    EXPECT_EQ(lines, (Lines{"one", "four five"})) << "the wrap of the last line refused";
    // Blank rows are left out, so the list below checks the order and the wording of what was
    // written but not the empty lines between.
    std::vector<std::string> shown;
    for (const std::string& row : m.screen())
        if (!row.empty()) shown.push_back(row);
    const Lines expected = {
        "Type your text; lines wrap at 10 characters, 2 lines at most.",
        "On a line of its own: /S saves the text, /A aborts, /L lists it,",
        "/D N deletes line N (/D alone the last), /? shows this.",
        "one",
        "two",
        "(The text is full: 2 lines. /S saves it, /A aborts, /D N deletes line N.)",
        "three",
        "(The text is full: 2 lines. /S saves it, /A aborts, /D N deletes line N.)",
        "/d",
        "(Line 2 deleted; 1 line.)",
        "four five",
        "(The text is full: 2 lines. /S saves it, /A aborts, /D N deletes line N.)",
        "/s",
    };
    EXPECT_EQ(shown, expected);
    EXPECT_NE(m.received.find("four five \a"), std::string::npos) << "a bell for the word refused";
}

// With a width of 20, "Hello there, this" has 17 characters and " line" would make 22, so it
// breaks there; "line is long enough" has 19, and " to" would again make 22. With the line given
// at the start that makes six lines in the end, and /d 2 takes out "Hello there, this". /D 9 names
// no line and changes nothing.
TEST_F(Editor, APlainCallersLineEditor) {
    EditorCaller m(false);
    m.caller.send("Hello there, this line is long enough to wrap.\r"
                  "second\r"
                  "/me waves\r"
                  "/l\r"
                  "/d 2\r"
                  "/D 9\r"
                  "/s\r");
    Lines lines{"From before"};
    EXPECT_TRUE(doorEditText(lines, {.title = "Comment to the sysop", .width = 20}));
    EXPECT_EQ(lines,
              (Lines{"From before", "line is long enough", "to wrap.", "second", "/me waves"}));
    EXPECT_FALSE(doorKeyPressed());
    std::string sent = m.collect();
    // Searches everything sent since the start, so one escape sequence anywhere, even in the title
    // or the list, would fail the test.
    EXPECT_EQ(sent.find('\x1b'), std::string::npos) << "no escape sequences for a plain caller";
    std::vector<std::string> rows = m.screen();
    std::vector<std::string> shown;
    for (const std::string& row : rows)
        if (!row.empty()) shown.push_back(row);
    const Lines expected = {
        "Comment to the sysop",
        "Type your text; lines wrap at 20 characters, 100 lines at most.",
        "On a line of its own: /S saves the text, /A aborts, /L lists it,",
        "/D N deletes line N (/D alone the last), /? shows this.",
        "1: From before",
        "Hello there, this",
        "line is long enough",
        "to wrap.",
        "second",
        "/me waves",
        "/l",
        "1: From before",
        "2: Hello there, this",
        "3: line is long enough",
        "4: to wrap.",
        "5: second",
        "6: /me waves",
        "/d 2",
        "(Line 2 deleted; 5 lines.)",
        "/D 9",
        "(There is no line 9.)",
        "/s",
    };
    EXPECT_EQ(shown, expected);
}

// ---- Inside a session ----

// A door that edits a new text and writes what it got.
void editAndShow() {
    Lines lines;
    // "Got:" is written only when the text was saved, so the tests can tell from the last screen
    // whether the editor came back with a text.
    if (doorEditText(lines, {.title = "Comment"}))
        for (const std::string& line : lines)
            doorWriteLine("Got: " + line);
}

// Runs once with each editor, as each has to notice the lost carrier while it waits for a key.
TEST(EditorSession, AHangUpWhileEditingEndsTheDoor) {
    for (bool ansi : {true, false}) {
        SCOPED_TRACE(ansi ? "ANSI" : "plain");
        SocketCaller caller;
        startCallerSession(caller, "STATUS OFF\r\n", 30, ansi);
        std::uint32_t hungUpAt = 0;
        Script script({{onScreen("Comment"), [&] { caller.send("abc"); }},
                       {onScreen("abc"), [&] {
                            // The peer closes only after "abc" has appeared on the screen, so the
                            // hang-up comes in the middle of a line. The time is taken here to
                            // measure how long the door needs to end.
                            caller.closePeer();
                            hungUpAt = machineMillisOfDay();
                        }}});
        int code = runSession(editAndShow);
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(script.done());
        EXPECT_NE(sessionEndScreen.find("Carrier Dropped, returning to BBS."), std::string::npos);
        // The unfinished text must not come back as saved.
        EXPECT_EQ(sessionEndScreen.find("Got:"), std::string::npos);
        EXPECT_LT(machineMillisOfDay() - hungUpAt, 1000u);
    }
}

// The time warning comes while the caller edits: the full screen is drawn again with the warning
// on its status row; the plain caller's line is written again below the warning. Typing goes on
// where it was. (The session started 59 s before with 6 minutes, so 5 are left a second in.)
TEST(EditorSession, ATimeWarningAndTheEditorDrawnAgain) {
    // Repeated here because these session tests don't use the Editor fixture, whose SetUp makes
    // the same check.
    if (std::string missing = pyteMissing(); !missing.empty()) FAIL() << missing;
    for (bool ansi : {true, false}) {
        SCOPED_TRACE(ansi ? "ANSI" : "plain");
        SocketCaller caller;
        startCallerSession(caller, "STATUS ON\r\n", 6, ansi);
        std::string received;
        std::vector<std::string> warned;
        Script script({
            {onScreen("Comment"), [&] { caller.send("Hello"); }},
            {onScreen("(*** 5 minutes left ***)"),
             [&] {
                 // Queued output has to be out before the socket is read, or the drawing could
                 // lack the warning that this step waited for.
                 portFlushOutput();
                 machineFlush();
                 received += readAvailable(caller.peer, 20);
                 std::string drawn = emulatorScreen("cp437", received);
                 for (std::size_t from = 0, to;
                      warned.size() < 25 && (to = drawn.find('\n', from)) != std::string::npos;
                      from = to + 1)
                     warned.push_back(drawn.substr(from, to - from));
                 // Goes on in the middle of the line and then saves in the way each editor knows:
                 // Ctrl-Z and s on the full screen, /s on its own line for the plain caller. The
                 // result "Hello world" shows that "Hello" and the cursor's place outlived the
                 // warning.
                 caller.send(ansi ? " world\x1as" : " world\r/s\r");
             }},
        });
        int code = runSession([] {
            // Has to run inside the session, once its start time has been set, and before the
            // editor begins to wait.
            sessionStartedSecondsAgo(59);
            editAndShow();
            doorWriteLine("Done.");
        });
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(script.done());
        EXPECT_NE(sessionEndScreen.find("Got: Hello world"), std::string::npos) << sessionEndScreen;
        ASSERT_GE(warned.size(), 25u);
        if (ansi) {
            EXPECT_EQ(warned[0].rfind(" Comment", 0), 0u) << warned[0];
            EXPECT_EQ(warned[1], "Hello");
            EXPECT_EQ(warned[23], " (*** 5 minutes left ***)");
            // The rows between the text and the status row must be blank, so the warning was
            // written on the status row alone.
            for (int r = 2; r < 23; ++r)
                EXPECT_EQ(warned[static_cast<std::size_t>(r)], "") << "row " << r + 1;
        } else {
            std::vector<std::string> shown;
            for (const std::string& row : warned)
                if (!row.empty()) shown.push_back(row);
            ASSERT_GE(shown.size(), 3u);
            // The last three rows with text: the line as first typed, the warning below it, and
            // the line written again so that the caller sees what he is adding to.
            EXPECT_EQ(shown[shown.size() - 3], "Hello");
            EXPECT_EQ(shown[shown.size() - 2], "(*** 5 minutes left ***)");
            EXPECT_EQ(shown[shown.size() - 1], "Hello");
        }
    }
}

// The sysop's chat writes across the editor's screen; when it ends, the screen is drawn again
// and the caller types on where he was.
TEST(EditorSession, TheScreenComesBackAfterTheSysopsChat) {
    if (std::string missing = pyteMissing(); !missing.empty()) FAIL() << missing;
    constexpr std::uint8_t scanC = 46;
    SocketCaller caller;
    // A screen that never comes back ends the door, and the test, after a few seconds.
    startCallerSession(caller, "STATUS OFF\r\nINACTIVITY 8\r\n");
    std::string received;
    std::vector<std::string> after;
    // Keeps all the bytes in received, the chat's included, since the emulator needs the whole
    // stream to show what the redrawing left on the caller's screen.
    auto collected = [&] {
        portFlushOutput();
        machineFlush();
        received += readAvailable(caller.peer, 20);
        return received;
    };
    // Each step waits for the effect of the one before: the text typed, chat opened by the sysop's
    // key, the caller's words in it, chat ended with Escape. The last step needs the text back on
    // row 2 and the chat's heading gone, so it can't take the screen from before the chat.
    Script script({
        {onScreen("Comment"), [&] { caller.send("Hello"); }},
        sysopKey(onScreen("Hello"), 0, scanC),
        {onScreen("Chat mode enabled."), [&] { caller.send("hi sysop"); }},
        sysopKey(onScreen("hi sysop"), 27, pcScan::esc),
        {[] { return rowIs(2, "Hello")() && !onScreen("Chat mode enabled.")(); },
         [&] {
             std::string drawn = emulatorScreen("cp437", collected());
             for (std::size_t from = 0, to;
                  after.size() < 25 && (to = drawn.find('\n', from)) != std::string::npos;
                  from = to + 1)
                 after.push_back(drawn.substr(from, to - from));
             caller.send(" world\x1as");
         }},
    });
    int code = runSession(editAndShow);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(script.done());
    // "hi sysop" was typed during the chat and must not turn up in the text; only what came before
    // and after it counts.
    EXPECT_NE(sessionEndScreen.find("Got: Hello world"), std::string::npos) << sessionEndScreen;
    ASSERT_EQ(after.size(), 25u);
    EXPECT_EQ(after[0].rfind(" Comment", 0), 0u) << after[0];
    EXPECT_EQ(after[1], "Hello");
    // Whatever the chat wrote across these rows has to be gone on the caller's side as well, which
    // the emulator's drawing shows.
    for (int r = 2; r < 23; ++r)
        EXPECT_EQ(after[static_cast<std::size_t>(r)], "") << "row " << r + 1;
    EXPECT_EQ(after[23].rfind(" Line 1 of 1", 0), 0u) << after[23];
}

} // namespace
