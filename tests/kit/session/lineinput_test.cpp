// The caller's line input: its editing keys as a table of key sequences and the text they leave,
// typed by a caller on a real line and by the sysop, for an ANSI caller and a plain one; what the
// field sends; a hang-up and the time limit inside it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/comm/port.h"
#include "kit/session/input.h"
#include "kit/session/keyevents.h"
#include "kit/session/lineinput.h"
#include "kit/session/session.h"
#include "platform/crt.h"
#include "platform/machine.h"
#include "platform/pckeys.h"
#include "tests/caller_port.h"
#include "tests/serial_fixtures.h"
#include "tests/session_fixtures.h"

namespace {

using N = DoorKeyName;

// One key of a script: a text typed as it is, or a named key.
struct Key {
    N name = N::Character;
    std::string text;
};
Key type(std::string text) {
    return {N::Character, std::move(text)};
}
const Key left{N::Left}, right{N::Right}, home{N::Home}, end{N::End}, ins{N::Insert},
    del{N::Delete};
const Key backspace = type("\b"), ctrlY = type("\x19"), enter = type("\r"), escape = type("\x1b");

// What the caller's terminal sends for a key.
std::string callerBytes(const std::vector<Key>& keys) {
    std::string out;
    for (const Key& k : keys) {
        switch (k.name) {
        case N::Left: out += "\x1b[D"; break;
        case N::Right: out += "\x1b[C"; break;
        case N::Home: out += "\x1b[H"; break;
        case N::End: out += "\x1b[F"; break;
        case N::Insert: out += "\x1b[2~"; break;
        case N::Delete: out += "\x1b[3~"; break;
        default: out += k.text;
        }
    }
    return out;
}

// The sysop's keyboard: a named key is 0 and its scan code; a few characters have their own.
void pushSysopKeys(const std::vector<Key>& keys) {
    for (const Key& k : keys) {
        std::uint8_t scan = k.name == N::Left     ? pcScan::left
                            : k.name == N::Right  ? pcScan::right
                            : k.name == N::Home   ? pcScan::home
                            : k.name == N::End    ? pcScan::end
                            : k.name == N::Insert ? pcScan::insert
                            : k.name == N::Delete ? pcScan::del
                                                  : 0;
        if (scan != 0) {
            crtPushKey(0, scan);
            continue;
        }
        for (char c : k.text)
            crtPushKey(static_cast<std::uint8_t>(c), c == '\b'     ? pcScan::backspace
                                                     : c == '\r'   ? pcScan::enter
                                                     : c == '\x1b' ? pcScan::esc
                                                                   : 0);
    }
}

struct EditRow {
    const char* name;
    std::string initial;
    std::uint8_t maxLength;
    std::string allowed;
    std::vector<Key> keys;
    std::string ansiText, plainText; // the line read (for a cancel: what the field shows)
    bool accepted = true;
};

const std::vector<EditRow> editRows = {
    {"typed and accepted", "", 20, "", {type("hello"), enter}, "hello", "hello"},
    {"left then insert", "", 20, "", {type("helo"), left, type("l"), enter}, "hello", "helol"},
    {"home then insert", "", 20, "", {type("abc"), home, type("X"), enter}, "Xabc", "abcX"},
    {"insert toggles overwrite",
     "",
     20,
     "",
     {type("abc"), home, ins, type("XY"), enter},
     "XYc",
     "abcXY"},
    {"overwrite past the end appends",
     "",
     20,
     "",
     {type("ab"), ins, left, type("XYZ"), enter},
     "aXYZ",
     "abXYZ"},
    {"insert twice is insert again",
     "",
     20,
     "",
     {type("ab"), ins, ins, home, type("X"), enter},
     "Xab",
     "abX"},
    {"delete under the cursor", "", 20, "", {type("abc"), left, left, del, enter}, "ac", "abc"},
    {"delete at the end does nothing", "", 20, "", {type("abc"), del, enter}, "abc", "abc"},
    {"backspace at the end", "", 20, "", {type("abc"), backspace, enter}, "ab", "ab"},
    {"backspace inside", "", 20, "", {type("abc"), left, backspace, enter}, "ac", "ab"},
    {"backspace at the start", "", 20, "", {type("ab"), home, backspace, enter}, "ab", "a"},
    {"DEL is a backspace", "", 20, "", {type("ab\x7f"), enter}, "a", "a"},
    {"ctrl-y clears", "", 20, "", {type("abc"), left, ctrlY, type("d"), enter}, "d", "d"},
    {"right and end",
     "",
     20,
     "",
     {type("ab"), home, right, type("X"), end, type("Y"), enter},
     "aXbY",
     "abXY"},
    {"right at the end does nothing",
     "",
     20,
     "",
     {type("ab"), right, type("c"), enter},
     "abc",
     "abc"},
    {"initial text, cursor after it", "name", 20, "", {type("s"), enter}, "names", "names"},
    {"initial text edited at home", "name", 20, "", {home, type("x"), enter}, "xname", "namex"},
    {"at most N characters", "", 3, "", {type("abcd"), enter}, "abc", "abc"},
    {"a full field inserts nothing",
     "",
     3,
     "",
     {type("abc"), home, type("X"), enter},
     "abc",
     "abc"},
    {"a full field overwrites",
     "",
     3,
     "",
     {type("abc"), home, ins, type("X"), enter},
     "Xbc",
     "abc"},
    {"initial text cut to N", "abcdef", 4, "", {enter}, "abcd", "abcd"},
    {"allowed characters only", "", 20, "0123456789", {type("1a2 3"), enter}, "123", "123"},
    {"control characters are not text", "", 20, "", {type("a\tb\x01\x02"), enter}, "ab", "ab"},
    {"escape cancels", "keep", 20, "", {type("xx"), escape}, "keepxx", "keepxx", false},
};

enum class Side { Caller, Sysop };

void runEditRows(Side side, bool fossil) {
    for (bool ansi : {true, false}) {
        for (const EditRow& row : editRows) {
            SCOPED_TRACE(std::string(side == Side::Caller ? "caller " : "sysop ") +
                         (ansi ? "ANSI: " : "plain: ") + row.name);
            SocketCaller caller;
            startMachineWithLines({caller.comLine(), "", "", ""});
            openCallerPort(fossil);
            session.ansiMode = ansi ? 1 : 0;
            session.defaultForeground = 7;
            int localRowAt = crtWhereY();
            ASSERT_EQ(crtWhereX(), 1);
            if (side == Side::Caller) {
                caller.send(callerBytes(row.keys));
                pointsUntil([] { return portCharReady(); });
            } else {
                pushSysopKeys(row.keys);
            }
            PString<255> line(row.initial);
            bool accepted = doorLineInput(line, {row.maxLength, row.allowed});
            portFlushOutput();
            machineFlush();
            CallerScreen screen;
            screen.feed(readAvailable(caller.peer, 20));
            const std::string& shown = ansi ? row.ansiText : row.plainText;
            EXPECT_EQ(accepted, row.accepted);
            EXPECT_EQ(std::string(line.view()), row.accepted ? shown : row.initial);
            EXPECT_EQ(trimmedRow(screen.row(1)), shown) << "the caller's screen";
            EXPECT_EQ(trimmedRow(localRow(localRowAt)), shown) << "the sysop's screen";
            EXPECT_EQ(screen.y, 1) << "a line end after the field";
            EXPECT_FALSE(doorKeyPressed());
            portClose();
        }
    }
}

TEST(LineInput, EditingKeysFromTheCallerOverARealLine) {
    runEditRows(Side::Caller, false);
}

TEST(LineInput, EditingKeysFromTheSysopsKeyboard) {
    runEditRows(Side::Sysop, true);
}

// The field as the caller receives it: its colours, its text, its blank rest, the cursor back;
// then the normal colours and a line end.
TEST(LineInput, TheFieldInItsColoursByteForByte) {
    struct Row {
        bool ansi;
        std::string keys;
        std::string received;
    } rows[] = {
        {true, "c\r", "\x1b[1;33m\x1b[44mab   \b\b\bc\x1b[0;37m\x1b[40m\r\n"},
        {true, "\x1b[D\x1b[3~\x1b[H\r",
         "\x1b[1;33m\x1b[44mab   \b\b\b\b \b\ba\x1b[0;37m\x1b[40m\r\n"},
        {false, "c\b\b\r", "abc\b \b\b \b\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keys);
        SocketCaller caller;
        startMachineWithLines({caller.comLine(), "", "", ""});
        openCallerPort(false);
        session.ansiMode = row.ansi ? 1 : 0;
        session.defaultForeground = 7;
        caller.send(row.keys);
        pointsUntil([] { return portCharReady(); });
        PString<255> line("ab");
        DoorLineField field{5};
        field.foreground = 14;
        field.background = 1;
        EXPECT_TRUE(doorLineInput(line, field));
        portFlushOutput();
        machineFlush();
        EXPECT_EQ(readAvailable(caller.peer, 20), row.received);
        portClose();
    }
}

// A door that reads a line and writes it back, in a whole session.
void readOneLine() {
    PString<255> line;
    DoorLineField field{20};
    field.foreground = 14;
    field.background = 1;
    doorWrite("Name: ");
    if (doorLineInput(line, field)) doorWriteLine(line.view());
}

TEST(LineInput, AHangUpInsideEndsTheDoor) {
    for (const SessionDriver& driver : sessionDrivers) {
        SCOPED_TRACE(driver.name);
        SocketCaller caller;
        startCallerSession(caller, std::string("STATUS OFF\r\n") + driver.config);
        std::uint32_t hungUpAt = 0;
        Script script(
            {{onScreen("Name: "), [&] { caller.send("ab"); }}, {onScreen("Name: ab"), [&] {
                                                                    caller.closePeer();
                                                                    hungUpAt = machineMillisOfDay();
                                                                }}});
        int code = runSession(readOneLine);
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(script.done());
        EXPECT_NE(sessionEndScreen.find("Carrier Dropped, returning to BBS."), std::string::npos);
        EXPECT_LT(machineMillisOfDay() - hungUpAt, 1000u);
    }
}

// The time limit's message during the line input starts on a line of its own, in the normal
// colours, not after the caller's typing in the field's colours. (The session started 59 s
// before, so its one minute ends a second in.)
TEST(LineInput, TheTimeLimitMessageStartsOnItsOwnLineInTheNormalColours) {
    SocketCaller caller;
    startCallerSession(caller, "STATUS ON\r\nTIMEWARN 0\r\n", 1);
    std::string received;
    machineSetIdleHook([&] { received += readAvailable(caller.peer, 0); });
    bool typed = false;
    int hook = machineAddPointHook([&] {
        if (!typed && screenText().find("Name: ") != std::string::npos) {
            typed = true;
            caller.send("abc");
        }
    });
    int code = runSession([] {
        sessionStartedSecondsAgo(59);
        readOneLine();
    });
    machineRemovePointHook(hook);
    machineSetIdleHook(nullptr);
    received += readAvailable(caller.peer, 50);
    EXPECT_EQ(code, 0);
    const std::string tail = "abc\x1b[0;37m\x1b[40m\r\n(*** Time limit exceeded ***)\r\n\r\n";
    ASSERT_GE(received.size(), tail.size());
    EXPECT_EQ(received.substr(received.size() - tail.size()), tail);
    CallerScreen screen;
    screen.feed(received);
    int messageRow = screen.y - 1; // the message, then an empty line
    ASSERT_GE(messageRow, 2);
    EXPECT_EQ(trimmedRow(screen.row(messageRow)), "(*** Time limit exceeded ***)");
    EXPECT_EQ(screen.colour[static_cast<std::size_t>(messageRow - 1)][0], 7);
    EXPECT_EQ(trimmedRow(screen.row(messageRow - 1)), "Name: abc");
}

} // namespace
