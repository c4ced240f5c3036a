// Forced chat: the sysop at the local keyboard and the caller on a socket type to each other;
// both screens show the same text in the typist's colour, with backspace, Enter and the word wrap
// at column 75; Escape leaves. The hot-keys, the time limit and the carrier watch stay live.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/session/chat.h"
#include "kit/session/input.h"
#include "tests/session_fixtures.h"

namespace {

constexpr std::uint8_t scanC = 46, scanH = 35;

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// The sysop types into chat on a local session; rows 3 on are what the chat shows.
TEST(ForcedChat, SysopTypingTable) {
    struct Row {
        const char* name;
        std::string keys; // after Alt-C, before the Escape
        std::vector<std::string> rows;
    };
    const std::string blanks14 = repeat("abcd ", 14); // 70 columns: the last blank at 70
    const Row rows[] = {
        {"plain", "hello", {"hello"}},
        {"backspace", "hello\bX", {"hellX"}},
        {"enter", "ab\r cd", {"ab", " cd"}},
        // The cursor passes column 75 inside "efghij": the word moves to the next line.
        {"wrap moves the word", blanks14 + "efghij", {trimmed(blanks14), "efghij"}},
        // No blank since chat began: a plain new line, nothing moved.
        {"no blank", std::string(80, 'x'), {std::string(75, 'x'), std::string(5, 'x')}},
        // No blank since the last Enter: the same.
        {"no blank since enter",
         "a b\r" + std::string(78, 'z'),
         {"a b", std::string(75, 'z'), std::string(3, 'z')}},
        // A backspace inside the word, then the wrap moves what is left of it.
        {"wrap after backspace",
         repeat("abcd ", 13) + "hello\bxxxxxx",
         {trimmed(repeat("abcd ", 13)), "hellxxxxxx"}},
        // A word longer than a line after a wrap: moved once, then plain new lines.
        {"long word after a wrap",
         blanks14 + std::string(140, 'y'),
         {trimmed(blanks14), std::string(75, 'y'), std::string(65, 'y')}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        startLocalSession();
        std::vector<std::string> shown;
        std::uint16_t foreground = 0;
        int code = runSession([&] {
            for (char c : r.keys)
                crtPushKey(static_cast<std::uint8_t>(c), 0);
            crtPushKey(27, 1);
            forcedChat();
            foreground = session.localForeground;
            for (int row = 1; row <= 8; ++row)
                shown.push_back(trimmed(localRow(row)));
        });
        EXPECT_EQ(code, 0);
        ASSERT_GE(shown.size(), 8u);
        EXPECT_EQ(shown[0], "");
        EXPECT_EQ(shown[1], "Chat mode enabled. ESC exits.");
        for (std::size_t i = 0; i < r.rows.size(); ++i) {
            std::string expected = r.rows[i];
            if (i + 1 == r.rows.size()) expected += '\x1b'; // the Escape is echoed
            EXPECT_EQ(shown[2 + i], expected) << "row " << 3 + i;
        }
        EXPECT_EQ(shown[2 + r.rows.size()], "") << "nothing below";
        EXPECT_EQ(foreground, 7) << "Escape returns to the normal colour";
    }
}

TEST(ForcedChat, ColoursOfTheBannerAndTheSysop) {
    startLocalSession();
    int banner = -1, typed = -1, after = -1;
    runSession([&] {
        crtPushKey('s', 31);
        crtPushKey(27, 1);
        forcedChat();
        doorWrite("n");
        banner = localColour(1, 2);
        typed = localColour(1, 3);
        after = localColour(3, 3);
    });
    EXPECT_EQ(banner, 12);
    EXPECT_EQ(typed, 9);
    EXPECT_EQ(after, 7);
}

// The statistics door's time limit and the status line keep running inside chat.
TEST(ForcedChat, TimeLimitEndsTheSessionInsideChat) {
    startTestMachine();
    writeFile("QBXINF.CTL", "BBSTYPE DOORSYS\r\n");
    writeFile("DOOR.SYS", doorSysFor(0, 1)); // a local caller with one minute
    bool inChat = false;
    std::string statusRow;
    int waits = 0;
    machineSetIdleHook([&] {
        if (++waits % 500 != 0) return; // a look now and then: the minute is 60000 waits
        if (screenText().find("ESC exits.") != std::string::npos) inChat = true;
        if (inChat && statusRow.empty() && screenRow(25).find("JOHN DOE") != std::string::npos)
            statusRow = screenRow(25);
    });
    int code = runSession([] {
        crtPushKey(0, scanC);
        std::uint8_t key;
        doorReadChar(key);
        ADD_FAILURE() << "chat returned without an Escape";
    });
    machineSetIdleHook(nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(inChat);
    EXPECT_NE(statusRow.find("JOHN DOE"), std::string::npos);
    EXPECT_NE(sessionEndScreen.find("(*** Time limit exceeded ***)"), std::string::npos);
}

class ChatWithCaller : public ::testing::TestWithParam<SessionDriver> {};

// Caller and sysop take turns; the caller's terminal, drawn from the bytes it received, shows
// what the local screen shows, cell by cell and colour by colour.
TEST_P(ChatWithCaller, BothScreensShowTheSameText) {
    SocketCaller caller;
    startCallerSession(caller, GetParam().config);
    Script script({
        sysopKey(nullptr, 0, scanC),
        callerSends(onScreen("ESC exits."), caller, "hello"),
        callerSends(rowIs(3, "hello"), caller, "\b"),
        sysopKeys(rowIs(3, "hell "), " hi"),
        callerSends(rowIs(3, "hell hi"), caller, "\r"),
        callerSends([] { return crtWhereY() == 4; }, caller, "there"),
        sysopKey(rowIs(4, "there"), 0, scanH),
        sysopKey(onScreen("Hot-Key Help Info"), ' ', 57),
        callerSends(
            [] {
                return screenText().find("Hot-Key Help") == std::string::npos &&
                       screenText().find("stand-by") != std::string::npos;
            },
            caller, "\x1b"),
        callerSends([] { return session.localForeground == 7; }, caller, "q"),
    });
    std::vector<std::string> local;
    std::vector<std::vector<int>> localColours;
    std::uint8_t last = 0;
    int code = runSession([&] {
        doorReadChar(last);
        for (int r = 1; r <= 24; ++r) {
            local.push_back(localRow(r));
            std::vector<int> colours;
            for (int c = 1; c <= 80; ++c)
                colours.push_back(localColour(c, r));
            localColours.push_back(colours);
        }
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(last, 'q');
    ASSERT_EQ(local.size(), 24u);

    std::string received = readAvailable(caller.peer, 50);
    // The Escape that ended chat is the sysop's screen's only: every escape the caller received
    // starts a colour sequence.
    for (std::size_t at = received.find('\x1b'); at != std::string::npos;
         at = received.find('\x1b', at + 1))
        EXPECT_EQ(received.substr(at, 2), "\x1b[") << "a raw escape at byte " << at;
    ASSERT_EQ(local[5].substr(0, 1), "\x1b") << "echoed on the local screen";
    local[5][0] = ' ';
    CallerScreen remote;
    remote.feed(received.substr(received.rfind('\x0c'))); // from the door's clear screen on
    for (int r = 1; r <= 24; ++r) {
        EXPECT_EQ(remote.row(r), local[static_cast<std::size_t>(r - 1)]) << "row " << r;
        for (int c = 1; c <= 80; ++c) {
            auto row = static_cast<std::size_t>(r - 1), column = static_cast<std::size_t>(c - 1);
            if (remote.text[row][column] == ' ') continue;
            EXPECT_EQ(remote.colour[row][column], localColours[row][column])
                << "row " << r << " column " << c;
        }
    }
    EXPECT_EQ(trimmed(local[1]), "Chat mode enabled. ESC exits.");
    EXPECT_EQ(trimmed(local[2]), "hell hi");
    EXPECT_EQ(localColours[2][0], 14) << "the caller's text";
    EXPECT_EQ(localColours[2][5], 9) << "the sysop's text";
    EXPECT_EQ(trimmed(local[3]), "there");
    EXPECT_EQ(localColours[3][0], 14);
    EXPECT_EQ(trimmed(local[4]), "Sysop using system, please stand-by....");
    // Colour sequences as the kit sends them: 12, 9, the caller's 14, the sysop's 9, 14, and 7.
    std::vector<std::string> sequences;
    for (std::size_t at = received.rfind('\x0c');
         (at = received.find("\x1b[", at)) != std::string::npos; at += 2)
        sequences.push_back(received.substr(at, received.find('m', at) - at + 1));
    EXPECT_EQ(sequences, (std::vector<std::string>{"\x1b[1;31m", "\x1b[1;34m", "\x1b[1;33m",
                                                   "\x1b[1;34m", "\x1b[1;33m", "\x1b[0;37m"}));
    EXPECT_NE(received.find("hello\b \b"), std::string::npos)
        << "the caller's backspace reaches the caller erased";
}

// Without ANSI there are no colour changes on either side.
TEST_P(ChatWithCaller, NoColoursWithoutAnsi) {
    SocketCaller caller;
    startCallerSession(caller, GetParam().config, 30, false);
    Script script({
        sysopKey(nullptr, 0, scanC),
        callerSends(onScreen("ESC exits."), caller, "hi"),
        sysopKeys(rowIs(3, "hi"), "yo\x1b"),
        callerSends([] { return screenChar(5, 3) == 27; }, caller, "q"),
    });
    int code = runSession([&] {
        std::uint8_t key;
        doorReadChar(key);
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(script.done());
    std::string received = readAvailable(caller.peer, 50);
    std::string chat = received.substr(received.rfind('\x0c'));
    EXPECT_EQ(chat.find("\x1b["), std::string::npos) << chat;
    EXPECT_NE(chat.find("hiyo"), std::string::npos) << chat;
}

// The carrier watch stays live: a caller who hangs up in chat ends the session.
TEST_P(ChatWithCaller, CarrierLossInsideChat) {
    SocketCaller caller;
    startCallerSession(caller, GetParam().config);
    Script script({
        sysopKey(nullptr, 0, scanC),
        {onScreen("ESC exits."), [&] { caller.closePeer(); }},
    });
    int code = runSession([] {
        std::uint8_t key;
        doorReadChar(key);
        ADD_FAILURE() << "chat returned";
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(script.done());
    EXPECT_NE(sessionEndScreen.find("Carrier Dropped, returning to BBS."), std::string::npos);
}

// The information window (Alt-I) and the help box (Alt-H) are drawn over the door's screen and
// taken away on the sysop's key: the sysop's screen shows again what the caller's does, and a
// second Alt-I is one window again, not a second copy below the first.
TEST_P(ChatWithCaller, SysopWindowsGoOnAKeyAndTheScreensStayAlike) {
    constexpr std::uint8_t scanI = 23;
    SocketCaller caller;
    startCallerSession(caller, GetParam().config);
    auto windowGone = [](const char* title) {
        return [title] {
            return screenText().find(title) == std::string::npos &&
                   screenText().find("The door's own screen.") != std::string::npos;
        };
    };
    int windows = 0; // information windows seen on the screen at once
    Script script({
        sysopKey(onScreen("The door's own screen."), 0, scanI),
        sysopKey(
            [&] {
                std::string text = screenText();
                std::size_t first = text.find("Current System Information");
                if (first == std::string::npos) return false;
                windows =
                    text.find("Current System Information", first + 1) == std::string::npos ? 1 : 2;
                return text.find("Any key to continue") != std::string::npos &&
                       text.find("The door's own screen.") == std::string::npos;
            },
            ' ', 57),
        sysopKey(windowGone("Current System Information"), 0, scanI),
        sysopKey(onScreen("Any key to continue"), 13, 28),
        sysopKey(windowGone("Current System Information"), 0, scanH),
        sysopKey(onScreen("Hot-Key Help Info"), ' ', 57),
        callerSends(windowGone("Hot-Key Help Info"), caller, "q"),
    });
    std::vector<std::string> local;
    std::uint8_t last = 0;
    int code = runSession([&] {
        doorWriteLine("The door's own screen.");
        doorReadChar(last);
        for (int r = 1; r <= 24; ++r)
            local.push_back(localRow(r));
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(last, 'q');
    EXPECT_EQ(windows, 1);
    ASSERT_EQ(local.size(), 24u);
    std::string received = readAvailable(caller.peer, 50);
    CallerScreen remote;
    remote.feed(received.substr(received.rfind('\x0c')));
    for (int r = 1; r <= 24; ++r)
        EXPECT_EQ(remote.row(r), local[static_cast<std::size_t>(r - 1)]) << "row " << r;
}

INSTANTIATE_TEST_SUITE_P(Drivers, ChatWithCaller, ::testing::ValuesIn(sessionDrivers),
                         [](const ::testing::TestParamInfo<SessionDriver>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
