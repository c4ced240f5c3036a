// The status line on the bottom row of the sysop's screen: the caller, the door and node, the
// time left; or the door's own row. Refreshed from the key wait and the watching waits, and with
// it the time limit is checked.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/session/session.h"

void refreshStatusLine();

// The door draws the status row itself from now on: at every refresh the kit calls `draw` with
// the row, its width and the session, the status colours set (STATFORE, STATBACK), and then
// checks the time limit as it does after its own row. The row is cleared once when a draw is
// set. nullptr gives the kit's own row back. The sysop's hot-keys and time keys stay the kit's.
void doorSetStatusLine(DoorStatusDraw draw);
// Writes on the status row from `column` (1-based), in the status colours or the ones given
// (-1: the status colour; with MONO the screen's own), on the sysop's screen only; control
// characters show as blanks and the text is cut before the row's last cell, which a glyph would
// scroll. The cursor, window and colours of the door's own output stay as they were.
void doorStatusWrite(std::uint8_t column, std::string_view text, std::int16_t foreground = -1,
                     std::int16_t background = -1);
