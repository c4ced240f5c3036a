// The waits that watch: a pause and a door's own loop see a hang-up, the time limit, the sysop's
// hot-keys and time keys; the time warnings and the inactivity timeout on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "kit/config/config.h"
#include "kit/session/keyevents.h"
#include "kit/session/lineinput.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "kit/session/watch.h"
#include "platform/crt.h"
#include "platform/machine.h"
#include "platform/pckeys.h"
#include "platform/speaker.h"
#include "tests/serial_fixtures.h"
#include "tests/session_fixtures.h"

namespace {

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The caller's bytes as they come, gathered at the machine's idle waits.
struct Received {
    const SocketCaller& caller;
    std::string bytes;
    explicit Received(const SocketCaller& c) : caller(c) {
        machineSetIdleHook([this] { bytes += readAvailable(caller.peer, 0); });
    }
    ~Received() { machineSetIdleHook(nullptr); }
    std::string all() { return bytes += readAvailable(caller.peer, 50); }
};

// The pause sees the caller's socket close. A door's own loop on the virtual clock takes no real
// time in its delays, when the machine would look at its lines, so there the host's SIGHUP (which
// the machine takes at its next point) hangs up; without the turn the machine itself would end
// the program half a second later, with its own code and without the kit's line.
TEST(Watch, AHangUpEndsAPauseAndADoorsOwnLoop) {
    struct Wait {
        const char* name;
        void (*door)();
        bool bySignal;
    } waits[] = {
        {"pause",
         [] {
             doorWriteLine("waiting");
             doorPause(30000);
             doorWriteLine("after");
         },
         false},
        {"own loop",
         [] {
             for (int i = 0; i < 30; ++i) {
                 doorGiveTurn();
                 doorWriteLine("tick");
                 crtDelay(1000);
             }
             doorWriteLine("after");
         },
         true},
    };
    for (const SessionDriver& driver : sessionDrivers) {
        for (const Wait& wait : waits) {
            SCOPED_TRACE(std::string(driver.name) + " " + wait.name);
            SocketCaller caller;
            startCallerSession(caller, std::string("STATUS OFF\r\n") + driver.config);
            std::uint32_t hungUpAt = 0;
            Script script({{[] {
                                return screenText().find("waiting") != std::string::npos ||
                                       screenText().find("tick") != std::string::npos;
                            },
                            [&] {
                                hungUpAt = machineMillisOfDay();
                                if (wait.bySignal)
                                    raise(SIGHUP);
                                else
                                    caller.closePeer();
                            }}});
            int code = runSession(wait.door);
            EXPECT_EQ(code, 0);
            EXPECT_TRUE(script.done());
            EXPECT_NE(sessionEndScreen.find("Carrier Dropped, returning to BBS."),
                      std::string::npos);
            EXPECT_EQ(count(sessionEndScreen, "tick"), wait.bySignal ? 1u : 0u);
            EXPECT_EQ(sessionEndScreen.find("after"), std::string::npos);
            EXPECT_LE(machineMillisOfDay() - hungUpAt, 1100u) << "within a turn of the loop";
        }
    }
}

TEST(Watch, TheTimeLimitEndsAPause) {
    SocketCaller caller;
    startCallerSession(caller, "STATUS ON\r\nTIMEWARN 0\r\n", 1);
    std::uint32_t pausedAt = 0;
    int code = runSession([&] {
        sessionStartedSecondsAgo(59); // the minute is up a second from now
        pausedAt = machineMillisOfDay();
        doorPause(120000);
        doorWriteLine("after");
    });
    EXPECT_EQ(code, 0);
    EXPECT_NE(sessionEndScreen.find("(*** Time limit exceeded ***)"), std::string::npos);
    EXPECT_EQ(sessionEndScreen.find("after"), std::string::npos);
    std::uint32_t took = machineMillisOfDay() - pausedAt;
    EXPECT_GE(took, 1000u);
    EXPECT_LE(took, 2100u) << "the status line and its time check come once a second";
}

// A door that writes more than a caller who stopped reading takes: the line fills, and the
// door waits in its output for room that never comes.
void writeUntilStuck() {
    session.moreEnabled = 0;
    const std::string line(70, '#');
    for (int i = 0; i < 100000; ++i)
        doorWriteLine("line " + std::to_string(i) + " " + line);
    doorWriteLine("after");
}

// A caller who stays but stops reading still loses the line at his time, and SIGTERM still ends
// the door: the wait for room watches as a key wait does, and the end's flush gives up on the
// bytes he never reads.
TEST(Watch, ACallerWhoStopsReadingLosesTheLineAtHisTime) {
    for (const SessionDriver& driver : sessionDrivers) {
        SCOPED_TRACE(driver.name);
        SocketCaller caller;
        startCallerSession(caller, std::string("STATUS ON\r\nTIMEWARN 0\r\n") + driver.config, 1);
        std::uint32_t writtenAt = 0;
        int code = -1;
        EXPECT_TRUE(finishesWithin(
            [&] {
                code = runSession([&] {
                    // The minute is up already: only a wait that watches ends the door.
                    sessionStartedSecondsAgo(60);
                    writtenAt = machineMillisOfDay();
                    writeUntilStuck();
                });
            },
            20000));
        EXPECT_EQ(code, 0);
        EXPECT_NE(sessionEndScreen.find("(*** Time limit exceeded ***)"), std::string::npos);
        EXPECT_EQ(sessionEndScreen.find("after"), std::string::npos);
        EXPECT_LE(machineMillisOfDay() - writtenAt, 3100u) << "the end's flush gives up";
    }
}

// Fills the caller's side of the line before the door starts: a caller who has stopped reading
// for a while.
void fillTheLine(const SocketCaller& caller) {
    int flags = fcntl(caller.line, F_GETFL);
    fcntl(caller.line, F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, '.');
    for (std::size_t size : {block.size(), std::size_t{1}}) // to the last byte it takes
        while (::write(caller.line, block.data(), size) > 0) {
        }
    fcntl(caller.line, F_SETFL, flags);
}

// The caller who stopped reading hangs up once the kit's exit routine is done, so that the
// machine's own end does not wait for him as well.
SocketCaller* hangsUpAtTheEnd = nullptr;
void hangUpAfterTheKit() {
    if (hangsUpAtTheEnd != nullptr) hangsUpAtTheEnd->closePeer();
}

// SIGTERM and SIGINT end a door whose caller stopped reading, wherever they find it: in the wait
// for room, or in a key wait with output still queued, which the end's flush gives up on.
TEST(Watch, ASignalEndsADoorWhoseCallerStoppedReading) {
    struct Row {
        const char* where;
        int signal, code;
        void (*door)();
    } rows[] = {
        {"waiting for room", SIGTERM, machineTerminateExitCode, writeUntilStuck},
        {"in a key wait", SIGTERM, machineTerminateExitCode,
         [] {
             doorWriteLine("waiting");
             doorReadKey();
             doorWriteLine("after");
         }},
        {"waiting for room", SIGINT, machineInterruptExitCode, writeUntilStuck},
    };
    for (const SessionDriver& driver : sessionDrivers)
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(driver.name) + " " + row.where);
            SocketCaller caller;
            startCallerSession(caller, std::string("STATUS OFF\r\n") + driver.config);
            fillTheLine(caller);
            std::uint32_t signalledAt = 0;
            Script script({{[] {
                                return screenText().find("line ") != std::string::npos ||
                                       screenText().find("waiting") != std::string::npos;
                            },
                            [&] {
                                signalledAt = machineMillisOfDay();
                                raise(row.signal);
                            }}});
            hangsUpAtTheEnd = &caller;
            int code = -1;
            EXPECT_TRUE(finishesWithin(
                [&] {
                    code = runSession([&] {
                        session.savedExitProc = hangUpAfterTheKit; // the kit's hands on to it
                        row.door();
                    });
                },
                20000));
            hangsUpAtTheEnd = nullptr;
            EXPECT_EQ(code, row.code);
            EXPECT_TRUE(script.done());
            EXPECT_EQ(sessionEndScreen.find("after"), std::string::npos);
            EXPECT_LE(machineMillisOfDay() - signalledAt, 3100u) << "the end's flush gives up";
        }
}

