// The sysop's terminal's key decoding: what a terminal sends -> the PC keys the BIOS queue gets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/keys.h"
#include "platform/host/terminal.h"
#include "tests/harness.h"

// Feeds raw terminal bytes to terminalDecodeKeys and compares the PcKey list it returns with a
// table of expected keys, then checks that sequences cut short give nothing and that terminalOpen
// turns down unsuitable devices. The decoding tests need no open terminal, since bytes and keys
// pass straight through one call. The flag given with the bytes decides whether an unfinished
// sequence is held back or resolved into keys. PrintTo stands outside the unnamed namespace so
// that GoogleTest's argument-dependent lookup finds it, and a mismatch prints as numbers such as
// (0,72).
static void PrintTo(const PcKey& key, std::ostream* os) {
    *os << "(" << int(key.ascii) << "," << int(key.scan) << ")";
}

namespace {

struct KeyRow {
    const char* name;
    // A std::string rather than a char pointer, because the Ctrl+2 row holds a single NUL byte,
    // which a plain literal would lose.
    std::string bytes;
    std::vector<PcKey> keys;
    // True means no more bytes will follow, so a lone escape becomes the Esc key. With false the
    // escape in "x\x1b" is held back and x alone comes out.
    bool final = true;
};

// A key with no character has ASCII 0 and is told apart by its scan code: ext(72) is {0, 72}, the
// Up key.
PcKey ext(std::uint8_t scan) {
    return {0, scan};
}

// Some literals are split after \x1b because a hex escape swallows every hex digit behind it:
// "\x1ba" would be one escape, while "\x1bi" needs no split. A high byte is Alt with a letter when
// no UTF-8 character forms: \xe8 is 0x80 + 'h' and gives Alt+h, but \xc3\xa9 together give the
// single character 130.
const std::vector<KeyRow> keyRows = {
    // ASCII keys with their scan codes
    {"Enter", "\r", {{13, 28}}},
    {"Ctrl+Enter", "\n", {{10, 28}}},
    {"Esc alone", "\x1b", {{27, 1}}},
    {"Backspace as DEL", "\x7f", {{8, 14}}},
    {"Backspace as Ctrl+H", "\b", {{8, 14}}},
    {"Tab", "\t", {{9, 15}}},
    {"Space", " ", {{' ', 57}}},
    {"lower letters", "aqzm", {{'a', 30}, {'q', 16}, {'z', 44}, {'m', 50}}},
    {"upper letters", "AQZM", {{'A', 30}, {'Q', 16}, {'Z', 44}, {'M', 50}}},
    {"digits", "1290", {{'1', 2}, {'2', 3}, {'9', 10}, {'0', 11}}},
    {"shifted digits", "!@)", {{'!', 2}, {'@', 3}, {')', 11}}},
    {"punctuation",
     "-=[;'`\\,./",
     {{'-', 12},
      {'=', 13},
      {'[', 26},
      {';', 39},
      {'\'', 40},
      {'`', 41},
      {'\\', 43},
      {',', 51},
      {'.', 52},
      {'/', 53}}},
    {"Ctrl+letters", "\x01\x03\x1a", {{1, 30}, {3, 46}, {26, 44}}},
    {"Ctrl+2", std::string(1, '\0'), {{0, 3}}},
    // Alt+letter: escape first, or the meta bit
    {"Alt+a by escape",
     "\x1b"
     "a",
     {ext(30)}},
    {"Alt+I by escape", "\x1bi", {ext(23)}},
    {"Alt+shift+C by escape",
     "\x1b"
     "C",
     {ext(46)}},
    {"Alt+z by escape", "\x1bz", {ext(44)}},
    {"Alt+1 by escape",
     "\x1b"
     "1",
     {ext(120)}},
    {"Alt+0 by escape",
     "\x1b"
     "0",
     {ext(129)}},
    {"Alt+h by meta bit", "\xe8", {ext(35)}},
    {"Alt+d by meta bit, then x", "\xe4x", {ext(32), {'x', 45}}},
    {"Alt+O when nothing follows", "\x1bO", {ext(24)}},
    // escape followed by no sequence: the escape, then the key
    {"escape, escape", "\x1b\x1b", {{27, 1}, {27, 1}}},
    {"escape, space", "\x1b ", {{27, 1}, {' ', 57}}},
    {"escape, Enter", "\x1b\r", {{27, 1}, {13, 28}}},
    {"escape, bracket, nothing more", "\x1b[", {{27, 1}, {'[', 26}}},
    {"escape then Up", "\x1b\x1b[A", {{27, 1}, ext(72)}},
    {"escape waits when more may come", "x\x1b", {{'x', 45}}, false},
    {"half a sequence waits", "\x1b[1", {}, false},
    // arrows, CSI and SS3
    {"Up", "\x1b[A", {ext(72)}},
    {"Down", "\x1b[B", {ext(80)}},
    {"Right", "\x1b[C", {ext(77)}},
    {"Left", "\x1b[D", {ext(75)}},
    {"Up SS3", "\x1bOA", {ext(72)}},
    {"Down SS3", "\x1bOB", {ext(80)}},
    {"Right SS3", "\x1bOC", {ext(77)}},
    {"Left SS3", "\x1bOD", {ext(75)}},
    {"Ctrl+Up drops its modifier", "\x1b[1;5A", {ext(72)}},
    // Home, End, Page Up and Down, Insert, Delete
    {"Home CSI H", "\x1b[H", {ext(71)}},
    {"Home SS3 H", "\x1bOH", {ext(71)}},
    {"Home 1~", "\x1b[1~", {ext(71)}},
    {"Home 7~", "\x1b[7~", {ext(71)}},
    {"End CSI F", "\x1b[F", {ext(79)}},
    {"End SS3 F", "\x1bOF", {ext(79)}},
    {"End 4~", "\x1b[4~", {ext(79)}},
    {"End 8~", "\x1b[8~", {ext(79)}},
    {"Insert", "\x1b[2~", {ext(82)}},
    {"Delete", "\x1b[3~", {ext(83)}},
    {"Shift+Delete", "\x1b[3;2~", {ext(83)}},
    {"Page Up", "\x1b[5~", {ext(73)}},
    {"Page Down", "\x1b[6~", {ext(81)}},
    // F1 to F10: SS3 P-S, CSI 11~ to 21~, the Linux console's CSI [A-E
    {"F1 SS3", "\x1bOP", {ext(59)}},
    {"F2 SS3", "\x1bOQ", {ext(60)}},
    {"F3 SS3", "\x1bOR", {ext(61)}},
    {"F4 SS3", "\x1bOS", {ext(62)}},
    {"F1 11~", "\x1b[11~", {ext(59)}},
    {"F2 12~", "\x1b[12~", {ext(60)}},
    {"F3 13~", "\x1b[13~", {ext(61)}},
    {"F4 14~", "\x1b[14~", {ext(62)}},
    {"F5", "\x1b[15~", {ext(63)}},
    {"F6", "\x1b[17~", {ext(64)}},
    {"F7", "\x1b[18~", {ext(65)}},
    {"F8", "\x1b[19~", {ext(66)}},
    {"F9", "\x1b[20~", {ext(67)}},
    {"F10", "\x1b[21~", {ext(68)}},
    {"F1 Linux console", "\x1b[[A", {ext(59)}},
    {"F5 Linux console", "\x1b[[E", {ext(63)}},
    {"Shift+F1 xterm", "\x1b[1;2P", {ext(59)}},
    // keys in a row, unknown sequences swallowed, UTF-8 as code page 437
    {"keys in one read", "a\x1b[Ab\x1bOP\r", {{'a', 30}, ext(72), {'b', 48}, ext(59), {13, 28}}},
    {"unknown CSI swallowed", "\x1b[99zq", {{'q', 16}}},
    {"focus report swallowed", "\x1b[I", {}},
    {"UTF-8 letter", "\xc3\xa9", {{130, 0}}},
    {"UTF-8 box corner", "\xe2\x94\x8c", {{218, 0}}},
    {"UTF-8 without a PC glyph", "\xe2\x82\xac", {}},
};

TEST(TerminalKeys, DecodesWhatTerminalsSend) {
    for (const KeyRow& row : keyRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(terminalDecodeKeys(row.bytes, row.final), row.keys);
    }
}

// A read that ends inside a sequence (or a UTF-8 character) yields nothing yet: the rest follows.
TEST(TerminalKeys, PrefixOfSequenceWaits) {
    for (std::string bytes : {"\x1b[15~", "\x1bOP", "\x1b[1;5A", "\x1b[[A", "\xe2\x94\x8c"}) {
        // Stops one byte short of the whole, which would give its key: "\x1bOP" is tried as "\x1b"
        // and "\x1bO".
        for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
            SCOPED_TRACE(bytes.substr(1, cut));
            // Must pass false: with true, the prefix "\x1bO" would come out as Alt+O, as the table
            // expects.
            EXPECT_TRUE(terminalDecodeKeys(bytes.substr(0, cut), false).empty());
        }
    }
}

TEST(TerminalOpen, RefusesWhatIsNotATerminal) {
    // One path that opens but is no terminal, and one that does not exist. Each message starts
    // with the path, so absentPath has to return the same result for both calls.
    const struct {
        std::string device;
        std::string why;
    } rows[] = {
        {"/dev/null", "/dev/null is not a terminal"},
        {absentPath("tty9"), absentPath("tty9") + ": No such file or directory"},
    };
    for (const auto& row : rows) {
        // Fresh for each row, so a message left from the row before cannot satisfy the comparison.
        std::string why;
        EXPECT_FALSE(terminalOpen(row.device, why)) << row.device;
        EXPECT_EQ(why, row.why);
        // A refused open must leave no half-open state behind: the terminal counts as closed and
        // its input descriptor is -1.
        EXPECT_FALSE(terminalIsOpen());
        EXPECT_EQ(terminalInputFd(), -1);
    }
}

} // namespace
