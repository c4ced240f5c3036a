// Formatted output with colour codes: the bytes an ANSI caller and a plain caller receive for
// each text, and the colours on the local screen.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kit/session/format.h"
#include "tests/session_fixtures.h"

namespace {

// Checked when the door is compiled: an unknown code does not build.
static_assert(doorformat::codesValid("`yellow`a`bright white on blue`b`on red`c`default`d"));
static_assert(doorformat::codesValid("``{}``"));
static_assert(!doorformat::codesValid("`purple`x"));
static_assert(!doorformat::codesValid("`yellow"));
static_assert(!doorformat::codesValid("`yellow on`x"));

// The arguments a text's fields take, checked before fmt's own check names them in its terms.
static_assert(doorformat::argumentsTaken("no fields {{ }}") == 0);
static_assert(doorformat::argumentsTaken("{} and {:>5} and {:.2f}") == 3);
static_assert(doorformat::argumentsTaken("{2} {0}") == 3);
static_assert(doorformat::argumentsTaken("{:{}.{}}") == 3);
static_assert(doorformat::argumentsTaken("`yellow`{{x}} {}") == 1);

// What the caller received for the output of fn, after the door's clear screen.
std::string receivedFor(bool ansi, const std::function<void()>& fn) {
    SocketCaller caller;
    startCallerSession(caller, "STATUS OFF\r\n", 30, ansi);
    int code = runSession(fn);
    EXPECT_EQ(code, 0);
    std::string received = readAvailable(caller.peer, 50);
    std::size_t clear = received.rfind('\f');
    return clear == std::string::npos ? received : received.substr(clear + 1);
}

TEST(DoorPrint, BytesForAnsiAndPlainCallers) {
    struct Row {
        const char* what;
        std::function<void()> print;
        std::string ansi, plain;
    } rows[] = {
        {"a colour, a field, a bright colour", [] { doorPrint("`yellow`Calls: `white`{}", 42); },
         "\x1b[1;33mCalls: \x1b[1;37m42", "Calls: 42"},
        {"a colour on a background", [] { doorPrint("`bright white on blue`Hi"); },
         "\x1b[1;37m\x1b[44mHi", "Hi"},
        {"a background alone, then the door's defaults", [] { doorPrint("`on red`x`default`"); },
         "\x1b[41mx\x1b[0;37m\x1b[40m", "x"},
        {"normal intensity and dark grey", [] { doorPrint("`red`a`dark grey`b"); },
         "\x1b[0;31ma\x1b[1;30mb", "ab"},
        {"a backtick in an argument is no code",
         [] { doorPrint("`cyan`{}`grey`!", std::string("a`yellow`b")); },
         "\x1b[0;36ma`yellow`b\x1b[0;37m!", "a`yellow`b!"},
        {"the code character and braces written", [] { doorPrint("``{{x}}``"); }, "`{x}`", "`{x}`"},
        {"fmt's own format specs", [] { doorPrint("{:>5}|{:.2f}|{:x}", 42, 3.14159, 255); },
         "   42|3.14|ff", "   42|3.14|ff"},
        {"line feeds end lines as doorWriteLine does", [] { doorPrint("one\ntwo\r\nthree"); },
         "one\r\ntwo\r\nthree", "one\r\ntwo\r\nthree"},
        {"a text longer than one doorWrite", [] { doorPrint("{}\n", std::string(300, 'x')); },
         std::string(300, 'x') + "\r\n", std::string(300, 'x') + "\r\n"},
        {"a PString as its text, with fmt's width",
         [] {
             PString<30> name("JANE");
             doorPrint("[{}|{:>6}|{:.2}]", name, name, name);
         },
         "[JANE|  JANE|JA]", "[JANE|  JANE|JA]"},
        {"a text read at run time: an unknown code stays as it is",
         [] { doorWriteColours("`green`ok `purple`x"); }, "\x1b[0;32mok `purple`x", "ok `purple`x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(receivedFor(true, row.print), row.ansi);
        EXPECT_EQ(receivedFor(false, row.print), row.plain);
    }
}

// The local screen shows the text in the colours the codes name, the codes not at all.
TEST(DoorPrint, TheLocalScreenInTheSameColours) {
    startLocalSession();
    std::string row;
    int calls = 0, value = 0, background = 0;
    runSession([&] {
        doorPrint("`yellow`Calls: `bright white on blue`{}", 7);
        row = localRow(1);
        calls = localColour(1, 1);
        value = localColour(8, 1);
        background = screenAttr(8, 1) >> 4;
    });
    EXPECT_EQ(row.substr(0, 9), "Calls: 7 ");
    EXPECT_EQ(calls, 14);
    EXPECT_EQ(value, 15);
    EXPECT_EQ(background, 1) << "on blue";
}

} // namespace
