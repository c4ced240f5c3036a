// Keys as typed values: the caller's escape sequences over a real line with either driver, the
// sequence table itself, and the sysop's extended keys told from letters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/comm/port.h"
#include "kit/session/input.h"
#include "kit/session/keyevents.h"
#include "kit/session/session.h"
#include "platform/crt.h"
#include "platform/machine.h"
#include "platform/pckeys.h"
#include "tests/caller_port.h"
#include "tests/serial_fixtures.h"

namespace {

using N = DoorKeyName;

DoorKey callerKey(N name) {
    return {name, 0, 0, DoorKeySource::Caller};
}
DoorKey callerChar(char c) {
    return {N::Character, static_cast<std::uint8_t>(c), 0, DoorKeySource::Caller};
}
DoorKey sysopKey(N name, std::uint8_t scan) {
    return {name, 0, scan, DoorKeySource::Sysop};
}
DoorKey sysopChar(char c) {
    return {N::Character, static_cast<std::uint8_t>(c), 0, DoorKeySource::Sysop};
}

std::string describe(const DoorKey& k) {
    return "name " + std::to_string(static_cast<int>(k.name)) + " char " +
           std::to_string(k.character) + " scan " + std::to_string(k.scan) +
           (k.source == DoorKeySource::Caller ? " caller" : " sysop");
}

struct CallerRow {
    std::string sent;
    std::vector<DoorKey> read;
};

const std::vector<CallerRow> callerRows = {
    // ANSI and VT100 cursor keys, both modes; a count or an xterm modifier changes nothing.
    {"\x1b[A", {callerKey(N::Up)}},
    {"\x1b[B", {callerKey(N::Down)}},
    {"\x1b[C", {callerKey(N::Right)}},
    {"\x1b[D", {callerKey(N::Left)}},
    {"\x1bOA", {callerKey(N::Up)}},
    {"\x1bOB", {callerKey(N::Down)}},
    {"\x1bOC", {callerKey(N::Right)}},
    {"\x1bOD", {callerKey(N::Left)}},
    {"\x1b[2D", {callerKey(N::Left)}},
    {"\x1b[1;5C", {callerKey(N::Right)}},
    // Home and End in their forms.
    {"\x1b[H", {callerKey(N::Home)}},
    {"\x1b[F", {callerKey(N::End)}},
    {"\x1bOH", {callerKey(N::Home)}},
    {"\x1bOF", {callerKey(N::End)}},
    {"\x1b[1~", {callerKey(N::Home)}},
    {"\x1b[4~", {callerKey(N::End)}},
    {"\x1b[7~", {callerKey(N::Home)}},
    {"\x1b[8~", {callerKey(N::End)}},
    {"\x1b[K", {callerKey(N::End)}},
    // VT220's editing keys, ANSI-BBS's.
    {"\x1b[2~", {callerKey(N::Insert)}},
    {"\x1b[3~", {callerKey(N::Delete)}},
    {"\x1b[3;2~", {callerKey(N::Delete)}},
    {"\x1b[5~", {callerKey(N::PageUp)}},
    {"\x1b[6~", {callerKey(N::PageDown)}},
    {"\x1b[@", {callerKey(N::Insert)}},
    {"\x1b[V", {callerKey(N::PageUp)}},
    {"\x1b[U", {callerKey(N::PageDown)}},
    // Function keys.
    {"\x1bOP", {callerKey(N::F1)}},
    {"\x1bOQ", {callerKey(N::F2)}},
    {"\x1bOR", {callerKey(N::F3)}},
    {"\x1bOS", {callerKey(N::F4)}},
    {"\x1b[11~", {callerKey(N::F1)}},
    {"\x1b[12~", {callerKey(N::F2)}},
    {"\x1b[13~", {callerKey(N::F3)}},
    {"\x1b[14~", {callerKey(N::F4)}},
    {"\x1b[15~", {callerKey(N::F5)}},
    {"\x1b[17~", {callerKey(N::F6)}},
    {"\x1b[18~", {callerKey(N::F7)}},
    {"\x1b[19~", {callerKey(N::F8)}},
    {"\x1b[20~", {callerKey(N::F9)}},
    {"\x1b[21~", {callerKey(N::F10)}},
    {"\x1b[23~", {callerKey(N::F11)}},
    {"\x1b[24~", {callerKey(N::F12)}},
    {"\x1b[[A", {callerKey(N::F1)}},
    {"\x1b[[E", {callerKey(N::F5)}},
    // Keys in a row, characters between them.
    {"a\x1b[Ab\x1b[3~c",
     {callerChar('a'), callerKey(N::Up), callerChar('b'), callerKey(N::Delete), callerChar('c')}},
    // An escape that begins no sequence, two escapes, an escape alone (after the short wait).
    {"\x1bx", {callerChar('\x1b'), callerChar('x')}},
    {"\x1b\x1b[A", {callerChar('\x1b'), callerKey(N::Up)}},
    {"\x1b", {callerChar('\x1b')}},
    {"\x1b[", {callerChar('\x1b'), callerChar('[')}},
    // Unknown whole sequences vanish; a parameter flood is no sequence.
    {"\x1b[Zs", {callerChar('s')}},
    {"\x1bOxs", {callerChar('s')}},
    {"\x1b[99~t", {callerChar('t')}},
    {"\x1b[123456789",
     {callerChar('\x1b'), callerChar('['), callerChar('1'), callerChar('2'), callerChar('3'),
      callerChar('4'), callerChar('5'), callerChar('6'), callerChar('7'), callerChar('8'),
      callerChar('9')}},
    // Ctrl-A and Ctrl-N (with no macro) never come, as with doorReadChar; a 0 byte neither.
    {"\x01q", {callerChar('q')}},
    {"\x0er", {callerChar('r')}},
    {std::string("\0c", 2), {callerChar('c')}},
    {"\r\b\x7f", {callerChar('\r'), callerChar('\b'), callerChar('\x7f')}},
};

TEST(KeyEvents, CallerSequencesDecodedOverARealLine) {
    for (bool fossil : {true, false}) {
        for (const CallerRow& row : callerRows) {
            SCOPED_TRACE(std::string(fossil ? "FOSSIL " : "INTERNAL ") + "\\e" +
                         row.sent.substr(row.sent.empty() ? 0 : 1));
            SocketCaller caller;
            startMachineWithLines({caller.comLine(), "", "", ""});
            openCallerPort(fossil);
            caller.send(row.sent);
            pointsUntil([] { return portCharReady(); });
            for (const DoorKey& expected : row.read) {
                DoorKey got = doorReadKey();
                EXPECT_EQ(got, expected) << describe(got);
            }
            EXPECT_FALSE(doorKeyPressed());
            EXPECT_TRUE(session.remoteTypeAhead.empty());
            portClose();
        }
    }
}

// A sequence whose bytes come apart is one key while the rest comes within the short wait, and
// an escape and a letter when it comes later.
TEST(KeyEvents, TheLoneEscapeWaitIsOnTheMachinesClock) {
    struct Row {
        std::uint32_t gapMillis;
        std::vector<DoorKey> read;
    } rows[] = {
        {doorEscapeWaitMillis / 2, {callerKey(N::Up)}},
        {doorEscapeWaitMillis * 3, {callerChar('\x1b'), callerChar('['), callerChar('A')}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.gapMillis);
        SocketCaller caller;
        startMachineWithLines({caller.comLine(), "", "", ""});
        openCallerPort(false);
        caller.send("\x1b");
        pointsUntil([] { return portCharReady(); });
        std::uint32_t start = machineMillisOfDay();
        bool sent = false;
        int hook = machineAddPointHook([&] {
            if (!sent && machineMillisOfDay() - start >= row.gapMillis) {
                sent = true;
                caller.send("[A");
                machineNoteActivity();
            }
        });
        for (const DoorKey& expected : row.read) {
            DoorKey got = doorReadKey();
            EXPECT_EQ(got, expected) << describe(got);
        }
        machineRemovePointHook(hook);
        portClose();
    }
}

TEST(KeyEvents, SequenceTableMatchStates) {
    using S = DoorKeyMatchState;
    struct Row {
        std::string bytes;
        S state;
        N name;
    } rows[] = {
        {"\x1b", S::Partial, N::Character},
        {"\x1b[", S::Partial, N::Character},
        {"\x1bO", S::Partial, N::Character},
        {"\x1b[1", S::Partial, N::Character},
        {"\x1b[1;5", S::Partial, N::Character},
        {"\x1b[[", S::Partial, N::Character},
        {"\x1b[A", S::Key, N::Up},
        {"\x1b[24~", S::Key, N::F12},
        {"\x1bOS", S::Key, N::F4},
        {"\x1b[Z", S::Unknown, N::Character},
        {"\x1b[9~", S::Unknown, N::Character},
        {"\x1bx", S::NotASequence, N::Character},
        {"x", S::NotASequence, N::Character},
        {"\x1b[\r", S::NotASequence, N::Character},
        {"\x1b[123456789", S::NotASequence, N::Character},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes.substr(1));
        DoorKeyMatch m = doorMatchKeySequence(row.bytes);
        EXPECT_EQ(m.state, row.state);
        EXPECT_EQ(m.name, row.name);
    }
}

