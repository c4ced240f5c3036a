// The message editor: a text of lines for the caller to write or change. An ANSI caller edits on
// a full screen; a caller without ANSI types line by line with a few commands. Below it, the
// editing model both work on: a buffer of lines and a cursor, and the operations on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct DoorEditor {
    // The top row of the full screen and the first line of the line editor; empty: none.
    std::string_view title = {};
    // Characters a line holds; a word typed past it moves to a new line. At least 10; cut to
    // the caller's screen, short of its last column.
    std::uint8_t width = 75;
    // The most lines the text may have; typing, a new line or a word moving down stop there.
    std::uint16_t maxLines = 100;
    // The full screen's colours: the text, and the title and status rows.
    std::uint8_t foreground = 7, background = 0;
    std::uint8_t barForeground = 15, barBackground = 1;
};

// Lets the caller edit `lines`, which hold the initial text on entry (empty: a new text). True
// when the caller saves: `lines` then hold the text (blanks at the lines' ends and empty lines
// at its end dropped); false when the caller aborts, `lines` untouched. Control characters in
// the initial text are dropped, a tab becomes a blank, a line longer than the width is wrapped.
//
// An ANSI caller: the cursor keys, Home, End, Page Up, Page Down (and Ctrl-E, Ctrl-X, Ctrl-S,
// Ctrl-D), Insert or Ctrl-V toggles insert and overwrite (insert first), Enter splits the line,
// Backspace at a line's start and Delete at its end join two lines, Ctrl-Y deletes the line;
// Escape or Ctrl-Z asks: S saves, A aborts, any other key goes on editing. The sysop's Up and
// Down stay the time keys (Ctrl-E and Ctrl-X move there). Ends with a clear screen in the normal
// colours.
// A caller without ANSI types lines; a word typed past the width moves to the next line. A line
// of its own that is a command: /S saves, /A aborts (after a question), /L lists the text with
// its line numbers, /D N deletes line N (/D alone the last), /? lists the commands.
// Watches as doorReadKey does; after a time warning or the sysop's chat the screen (or the line
// being typed) is drawn again.
bool doorEditText(std::vector<std::string>& lines, const DoorEditor& editor = {});

// ---- The editing model ----

struct DoorEditBuffer {
    std::vector<std::string> lines{std::string()}; // never empty
    std::size_t row = 0;                           // the cursor: a line of `lines`
    std::size_t column = 0;                        // and a place in it, 0 to its length
    std::size_t width = 75;                        // at least 1
    std::size_t maxLines = 100;                    // at least 1
    bool insert = true;                            // false: typing overwrites
};

// Where a line longer than `width` breaks: it keeps `keep` characters and the rest starts at
// `restFrom` (the blank between them dropped). At the last blank that leaves at most `width`;
// without one, at `width` (the word is cut).
struct DoorEditBreak {
    std::size_t keep;
    std::size_t restFrom;
};
DoorEditBreak doorEditBreakAt(std::string_view line, std::size_t width);

// The buffer of a text: control characters dropped, tabs as blanks, long lines wrapped (the
// limit does not cut a longer initial text, it only stops it growing); the cursor at its end.
DoorEditBuffer doorEditLoad(const std::vector<std::string>& lines, std::size_t width,
                            std::size_t maxLines);
// The text to store: the lines without blanks at their ends, the empty ones at the end dropped.
std::vector<std::string> doorEditResult(const DoorEditBuffer& buffer);

// A character typed at the cursor (inserted, or over the one there): a line that grows past the
// width breaks and its end moves to a new line below, the cursor with it when it was there.
// False, and nothing changed, when that new line would pass the line limit.
bool doorEditType(DoorEditBuffer& buffer, char c);
// Enter: the line splits at the cursor, the cursor to the start of the new line. False at the
// line limit.
bool doorEditSplit(DoorEditBuffer& buffer);
// Backspace: the character before the cursor goes; at a line's start the line joins the one above.
void doorEditBackspace(DoorEditBuffer& buffer);
// Delete: the character under the cursor goes; at a line's end the next line joins this one.
void doorEditDelete(DoorEditBuffer& buffer);
// Two lines join as far as the width lets them: the lower line's words move up while they fit,
// and the lower line goes once it is empty. `row` is the upper line.
void doorEditJoin(DoorEditBuffer& buffer, std::size_t row);
// Ctrl-Y: the cursor's line goes (the only line is emptied); the cursor to the start of the line
// that takes its place.
void doorEditDeleteLine(DoorEditBuffer& buffer);

enum class DoorEditMove : std::uint8_t {
    Up,
    Down,
    Left,  // at a line's start: the end of the line above
    Right, // at a line's end: the start of the line below
    Home,
    End,
    PageUp,   // `page` lines up
    PageDown, // `page` lines down
};
// Moves the cursor; a column past the end of the line it lands on becomes the line's end.
void doorEditMoveCursor(DoorEditBuffer& buffer, DoorEditMove move, std::size_t page = 1);
