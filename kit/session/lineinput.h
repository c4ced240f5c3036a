// The caller's line input with editing, from the caller and the sysop's keyboard together.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/pstring.h"

// Every member has its default, so that a door names only what it changes
// (`{.maxLength = 2}`) without a warning of -Wextra.
struct DoorLineField {
    // At most this many characters (1 to 255); for an ANSI caller no more than the row has room
    // for, up to the column before the last.
    std::uint8_t maxLength = 255;
    // The characters that may be typed; empty: every printable character (32 to 126, 128 to 254).
    std::string_view allowed{};
    // The field's colours; -1: the normal colours (defaultForeground, defaultBackground).
    std::int16_t foreground = -1;
    std::int16_t background = -1;
};

// Reads a line into `line`, which holds the initial text (cut to maxLength) on entry. An ANSI
// caller edits anywhere: Left, Right, Home, End, Insert (toggles insert and overwrite, insert
// first), Delete, Backspace; a caller without ANSI edits at the end only (Backspace). Ctrl-Y
// clears, Enter accepts (true), Escape cancels (false, `line` back to the initial text). Both
// end with the normal colours and a line end. Watches as doorReadKey does.
bool doorLineInput(PString<255>& line, const DoorLineField& field = {});
