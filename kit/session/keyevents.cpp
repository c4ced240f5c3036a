// Keys as typed values, on the kit's key wait: the same carrier check, hot-keys and status line,
// and besides them the time warnings and the inactivity timeout.
#include "kit/session/keyevents.h"

#include "kit/session/input.h"
#include "kit/session/session.h"
#include "kit/session/watch.h"
#include "platform/crt.h"
#include "platform/machine.h"
#include "platform/pckeys.h"

namespace {

// The caller's key sequences after the escape, with their parameters as normalize() leaves them.
struct CallerKeySequence {
    std::string_view bytes;
    DoorKeyName name;
};
constexpr CallerKeySequence callerKeySequences[] = {
    // ANSI and VT100 cursor keys, in both of VT100's modes.
    {"[A", DoorKeyName::Up},
    {"[B", DoorKeyName::Down},
    {"[C", DoorKeyName::Right},
    {"[D", DoorKeyName::Left},
    {"OA", DoorKeyName::Up},
    {"OB", DoorKeyName::Down},
    {"OC", DoorKeyName::Right},
    {"OD", DoorKeyName::Left},
    // xterm's Home and End, in both modes; ANSI-BBS terminals' End, Insert, Page Up and Down.
    {"[H", DoorKeyName::Home},
    {"[F", DoorKeyName::End},
    {"OH", DoorKeyName::Home},
    {"OF", DoorKeyName::End},
    {"[K", DoorKeyName::End},
    {"[@", DoorKeyName::Insert},
    {"[V", DoorKeyName::PageUp},
    {"[U", DoorKeyName::PageDown},
    // VT220's editing keys (7 and 8: rxvt's Home and End).
    {"[1~", DoorKeyName::Home},
    {"[2~", DoorKeyName::Insert},
    {"[3~", DoorKeyName::Delete},
    {"[4~", DoorKeyName::End},
    {"[5~", DoorKeyName::PageUp},
    {"[6~", DoorKeyName::PageDown},
    {"[7~", DoorKeyName::Home},
    {"[8~", DoorKeyName::End},
    // Function keys: VT100's PF1 to PF4, VT220's and xterm's numbered ones, the Linux console's.
    {"OP", DoorKeyName::F1},
    {"OQ", DoorKeyName::F2},
    {"OR", DoorKeyName::F3},
    {"OS", DoorKeyName::F4},
    {"[11~", DoorKeyName::F1},
    {"[12~", DoorKeyName::F2},
    {"[13~", DoorKeyName::F3},
    {"[14~", DoorKeyName::F4},
    {"[15~", DoorKeyName::F5},
    {"[17~", DoorKeyName::F6},
    {"[18~", DoorKeyName::F7},
    {"[19~", DoorKeyName::F8},
    {"[20~", DoorKeyName::F9},
    {"[21~", DoorKeyName::F10},
    {"[23~", DoorKeyName::F11},
    {"[24~", DoorKeyName::F12},
    {"[[A", DoorKeyName::F1},
    {"[[B", DoorKeyName::F2},
    {"[[C", DoorKeyName::F3},
    {"[[D", DoorKeyName::F4},
    {"[[E", DoorKeyName::F5},
};

// More parameter bytes than this and the escape was no key's.
constexpr std::size_t maxParameterBytes = 8;
constexpr char escape = 27;

DoorKeyMatch lookUp(std::string_view afterEscape) {
    for (const CallerKeySequence& s : callerKeySequences)
        if (s.bytes == afterEscape) return {DoorKeyMatchState::Key, s.name};
    return {DoorKeyMatchState::Unknown, DoorKeyName::Character};
}

// What the key wait took is put back in front of the caller's type-ahead, to come as typed.
void giveBackToCaller(std::string_view bytes) {
    PString<255> queue(bytes);
    queue += session.remoteTypeAhead.view();
    session.remoteTypeAhead = queue;
}

// The next byte of a sequence, if the caller sends one within the escape wait.
bool nextCallerByte(std::uint8_t& c) {
    std::uint32_t start = machineMillisOfDay();
    for (;;) {
        if (takeRemoteChar(c)) return true;
        if (doorMillisSince(start) >= doorEscapeWaitMillis) return false;
        machineTest(); // idles until a byte comes or about a millisecond passes
    }
}

// How long a key wait may last (doorReadKeyWithin), from when: 0 for as long as it takes.
std::uint32_t waitLimit = 0, waitStart = 0;

// waitForKey with the time warnings and the inactivity timeout between its passes; 0 when the
// wait's limit has passed.
std::uint8_t watchedKeyWait() {
    std::uint16_t counter = 0;
    std::uint8_t key = 0;
    session.lastKeyRemote = 0;
    session.lastKeyExtended = 0;
    std::uint32_t idleSince = machineMillisOfDay();
    bool warned = false;
    for (;;) {
        if (keyWaitPass(key, counter)) {
            idleSince = machineMillisOfDay();
            warned = false;
        }
        if (key != 0) return key;
        if (waitLimit != 0 && doorMillisSince(waitStart) >= waitLimit) return 0;
        doorCheckTimeWarnings();
        if (doorNodeWatch != nullptr) doorNodeWatch(true);
        doorCheckInactivity(doorMillisSince(idleSince), warned);
    }
}

DoorKeySource lastSource() {
    return session.lastKeyRemote == 1 ? DoorKeySource::Caller : DoorKeySource::Sysop;
}

DoorKey characterKey(std::uint8_t c, DoorKeySource source) {
    return {DoorKeyName::Character, c, 0, source};
}

} // namespace

