// Waits that watch as the key wait does: the carrier, the time limit, the status line and the
// sysop's hot-keys (and time keys), for a door's own pauses and loops; the warnings to the caller
// before the time limit and before the inactivity timeout.
#pragma once

#include <cstdint>
#include <string_view>

// Pauses `ms` milliseconds of the machine's clock, watching all the while. Keys typed meanwhile
// stay for the next read, except the sysop's hot-keys and time keys, which run.
void doorPause(std::uint32_t ms);
// One turn of the watch, for a door's own loop: carrier, the sysop's hot-keys, the status line
// (and with it the time limit) at most once a second, the time warnings. Never waits for a key;
// a turn with nothing to do gives the machine about a millisecond, as a key test does.
void doorGiveTurn();

// The time warnings: each of `session.timeWarnings` (minutes, 0 off) once the caller's minutes
// left fall to it; given again only after the sysop's time keys raised the time above it.
void doorCheckTimeWarnings();
// The turn of the lines and chat requests from other nodes (kit/nodes/nodes.h), run after the
// time warnings wherever they are checked; none until the door is known to other nodes.
// `keyWait`: the door waits for a key (a chat may be asked), not in a pause, a loop of its own or
// a lock wait, where it may hold a lock that others wait for (only lines are shown).
extern void (*doorNodeWatch)(bool keyWait);

// A line for the caller from the kit's watch (a warning, the timeout's message): on a line of
// its own, in the normal colours; an open input field is drawn again after it.
void doorNoticeLine(std::string_view text);
// The notice line being written, while its open field draws itself again (a full screen shows it
// on a row of its own); empty at any other time.
std::string_view doorCurrentNotice();

// The input field that doorNoticeLine draws again after its line (the line input's), or none.
using DoorFieldRedraw = void (*)();
void doorOpenField(DoorFieldRedraw redraw);
void doorCloseField();
// Draws an open input field again on a line of its own, after the normal colours, as after a
// notice line: for the kit when a sysop's key has written on the caller's screen (chat, the
// shell's and the help box's stand-by lines). Nothing without an open field.
void doorRedrawField();
// Leaves an open input field for good (the time limit's end): the normal colours and a line end,
// so that what follows starts on a line of its own. Nothing without an open field.
void doorLeaveField();

// The inactivity timeout of a key wait that has had no key for `idleMillis`: the warning once
// (`warned` notes it), then "(*** Inactivity timeout ***)" and the end of the program with code 0.
void doorCheckInactivity(std::uint32_t idleMillis, bool& warned);
// Milliseconds of the machine's clock since `then` (a machineMillisOfDay value), across midnight.
std::uint32_t doorMillisSince(std::uint32_t then);
