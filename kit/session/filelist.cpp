/*
 * Reads a list of files line by line, takes each line as blank, continuation, heading or file
 * entry, and writes it to the caller in fixed columns. One Listing record passes through the
 * writing functions and carries the page count, the usable width, the folder and the two answers
 * that last for the whole list. Each line shown ends in endLine, which polls the keyboard and
 * counts the page. A stop there only sets a flag; the writers and the reading loop test it, so the
 * file is still closed and the session's setting put back at the one exit below the loop.
 */
#include "kit/session/filelist.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/comm/port.h"
#include "kit/session/input.h"
#include "kit/session/keyevents.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "kit/session/watch.h"
#include "platform/dos.h"

namespace {

// The columns of a file's line: its DOS name, its size, its date (MM-DD-YY), its description.
constexpr std::size_t nameWidth = 12;
constexpr std::size_t sizeWidth = 9;
constexpr std::size_t dateWidth = 8;
// 12 + 1 + 9 + 2 + 8 + 2 = 34. writeEntry writes these same gaps by hand, so a changed width or
// gap must be changed in both places or continuation lines no longer sit under the first.
constexpr std::size_t descriptionColumn = nameWidth + 1 + sizeWidth + 2 + dateWidth + 2;
constexpr std::uint16_t nameColour = 14, sizeColour = 3, dateColour = 2, headingColour = 11;
constexpr std::string_view pausePrompt = "Continue,Stop,Non-stop ? ";

struct Listing {
    std::uint16_t page = 23;   // lines between two pauses
    std::uint16_t written = 0; // since the last pause
    std::size_t width = 79;    // the caller's columns, the last one kept free
    std::string folder;        // the list's own, where its files are looked for
    // Neither flag is cleared again once set, so an answer given at one pause holds to the end of
    // the list.
    bool nonStop = false;
    bool stopped = false;
};

bool stopKey(const DoorKey& key) {
    if (key.name != DoorKeyName::Character) return false;
    std::uint8_t c = key.character;
    return c == 'S' || c == 's' || c == 27 || c == 3 || c == 11;
}

// The prompt is overwritten with as many blanks between two carriage returns, so the list goes on
// in the same screen row. A key that is neither N nor a stop key simply continues.
void pause(Listing& l) {
    doorSetForeground(session.defaultForeground);
    doorWrite(pausePrompt);
    DoorKey key = doorReadKey();
    doorWrite("\r" + std::string(pausePrompt.size(), ' ') + "\r");
    if (key.name != DoorKeyName::Character) return;
    if (key.character == 'N' || key.character == 'n') l.nonStop = true;
    if (stopKey(key)) l.stopped = true;
}

// The end of a line on the caller's screen: the watch, a key that stops or pauses, the page.
void endLine(Listing& l) {
    doorWriteLine();
    doorGiveTurn();
    if (doorKeyPressed()) {
        DoorKey key = doorReadKey();
        // Ctrl-S waits here for a second key, and that key is then tested too: S after Ctrl-S
        // stops the list.
        if (key.name == DoorKeyName::Character && key.character == 19) key = doorReadKey();
        if (stopKey(key)) { // what is still queued for the caller goes too
            portPurgeOutput();
            l.stopped = true;
            return;
        }
    }
    // The count starts again before the prompt; a stopped list has returned above and gets no
    // prompt.
    if (++l.written >= l.page && !l.nonStop) {
        l.written = 0;
        pause(l);
    }
}

void writeIn(std::uint16_t colour, std::string_view text) {
    doorSetForeground(colour);
    doorWrite(text);
}

// A character that may begin a DOS file name.
bool nameStart(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("_$~!#%&{}()@'^").find(static_cast<char>(c)) != std::string_view::npos;
}

// The result is a view into the caller's text, so that text must outlive it.
std::string_view trimmed(std::string_view text) {
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A description in lines of at most `room` characters, broken between words where it can be.
std::vector<std::string> wrapped(std::string_view text, std::size_t room) {
    // With room 10, "a long description" gives "a long", "descriptio" and "n". Runs of blanks
    // shrink to one, since the empty words between them are skipped. Room must be at least 1: at 0
    // the cutting loop would remove nothing and never end.
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view word = text.substr(at, end - at);
        at = end + 1;
        if (word.empty()) continue;
        if (!line.empty() && line.size() + 1 + word.size() > room) {
            lines.push_back(line);
            line.clear();
        }
        while (word.size() > room) { // longer than a whole line: cut
            if (!line.empty()) {
                lines.push_back(line);
                line.clear();
            }
            lines.emplace_back(word.substr(0, room));
            word.remove_prefix(room);
        }
        if (!line.empty()) line += ' ';
        line += word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Description lines from the column of descriptions; the first goes on the line begun already.
void writeDescription(Listing& l, std::string_view text, bool lineBegun) {
    // At the full width of 79 this leaves 79 - 34 = 45 characters; the 1 keeps the room above
    // zero, as wrapped needs.
    std::size_t room = l.width > descriptionColumn ? l.width - descriptionColumn : 1;
    std::vector<std::string> lines = wrapped(text, room);
    // An entry without a description still has its name and figures on the row, which must be
    // ended and counted; an empty continuation line writes nothing.
    if (lines.empty() && lineBegun) endLine(l);
    for (const std::string& line : lines) {
        if (l.stopped) return;
        if (!lineBegun) doorWrite(std::string(descriptionColumn, ' '));
        lineBegun = false;
        writeIn(session.defaultForeground, line);
        endLine(l);
    }
}

std::string twoDigits(unsigned n) {
    // Only the last two digits are kept: 7 gives "07", 1999 gives "99".
    return {static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
}

std::string rightAligned(std::string text, std::size_t width) {
    // A text that is already too long comes back whole, not cut.
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

void writeEntry(Listing& l, std::string_view name, std::string_view description) {
    writeIn(nameColour, name);
    if (name.size() > nameWidth) { // a host's long name: the figures on a line of their own
        endLine(l);
        if (l.stopped) return;
        doorWrite(std::string(nameWidth, ' '));
    } else {
        // A name of exactly 12 characters gets no padding here; the blank before the size keeps
        // them apart.
        doorWrite(std::string(nameWidth - name.size(), ' '));
    }
    DosFileStamp stamp;
    if (dosFileStamp(l.folder + std::string(name), stamp)) {
        writeIn(sizeColour, " " + rightAligned(std::to_string(stamp.size), sizeWidth) + "  ");
        writeIn(dateColour, twoDigits(stamp.month) + "-" + twoDigits(stamp.day) + "-" +
                                twoDigits(stamp.year) + "  ");
    } else {
        writeIn(sizeColour,
                " " + rightAligned("offline", sizeWidth) + "  " + std::string(dateWidth + 2, ' '));
    }
    writeDescription(l, description, true);
}

} // namespace

void doorListFiles(std::string_view listName) {
    Listing l;
    std::uint8_t lines = session.caller.screenLines;
    // One row is left for the prompt: 24 screen lines give pages of 23. A length of 0 or 1 falls
    // back to 23.
    l.page = lines >= 2 ? static_cast<std::uint16_t>(lines - 1) : 23;
    std::uint8_t columns = session.caller.screenColumns;
    // 72 columns give a width of 71; below 60 or from 80 up the width stays 79.
    if (columns >= 60 && columns < 80) l.width = columns - 1u;
    std::size_t slash = listName.find_last_of("\\/:");
    // The separator stays in the folder, so a file name can be appended directly; "C:FILES.BBS"
    // gives "C:". Without one the folder is empty and names are looked up as they stand.
    if (slash != std::string_view::npos) l.folder = std::string(listName.substr(0, slash + 1));

    TextFile file;
    if (textOpen(file, listName) != 0) {
        doorWriteLine("File " + std::string(listName) + " missing - please inform sysop");
        return;
    }
    std::uint8_t savedMore = session.moreEnabled;
    session.moreEnabled = 0; // the list pauses by its own pages
    bool entrySeen = false;
    while (!l.stopped && !textEof(file)) {
        PString<255> read;
        textReadLine(file, read);
        std::string line(read.view());
        std::replace(line.begin(), line.end(), '\t', ' ');
        std::string_view text = line;
        // Blank lines are taken out first, so the tests below can look at the first character.
        // Neither they nor headings clear entrySeen, so an indented line after them still counts
        // as description.
        if (trimmed(text).empty()) {
            endLine(l);
        } else if (text.front() == ' ' && entrySeen) {
            text = trimmed(text);
            if (text.front() == '|' || text.front() == '+') text = trimmed(text.substr(1));
            writeDescription(l, text, false);
        } else if (!nameStart(static_cast<unsigned char>(text.front()))) {
            // Indented lines before the first entry land here as well. A heading is cut at the
            // width, not wrapped.
            writeIn(headingColour, trimmed(text).substr(0, l.width));
            endLine(l);
        } else {
            // Without a blank the whole line is the name and the description is empty.
            std::size_t blank = text.find(' ');
            std::string_view name = text.substr(0, blank);
            std::string_view description =
                blank == std::string_view::npos ? std::string_view() : trimmed(text.substr(blank));
            writeEntry(l, name, description);
            entrySeen = true;
        }
    }
    textClose(file);
    session.moreEnabled = savedMore;
    doorSetForeground(session.defaultForeground);
}