int hotKeyRuns = 0;

TEST(Watch, APauseRunsHotKeysAndTimeKeysAndKeepsOtherKeys) {
    startLocalSession("STATUS ON\r\n");
    hotKeyRuns = 0;
    std::uint32_t took = 0;
    DoorKey first, second, third;
    int code = runSession([&] {
        static PString<255> label("Count");
        session.hotKeyHandler['S' - 'A'] = [] { ++hotKeyRuns; };
        session.hotKeyLabel['S' - 'A'] = &label;
        crtPushKey('k', 37);
        crtPushKey(0, 31); // Alt-S
        crtPushKey(0, pcScan::up);
        crtPushKey(0, pcScan::home);
        crtPushKey('j', 36);
        std::uint32_t start = machineMillisOfDay();
        doorPause(1500);
        took = machineMillisOfDay() - start;
        first = doorReadKey();
        second = doorReadKey();
        third = doorReadKey();
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(hotKeyRuns, 1);
    EXPECT_EQ(session.timeAdjust, 2);
    EXPECT_GE(took, 1500u);
    EXPECT_LT(took, 1520u);
    EXPECT_EQ(first, (DoorKey{DoorKeyName::Character, 'k', 0, DoorKeySource::Sysop}));
    EXPECT_EQ(second, (DoorKey{DoorKeyName::Home, 0, pcScan::home, DoorKeySource::Sysop}));
    EXPECT_EQ(third, (DoorKey{DoorKeyName::Character, 'j', 0, DoorKeySource::Sysop}));
    EXPECT_NE(sessionEndScreen.find("Your Door Name - Node 1"), std::string::npos)
        << "the status line";
}

// The warnings at 5 and 1 minutes left, each on a line of its own in the normal colours, the
// input field drawn again after the first; the sysop's Down arrow brings the next one.
TEST(Watch, TimeWarningsOnTheirOwnLinesAndTheFieldDrawnAgain) {
    SocketCaller caller;
    startCallerSession(caller, "STATUS ON\r\n", 6);
    Received received(caller);
    Script script({
        {onScreen("(*** 5 minutes left ***)"), [&] { caller.send("d\r"); }},
        sysopKey(onScreen("Got abcd"), 0, pcScan::down),
        sysopKey(nullptr, 0, pcScan::down),
        sysopKey(onScreen("(*** 1 minute left ***)"), 0, pcScan::down),
    });
    int code = runSession([] {
        sessionStartedSecondsAgo(59); // 5 minutes left a second from now
        doorWrite("Name: ");
        PString<255> line("abc");
        DoorLineField field{10};
        field.foreground = 14;
        field.background = 1;
        doorLineInput(line, field);
        doorWriteLine("Got " + std::string(line.view()));
        doorPause(60000);
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(script.done());
    std::string bytes = received.all();
    EXPECT_NE(bytes.find("\x1b[1;33m\x1b[44mabc       \b\b\b\b\b\b\b"
                         "\x1b[0;37m\x1b[40m\r\n(*** 5 minutes left ***)\r\n"
                         "\x1b[1;33m\x1b[44mabc       \b\b\b\b\b\b\bd"),
              std::string::npos);
    EXPECT_EQ(count(bytes, "(*** 5 minutes left ***)"), 1u);
    EXPECT_EQ(count(bytes, "(*** 1 minute left ***)"), 1u);
    CallerScreen screen;
    screen.feed(bytes);
    std::vector<std::string> rows;
    for (int r = 1; r <= CallerScreen::rows; ++r)
        if (!trimmedRow(screen.row(r)).empty()) rows.push_back(trimmedRow(screen.row(r)));
    const std::vector<std::string> expected = {
        "Name: abc", "(*** 5 minutes left ***)", "abcd",
        "Got abcd",  "(*** 1 minute left ***)",  "(*** Time limit exceeded ***)",
    };
    ASSERT_GE(rows.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(rows.end() - expected.size(), rows.end()), expected);
}

// No key for INACTIVITY seconds ends the door; the warning comes 30 s before, and a key (the
// sysop's as well as the caller's) starts the count again.
TEST(Watch, InactivityWarnsThenEndsTheDoorOnTheVirtualClock) {
    startLocalSession("STATUS OFF\r\nINACTIVITY 60\r\n");
    std::uint32_t started = 0, keyAt = 0, warnedAt = 0;
    Script script({
        {onScreen("the door ends in 30 seconds"),
         [&] {
             keyAt = machineMillisOfDay();
             crtPushKey('y', 21);
         }},
        {onScreen("xy"), [&] { warnedAt = 0; }},
        {[] { return count(screenText(), "the door ends in 30 seconds") == 2; },
         [&] { warnedAt = machineMillisOfDay(); }},
    });
    int code = runSession([&] {
        started = machineMillisOfDay();
        doorWrite("Name: ");
        PString<255> line("x");
        doorLineInput(line);
        doorWriteLine("not reached");
    });
    std::uint32_t endedAt = machineMillisOfDay();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(script.done());
    EXPECT_GE(keyAt - started, 30000u);
    EXPECT_LT(keyAt - started, 30100u);
    EXPECT_GE(warnedAt - keyAt, 30000u);
    EXPECT_LT(warnedAt - keyAt, 30100u);
    EXPECT_GE(endedAt - keyAt, 60000u);
    EXPECT_LT(endedAt - keyAt, 60100u);
    std::vector<std::string> rows;
    std::size_t from = 0;
    for (std::size_t to; (to = sessionEndScreen.find('\n', from)) != std::string::npos;
         from = to + 1)
        if (std::string row = trimmedRow(sessionEndScreen.substr(from, to - from)); !row.empty())
            rows.push_back(row);
    rows.erase(rows.begin(), std::find(rows.begin(), rows.end(), "Name: x"));
    const std::vector<std::string> expected = {
        "Name: x", "(*** No key for a while: the door ends in 30 seconds ***)",
        "xy",      "(*** No key for a while: the door ends in 30 seconds ***)",
        "xy",      "(*** Inactivity timeout ***)",
    };
    EXPECT_EQ(rows, expected);
}

// The warning comes the lead before the end, or half the timeout before it where that is
// sooner: a short timeout still leaves the caller the half of it before he is warned.
TEST(Watch, TheInactivityWarningComesTheLeadOrHalfTheTimeoutBefore) {
    struct Row {
        std::uint16_t timeout, lead;
        std::uint32_t warnedAfter; // seconds without a key
        const char* warning;
    } rows[] = {
        {100, 30, 70, "the door ends in 30 seconds"}, // the lead, shorter than half
        {40, 30, 20, "the door ends in 20 seconds"},  // half the timeout, shorter than the lead
        {60, 10, 50, "the door ends in 10 seconds"},  // a lead the door set
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.timeout) + " s, lead " + std::to_string(row.lead));
        startLocalSession("STATUS OFF\r\nINACTIVITY " + std::to_string(row.timeout) + "\r\n");
        std::uint32_t started = 0, warnedAt = 0;
        Script script({{onScreen(row.warning), [&] { warnedAt = machineMillisOfDay(); }}});
        int code = runSession([&] {
            session.inactivityWarning = row.lead;
            started = machineMillisOfDay();
            PString<255> line;
            doorLineInput(line);
        });
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(script.done()) << sessionEndScreen;
        EXPECT_GE(warnedAt - started, row.warnedAfter * 1000);
        EXPECT_LT(warnedAt - started, row.warnedAfter * 1000 + 100);
        EXPECT_NE(sessionEndScreen.find("(*** Inactivity timeout ***)"), std::string::npos);
    }
}

TEST(Watch, SettingsAndTheirDefaults) {
    struct Row {
        std::string config;
        std::uint16_t inactivity, first, second;
    } rows[] = {
        {"", 0, 5, 1},
        {"INACTIVITY 120\r\n", 120, 5, 1},
        {"TIMEWARN 10 2\r\n", 0, 10, 2},
        {"TIMEWARN 3\r\n", 0, 3, 0},
        {"TIMEWARN 0\r\n", 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.config);
        startTestMachine();
        writeFile("QBXINF.CTL", "BBSTYPE SYSOP\r\n" + row.config);
        runAsProgram([] {
            sessionReset();
            readConfigFile("QBXINF.CTL");
        });
        EXPECT_EQ(session.inactivityTimeout, row.inactivity);
        EXPECT_EQ(session.timeWarnings[0], row.first);
        EXPECT_EQ(session.timeWarnings[1], row.second);
    }
}

} // namespace

namespace {

// A caller who hangs up while ANSI music plays on the sysop's speaker ends the door within a
// slice of the tune, not when twenty tunes of twenty seconds have played. On the host clock,
// whose delays look at the line: the first note has begun when he hangs up, and no other does.
TEST(Watch, AHangUpEndsTheMusic) {
    for (const SessionDriver& driver : sessionDrivers) {
        SCOPED_TRACE(driver.name);
        SocketCaller caller;
        TestMachine& m = startCallerSession(caller, std::string("STATUS OFF\r\n") + driver.config);
        m.settings.virtualClock = false;
        machineStart(m.settings, {});
        Script script({{onScreen("tunes"), [&] { caller.closePeer(); }}});
        int code = runSession([] {
            session.localAnsi = 1;
            doorWriteLine("tunes");
            speakerClearLog();
            for (int tune = 0; tune < 20; ++tune)
                doorWrite("\x1b[MT120L1EGEGEGEGEG\x0e"); // ten whole notes: 20 s
            doorWriteLine("after");
        });
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(script.done());
        EXPECT_NE(sessionEndScreen.find("Carrier Dropped, returning to BBS."), std::string::npos);
        EXPECT_EQ(sessionEndScreen.find("after"), std::string::npos);
        std::size_t tones = 0;
        for (const SpeakerEvent& e : speakerLog())
            if (e.frequency > 18) ++tones;
        EXPECT_EQ(tones, 1u) << "the note playing at the hang-up, then none";
    }
}

} // namespace
