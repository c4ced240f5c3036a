// What the caller's terminal is, asked of the terminal itself: ANSI (it reports its cursor),
// RIPscrip, UTF-8 (a two-byte character takes it one column), and its screen's size.
#pragma once

#include <cstdint>

struct DoorTerminal {
    bool asked = false;    // the terminal was asked (not in a local session)
    bool answered = false; // it reported its cursor: it takes ANSI
    bool rip = false;      // it answered as a RIPscrip terminal
    bool utf8 = false;     // it counts a UTF-8 character as one column, or the line sends UTF-8
    std::uint16_t columns = 0, rows = 0; // its screen, where it said; 0 where it did not
};

// How long the terminal has to answer by default, in milliseconds of the machine's clock. A
// terminal that answers ends the wait at once; one that does not costs the whole of it.
inline constexpr std::uint32_t doorDetectWaitMillis = 1500;

// Asks the caller's terminal, waiting at most `waitMillis` for each answer. The questions go to the
// caller only, on the line the cursor is on: that line is left blank on both screens with the
// cursor at its start (best asked before the door's first screen). The status line is refreshed
// (and the time limit checked) as it starts; the sysop's keys wait until it has its answers.
// Watches the carrier while it waits; what the caller types meanwhile stays for the door's next
// key. A line with the utf8 option (or utf8=auto that found UTF-8) already sends UTF-8: it counts
// as the answer. Nothing changes in the session: the drop file's graphics level stays until the
// door takes the answer with doorUseTerminal.
DoorTerminal doorDetectTerminal(std::uint32_t waitMillis = doorDetectWaitMillis);

// Takes the answer for the rest of the session: an ANSI terminal gets ANSI colour (a drop file's
// level 4, with music, stays), one that did not answer plain text; the caller's screen length
// and width where the terminal said them (the "<More>" pause follows the length); and a UTF-8
// terminal on a line that does not translate gets its text as UTF-8 from here on. Does nothing
// with an answer that was not asked.
void doorUseTerminal(const DoorTerminal& terminal);
