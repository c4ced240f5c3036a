// Keys as typed values: a character or a named key, and which side typed it. The caller's
// terminal sends its cursor and function keys as escape sequences (ANSI-BBS, VT100/VT220,
// xterm); the sysop's keyboard as extended keys (0 and a scan code). Both come out the same.
#pragma once

#include <cstdint>
#include <string_view>

enum class DoorKeyName : std::uint8_t {
    Character, // a character key: `character` holds it (Enter 13, Backspace 8, Escape 27, ...)
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    Delete,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    OtherScan, // a sysop's extended key without a name here (an unbound Alt-letter): see `scan`
};

enum class DoorKeySource : std::uint8_t { Caller, Sysop };

struct DoorKey {
    DoorKeyName name = DoorKeyName::Character;
    std::uint8_t character = 0; // with DoorKeyName::Character: the code page 437 character
    std::uint8_t scan = 0;      // a sysop's extended key: its scan code (platform/pckeys.h)
    DoorKeySource source = DoorKeySource::Caller;
    friend bool operator==(const DoorKey&, const DoorKey&) = default;
};

// Waits for the next key from the caller or the sysop and returns it whole. Watches as the key
// wait does (carrier, time limit, status line, hot-keys; the sysop's Up and Down arrows stay the
// time keys), and also gives the time warnings and the inactivity timeout (kit/session/watch.h).
// A lone escape from the caller is told from a sequence by a short wait on the machine's clock
// (`doorEscapeWaitMillis`); an unknown sequence is dropped whole. Like doorReadChar: type-ahead
// first, Ctrl-N types `macroText`, Ctrl-A never comes; no pause after a key.
DoorKey doorReadKey();
// The same for at most `ms` milliseconds of the machine's clock: true with the key, false when
// none came in time (a loop of the door's own that also serves something else, a chat between
// nodes). The sysop's hot-keys and time keys run meanwhile, as in doorReadKey.
bool doorReadKeyWithin(std::uint32_t ms, DoorKey& key);

// How long a lone escape from the caller waits for the rest of a sequence, in milliseconds.
inline constexpr std::uint32_t doorEscapeWaitMillis = 50;

// The caller's key sequences, one table looked up here. `bytes` starts with the escape.
enum class DoorKeyMatchState : std::uint8_t {
    Partial,      // a beginning of a sequence: more bytes may come
    Key,          // a whole sequence of a known key: `name`
    Unknown,      // a whole sequence of no key the kit knows: dropped
    NotASequence, // the escape stands alone; the bytes after it are characters
};
struct DoorKeyMatch {
    DoorKeyMatchState state = DoorKeyMatchState::NotASequence;
    DoorKeyName name = DoorKeyName::Character;
};
DoorKeyMatch doorMatchKeySequence(std::string_view bytes);

// The named key of a sysop's scan code, or OtherScan.
DoorKeyName doorScanKeyName(std::uint8_t scan);