// The sysop's extended keys are named keys, never the letters their scan codes share (Home is
// 71 like 'G'); an unbound Alt-letter keeps its scan code; Up and Down stay the time keys.
TEST(KeyEvents, SysopExtendedKeysAreToldFromLetters) {
    SocketCaller caller;
    startMachineWithLines({caller.comLine(), "", "", ""});
    openCallerPort(true);
    struct Press {
        std::uint8_t ascii, scan;
    };
    const std::vector<Press> presses = {
        {0, pcScan::home},
        {'G', 34},
        {0, pcScan::f1},
        {';', 39},
        {0, pcScan::left},
        {'K', 37},
        {0, pcScan::right},
        {0, pcScan::end},
        {0, pcScan::pageUp},
        {0, pcScan::pageDown},
        {0, pcScan::insert},
        {0, pcScan::del},
        {0, pcScan::up},
        {0, pcScan::down},
        {0, pcScan::up},
        {0, pcScan::f10},
        {0, pcScan::f11},
        {0, pcScan::f12},
        {0, 16},
        {'\r', pcScan::enter},
    };
    const std::vector<DoorKey> expected = {
        sysopKey(N::Home, pcScan::home),
        sysopChar('G'),
        sysopKey(N::F1, pcScan::f1),
        sysopChar(';'),
        sysopKey(N::Left, pcScan::left),
        sysopChar('K'),
        sysopKey(N::Right, pcScan::right),
        sysopKey(N::End, pcScan::end),
        sysopKey(N::PageUp, pcScan::pageUp),
        sysopKey(N::PageDown, pcScan::pageDown),
        sysopKey(N::Insert, pcScan::insert),
        sysopKey(N::Delete, pcScan::del),
        sysopKey(N::F10, pcScan::f10),
        sysopKey(N::F11, pcScan::f11),
        sysopKey(N::F12, pcScan::f12),
        sysopKey(N::OtherScan, 16),
        sysopChar('\r'),
    };
    static int altSRuns = 0;
    altSRuns = 0;
    static PString<255> label("Count");
    session.hotKeyHandler['S' - 'A'] = [] { ++altSRuns; };
    session.hotKeyLabel['S' - 'A'] = &label;
    crtPushKey(0, 31); // Alt-S runs its handler and never reaches the door
    for (const Press& p : presses)
        crtPushKey(p.ascii, p.scan);
    for (const DoorKey& want : expected) {
        DoorKey got = doorReadKey();
        EXPECT_EQ(got, want) << describe(got);
    }
    EXPECT_EQ(session.timeAdjust, 2); // Up, Down, Up
    EXPECT_EQ(altSRuns, 1);
    // doorReadChar keeps its own behaviour: the scan code, as a letter would come.
    crtPushKey(0, pcScan::home);
    std::uint8_t key = 0;
    doorReadChar(key);
    EXPECT_EQ(key, pcScan::home);
    portClose();
}