DoorKeyMatch doorMatchKeySequence(std::string_view bytes) {
    constexpr DoorKeyMatch partial{DoorKeyMatchState::Partial, DoorKeyName::Character};
    constexpr DoorKeyMatch alone{DoorKeyMatchState::NotASequence, DoorKeyName::Character};
    if (bytes.empty() || bytes[0] != escape) return alone;
    if (bytes.size() == 1) return partial;
    if (bytes[1] == 'O') return bytes.size() == 2 ? partial : lookUp(bytes.substr(1, 2));
    if (bytes[1] != '[') return alone;
    if (bytes.size() > 2 && bytes[2] == '[') // the Linux console's function keys
        return bytes.size() == 3 ? partial : lookUp(bytes.substr(1, 3));
    std::size_t end = 2;
    while (end < bytes.size() && bytes[end] >= 0x30 && bytes[end] <= 0x3F)
        ++end;
    if (end - 2 > maxParameterBytes) return alone;
    if (end == bytes.size()) return partial;
    char final = bytes[end];
    if (final < 0x40 || final > 0x7E) return alone;
    // xterm adds ";modifier"; a number before a letter is a count (ESC [ 2 D is still Left).
    std::string_view parameters = bytes.substr(2, end - 2);
    parameters = parameters.substr(0, parameters.find(';'));
    if (final != '~') parameters = {};
    char key[maxParameterBytes + 2];
    std::size_t n = 0;
    key[n++] = '[';
    for (char p : parameters)
        key[n++] = p;
    key[n++] = final;
    return lookUp(std::string_view(key, n));
}

DoorKeyName doorScanKeyName(std::uint8_t scan) {
    if (scan >= pcScan::f1 && scan <= pcScan::f10)
        return static_cast<DoorKeyName>(static_cast<int>(DoorKeyName::F1) + (scan - pcScan::f1));
    switch (scan) {
    case pcScan::up: return DoorKeyName::Up;
    case pcScan::down: return DoorKeyName::Down;
    case pcScan::left: return DoorKeyName::Left;
    case pcScan::right: return DoorKeyName::Right;
    case pcScan::home: return DoorKeyName::Home;
    case pcScan::end: return DoorKeyName::End;
    case pcScan::pageUp: return DoorKeyName::PageUp;
    case pcScan::pageDown: return DoorKeyName::PageDown;
    case pcScan::insert: return DoorKeyName::Insert;
    case pcScan::del: return DoorKeyName::Delete;
    case pcScan::f11: return DoorKeyName::F11;
    case pcScan::f12: return DoorKeyName::F12;
    default: return DoorKeyName::OtherScan;
    }
}

namespace {

// doorReadKey, ending with false once `limit` milliseconds have passed (0: never).
bool readKey(std::uint32_t limit, DoorKey& key) {
    session.lineCount = 1;
    struct Limit {
        std::uint32_t kept = waitLimit, keptStart = waitStart;
        explicit Limit(std::uint32_t ms) {
            waitLimit = ms;
            waitStart = machineMillisOfDay();
        }
        ~Limit() { waitLimit = kept, waitStart = keptStart; }
        Limit(const Limit&) = delete;
        Limit& operator=(const Limit&) = delete;
    } limited(limit);
    for (;;) {
        std::uint8_t k = 0;
        bool waited = false;
        if (!session.typeAhead.empty()) {
            k = static_cast<std::uint8_t>(session.typeAhead.popFront());
        } else if (session.pendingKey != 0) {
            k = session.pendingKey;
            session.pendingKey = 0;
        } else {
            k = watchedKeyWait();
            if (k == 0) return false; // the limit has passed
            waited = true;
            if (session.lastKeyExtended == 1) {
                key = {doorScanKeyName(k), 0, k, DoorKeySource::Sysop};
                return true;
            }
            if (k == 14) { // Ctrl-N: the macro becomes type-ahead
                session.typeAhead = session.macroText;
                continue;
            }
        }
        if (k == 0 || k == 1) continue;
        DoorKeySource source = lastSource();
        if (k != escape || !waited || source != DoorKeySource::Caller) {
            key = characterKey(k, source);
            return true;
        }
        char sequence[maxParameterBytes + 4] = {escape};
        std::size_t length = 1;
        for (;;) {
            DoorKeyMatch match = doorMatchKeySequence(std::string_view(sequence, length));
            if (match.state == DoorKeyMatchState::Key) {
                key = {match.name, 0, 0, source};
                return true;
            }
            if (match.state == DoorKeyMatchState::Unknown) break;
            std::uint8_t c;
            if (match.state == DoorKeyMatchState::NotASequence || length == sizeof sequence ||
                !nextCallerByte(c)) {
                giveBackToCaller(std::string_view(sequence + 1, length - 1));
                key = characterKey(escape, source);
                return true;
            }
            sequence[length++] = static_cast<char>(c);
        }
    }
}

} // namespace

DoorKey doorReadKey() {
    DoorKey key;
    readKey(0, key);
    return key;
}

bool doorReadKeyWithin(std::uint32_t ms, DoorKey& key) {
    return readKey(ms == 0 ? 1 : ms, key);
}