// A key wait with a limit gives the key that comes in time, and otherwise ends after the limit
// on the machine's clock; a key that is used up in the wait (the sysop's time key) is no key.
TEST(KeyEvents, AKeyWaitWithALimitEndsWithoutAKey) {
    struct Row {
        const char* name;
        std::string sent; // by the caller, before the wait
        bool sysopUp;     // the sysop's Up arrow, before the wait
        bool got;
        DoorKey key;
    } rows[] = {
        {"nothing typed", "", false, false, {}},
        {"the sysop's time key alone", "", true, false, {}},
        {"a caller's letter", "x", false, true, callerChar('x')},
        {"a caller's cursor key", "\x1b[A", false, true, callerKey(N::Up)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SocketCaller caller;
        startMachineWithLines({caller.comLine(), "", "", ""});
        openCallerPort(false);
        if (!row.sent.empty()) {
            caller.send(row.sent);
            pointsUntil([] { return portCharReady(); });
        }
        if (row.sysopUp) crtPushKey(0, pcScan::up);
        std::uint32_t start = machineMillisOfDay();
        DoorKey key;
        EXPECT_EQ(doorReadKeyWithin(200, key), row.got);
        if (row.got) {
            EXPECT_EQ(key, row.key) << describe(key);
        } else {
            EXPECT_GE(machineMillisOfDay() - start, 200u);
        }
        EXPECT_EQ(session.timeAdjust, row.sysopUp ? 2 : 0);
        portClose();
    }
}

TEST(KeyEvents, TypeAheadAndTheMacroComeFirstAsDoorReadCharGivesThem) {
    SocketCaller caller;
    startMachineWithLines({caller.comLine(), "", "", ""});
    openCallerPort(false);
    session.macroText = "hi";
    caller.send("\x0e\x1b[D");
    pointsUntil([] { return portCharReady(); });
    EXPECT_EQ(doorReadKey().character, 'h');
    EXPECT_EQ(doorReadKey().character, 'i');
    EXPECT_EQ(doorReadKey(), callerKey(N::Left));
    session.remoteTypeAhead = "\x1b[B";
    EXPECT_EQ(doorReadKey(), callerKey(N::Down));
    portClose();
}

} // namespace
