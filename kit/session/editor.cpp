// The message editor. The full screen keeps a copy of what each of its rows shows the caller and
// sends only where a row changed, so a key typed costs a few bytes even on a slow line; the line
// editor only ever writes at the end of the line being typed, as a plain terminal can.
#include "kit/session/editor.h"

#include <algorithm>
#include <string>

#include "kit/session/input.h"
#include "kit/session/keyevents.h"
#include "kit/session/menus.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "kit/session/watch.h"
#include "platform/crt.h"

// ---- The editing model ----

namespace {

void clampColumn(DoorEditBuffer& b) {
    b.column = std::min(b.column, b.lines[b.row].size());
}

bool printable(unsigned char c) {
    return c >= 32 && c != 127 && c != 255;
}

} // namespace

DoorEditBreak doorEditBreakAt(std::string_view line, std::size_t width) {
    std::size_t blank = line.rfind(' ', width);
    if (blank != std::string_view::npos) {
        std::size_t keep = blank;
        while (keep > 0 && line[keep - 1] == ' ')
            --keep;
        if (keep > 0) return {keep, blank + 1};
    }
    return {width, width};
}

DoorEditBuffer doorEditLoad(const std::vector<std::string>& lines, std::size_t width,
                            std::size_t maxLines) {
    DoorEditBuffer b;
    b.width = std::max<std::size_t>(width, 1);
    b.maxLines = std::max<std::size_t>(maxLines, 1);
    b.lines.clear();
    for (const std::string& given : lines) {
        std::string line;
        for (char c : given)
            if (c == '\t')
                line += ' ';
            else if (printable(static_cast<unsigned char>(c)))
                line += c;
        while (line.size() > b.width) {
            DoorEditBreak at = doorEditBreakAt(line, b.width);
            b.lines.push_back(line.substr(0, at.keep));
            line.erase(0, at.restFrom);
        }
        b.lines.push_back(line);
    }
    if (b.lines.empty()) b.lines.emplace_back();
    b.row = b.lines.size() - 1;
    b.column = b.lines[b.row].size();
    return b;
}

namespace {

// The text to store: no blanks at the lines' ends, no empty lines at its end.
std::vector<std::string> storedText(std::vector<std::string> text) {
    for (std::string& line : text)
        line.erase(line.find_last_not_of(' ') + 1);
    while (!text.empty() && text.back().empty())
        text.pop_back();
    return text;
}

} // namespace

std::vector<std::string> doorEditResult(const DoorEditBuffer& buffer) {
    return storedText(buffer.lines);
}

bool doorEditType(DoorEditBuffer& b, char c) {
    std::string line = b.lines[b.row];
    if (b.insert || b.column == line.size())
        line.insert(b.column, 1, c);
    else
        line[b.column] = c;
    std::size_t column = b.column + 1;
    if (line.size() <= b.width) {
        b.lines[b.row] = line;
        b.column = column;
        return true;
    }
    if (b.lines.size() >= b.maxLines) return false;
    DoorEditBreak at = doorEditBreakAt(line, b.width);
    b.lines[b.row] = line.substr(0, at.keep);
    b.lines.insert(b.lines.begin() + static_cast<std::ptrdiff_t>(b.row + 1),
                   line.substr(at.restFrom));
    if (column <= at.keep) {
        b.column = column;
    } else {
        ++b.row;
        b.column = column >= at.restFrom ? column - at.restFrom : 0;
    }
    return true;
}

bool doorEditSplit(DoorEditBuffer& b) {
    if (b.lines.size() >= b.maxLines) return false;
    std::string rest = b.lines[b.row].substr(b.column);
    b.lines[b.row].resize(b.column);
    b.lines.insert(b.lines.begin() + static_cast<std::ptrdiff_t>(b.row + 1), rest);
    ++b.row;
    b.column = 0;
    return true;
}

void doorEditJoin(DoorEditBuffer& b, std::size_t row) {
    if (row + 1 >= b.lines.size()) return;
    std::string& upper = b.lines[row];
    std::string& lower = b.lines[row + 1];
    std::string joined = upper + lower;
    if (joined.size() <= b.width) {
        upper = joined;
        b.lines.erase(b.lines.begin() + static_cast<std::ptrdiff_t>(row + 1));
        if (b.row > row) --b.row;
    } else {
        // Only whole words of the lower line move up: the break must fall at a blank of its own.
        std::size_t blank = joined.rfind(' ', b.width);
        if (blank == std::string::npos || blank < upper.size()) return;
        std::size_t keep = blank;
        while (keep > upper.size() && joined[keep - 1] == ' ')
            --keep;
        std::size_t restFrom = blank + 1;
        while (restFrom < joined.size() && joined[restFrom] == ' ')
            ++restFrom;
        lower = joined.substr(restFrom);
        upper = joined.substr(0, keep);
    }
    clampColumn(b);
}

void doorEditBackspace(DoorEditBuffer& b) {
    if (b.column > 0) {
        b.lines[b.row].erase(--b.column, 1);
        return;
    }
    if (b.row == 0) return;
    std::size_t above = b.row - 1, end = b.lines[above].size();
    doorEditJoin(b, above);
    b.row = above;
    b.column = end;
}

void doorEditDelete(DoorEditBuffer& b) {
    if (b.column < b.lines[b.row].size())
        b.lines[b.row].erase(b.column, 1);
    else
        doorEditJoin(b, b.row);
}

void doorEditDeleteLine(DoorEditBuffer& b) {
    if (b.lines.size() == 1)
        b.lines[0].clear();
    else
        b.lines.erase(b.lines.begin() + static_cast<std::ptrdiff_t>(b.row));
    b.row = std::min(b.row, b.lines.size() - 1);
    b.column = 0;
}

void doorEditMoveCursor(DoorEditBuffer& b, DoorEditMove move, std::size_t page) {
    std::size_t last = b.lines.size() - 1;
    switch (move) {
    case DoorEditMove::Up:
        if (b.row > 0) --b.row;
        break;
    case DoorEditMove::Down:
        if (b.row < last) ++b.row;
        break;
    case DoorEditMove::Left:
        if (b.column > 0) {
            --b.column;
        } else if (b.row > 0) {
            --b.row;
            b.column = b.lines[b.row].size();
        }
        break;
    case DoorEditMove::Right:
        if (b.column < b.lines[b.row].size()) {
            ++b.column;
        } else if (b.row < last) {
            ++b.row;
            b.column = 0;
        }
        break;
    case DoorEditMove::Home: b.column = 0; break;
    case DoorEditMove::End: b.column = b.lines[b.row].size(); break;
    case DoorEditMove::PageUp: b.row -= std::min(b.row, page); break;
    case DoorEditMove::PageDown: b.row = std::min(last, b.row + page); break;
    }
    clampColumn(b);
}

// ---- The editor ----

namespace {

constexpr std::uint8_t backspace = 8;
constexpr std::uint8_t deleteChar = 127; // what many terminals send for their backspace key
constexpr std::uint8_t enter = 13;
constexpr std::uint8_t escape = 27;
constexpr std::uint8_t ctrlD = 4, ctrlE = 5, ctrlS = 19, ctrlV = 22, ctrlX = 24, ctrlY = 25,
                       ctrlZ = 26;

std::string number(std::size_t n) {
    return std::to_string(n);
}

std::string linesText(std::size_t n) {
    return number(n) + (n == 1 ? " line" : " lines");
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

bool typeable(const DoorKey& key) {
    return key.name == DoorKeyName::Character && printable(key.character);
}

// The caller's screen as the editor may use it: its columns and rows, no more than the sysop's
// window shows.
struct ScreenSize {
    int columns, rows;
};
ScreenSize screenSize() {
    int columns = session.caller.screenColumns >= 20 ? session.caller.screenColumns : 80;
    int rows = session.caller.screenLines >= 2 ? session.caller.screenLines : 24;
    columns = std::min(columns, crtWindowRight() - crtWindowLeft() + 1);
    rows = std::min(rows, crtWindowBottom() - crtWindowTop() + 1);
    return {std::max(columns, 20), std::max(rows, 3)};
}

// ---- The full screen: the title row, the text's rows, the status row ----

struct FullScreen {
    DoorEditBuffer buffer;
    const DoorEditor& options;
    int columns; // the rows' length: the screen's columns but the last
    int rows;    // the title row, `page` text rows, the status row
    std::size_t page;
    std::size_t top = 0;                  // the line on the first text row
    std::vector<std::string> shown;       // what each row shows the caller now
    std::string message;                  // on the status row until the next key
    bool choosing = false;                // the save-or-abort question is on the status row
    int cursorColumn = 0, cursorRow = 0;  // where the caller's cursor stands; 0: not known
    int foreground = -1, background = -1; // the colours set last; -1: not known
};
FullScreen* fullScreen = nullptr; // the screen a notice line draws again

void colours(FullScreen& s, int foreground, int background) {
    if (foreground != s.foreground) doorSetForeground(static_cast<std::uint16_t>(foreground));
    if (foreground != s.foreground || background != s.background)
        doorSetBackground(static_cast<std::uint16_t>(background)); // a colour's reset clears it
    s.foreground = foreground;
    s.background = background;
}

void moveTo(FullScreen& s, int column, int row) {
    if (column == s.cursorColumn && row == s.cursorRow) return;
    doorGoto(static_cast<std::uint16_t>(column), static_cast<std::uint16_t>(row));
    s.cursorColumn = column;
    s.cursorRow = row;
}

// A row made what it should show: from its first changed character to its end, blanks over
// what was longer.
void showRow(FullScreen& s, int row, const std::string& text, bool bar) {
    std::string& old = s.shown[static_cast<std::size_t>(row - 1)];
    if (old == text) return;
    std::size_t from = 0;
    while (from < old.size() && from < text.size() && old[from] == text[from])
        ++from;
    moveTo(s, static_cast<int>(from) + 1, row);
    if (bar)
        colours(s, s.options.barForeground, s.options.barBackground);
    else
        colours(s, s.options.foreground, s.options.background);
    std::string out = text.substr(from);
    if (old.size() > text.size()) out.append(old.size() - text.size(), ' ');
    doorWrite(out);
    s.cursorColumn += static_cast<int>(out.size());
    old = text;
}

std::string barText(const FullScreen& s, std::string left, std::string_view right) {
    auto width = static_cast<std::size_t>(s.columns);
    std::size_t room = width > right.size() ? width - right.size() : 0;
    if (left.size() > room) left.resize(room);
    left.resize(room, ' ');
    left += right;
    left.resize(width, ' ');
    return left;
}

std::string statusText(const FullScreen& s) {
    if (s.choosing)
        return barText(s, " S: save the text   A: abort, the text is lost   other keys: edit on",
                       "");
    if (!s.message.empty()) return barText(s, " " + s.message, "");
    const DoorEditBuffer& b = s.buffer;
    std::string where = " Line " + number(b.row + 1) + " of " + number(b.lines.size()) + " (" +
                        number(b.maxLines) + " at most)";
    where.resize(std::max<std::size_t>(where.size() + 3, 36), ' ');
    return barText(s, where + (b.insert ? "Insert" : "Overwrite"), "Ctrl-Y: delete line ");
}

// The cursor's line on the screen: the view moves by half a page when it leaves.
void followCursor(FullScreen& s) {
    std::size_t row = s.buffer.row;
    if (row >= s.top && row < s.top + s.page) return;
    std::size_t half = s.page / 2;
    s.top = row >= half ? row - half : 0;
}

void drawFullScreen(FullScreen& s) {
    followCursor(s);
    showRow(s, 1, barText(s, " " + std::string(s.options.title), "Esc: save or abort "), true);
    for (std::size_t i = 0; i < s.page; ++i) {
        std::size_t line = s.top + i;
        showRow(s, static_cast<int>(i) + 2,
                line < s.buffer.lines.size() ? s.buffer.lines[line] : std::string(), false);
    }
    showRow(s, s.rows, statusText(s), true);
    if (s.choosing) {
        moveTo(s, s.columns, s.rows);
    } else {
        colours(s, s.options.foreground, s.options.background);
        moveTo(s, static_cast<int>(s.buffer.column) + 1,
               static_cast<int>(s.buffer.row - s.top) + 2);
    }
}

// The whole screen again, from a clear one: after a notice line (shown on the status row) or
// the sysop's chat, which wrote across it.
void redrawFullScreen() {
    if (fullScreen == nullptr) return;
    FullScreen& s = *fullScreen;
    if (!doorCurrentNotice().empty()) s.message = std::string(doorCurrentNotice());
    s.foreground = s.background = -1;
    colours(s, s.options.foreground, s.options.background);
    doorClearScreen();
    s.shown.assign(static_cast<std::size_t>(s.rows), std::string());
    s.cursorColumn = s.cursorRow = 1;
    drawFullScreen(s);
}

std::string fullMessage(const DoorEditBuffer& b) {
    return "The text is full: " + linesText(b.maxLines) + " at most.";
}

// One key on the full screen. False once the caller has chosen: `saved` says which.
bool fullScreenKey(FullScreen& s, const DoorKey& key, bool& saved) {
    DoorEditBuffer& b = s.buffer;
    s.message.clear();
    bool character = key.name == DoorKeyName::Character;
    std::uint8_t c = key.character;
    if (s.choosing) {
        s.choosing = false;
        if (character &&
            (upper(static_cast<char>(c)) == 'S' || upper(static_cast<char>(c)) == 'A')) {
            saved = upper(static_cast<char>(c)) == 'S';
            return false;
        }
        return true;
    }
    if (typeable(key)) {
        if (!doorEditType(b, static_cast<char>(c))) s.message = fullMessage(b);
        return true;
    }
    DoorKeyName name = key.name;
    if (character) { // the WordStar keys, which many BBS terminals also send for the arrows
        if (c == ctrlE) name = DoorKeyName::Up;
        if (c == ctrlX) name = DoorKeyName::Down;
        if (c == ctrlS) name = DoorKeyName::Left;
        if (c == ctrlD) name = DoorKeyName::Right;
        if (c == ctrlV) name = DoorKeyName::Insert;
    }
    switch (name) {
    case DoorKeyName::Up: doorEditMoveCursor(b, DoorEditMove::Up); break;
    case DoorKeyName::Down: doorEditMoveCursor(b, DoorEditMove::Down); break;
    case DoorKeyName::Left: doorEditMoveCursor(b, DoorEditMove::Left); break;
    case DoorKeyName::Right: doorEditMoveCursor(b, DoorEditMove::Right); break;
    case DoorKeyName::Home: doorEditMoveCursor(b, DoorEditMove::Home); break;
    case DoorKeyName::End: doorEditMoveCursor(b, DoorEditMove::End); break;
    case DoorKeyName::PageUp: doorEditMoveCursor(b, DoorEditMove::PageUp, s.page); break;
    case DoorKeyName::PageDown: doorEditMoveCursor(b, DoorEditMove::PageDown, s.page); break;
    case DoorKeyName::Insert: b.insert = !b.insert; break;
    case DoorKeyName::Delete: doorEditDelete(b); break;
    case DoorKeyName::Character:
        if (c == enter) {
            if (!doorEditSplit(b)) s.message = fullMessage(b);
        } else if (c == backspace || c == deleteChar) {
            doorEditBackspace(b);
        } else if (c == ctrlY) {
            doorEditDeleteLine(b);
        } else if (c == escape || c == ctrlZ) {
            s.choosing = true;
        }
        break;
    default: break;
    }
    return true;
}

bool editFullScreen(DoorEditBuffer buffer, const DoorEditor& options, ScreenSize size,
                    std::vector<std::string>& lines) {
    FullScreen s{std::move(buffer), options, size.columns - 1, size.rows,
                 static_cast<std::size_t>(size.rows - 2)};
    FullScreen* outer = fullScreen;
    DoorFieldRedraw outerRedraw = session.inputFieldRedraw;
    fullScreen = &s;
    doorOpenField(redrawFullScreen);
    redrawFullScreen();
    bool saved = false;
    // Keys that came faster than the screen (a key held down on a slow line) are all taken
    // before it is drawn again, so that the screen never falls behind the caller's keys.
    while (fullScreenKey(s, doorReadKey(), saved))
        if (!doorKeyPressed()) drawFullScreen(s);
    fullScreen = outer;
    doorOpenField(outerRedraw);
    doorSetForeground(session.defaultForeground);
    doorSetBackground(session.defaultBackground);
    doorClearScreen();
    if (saved) lines = doorEditResult(s.buffer);
    return saved;
}

// ---- The line editor, for a caller without ANSI ----

struct LineEditor {
    std::vector<std::string> text; // the lines taken
    std::string typed;             // the line being typed, not yet in the text
    std::size_t width, maxLines;
};
LineEditor* lineEditor = nullptr; // the line a notice line draws again

void redrawTypedLine() {
    if (lineEditor != nullptr) doorWrite(lineEditor->typed);
}

bool textFull(const LineEditor& e) {
    return e.text.size() >= e.maxLines;
}

void sayFull(const LineEditor& e) {
    doorWriteLine("(The text is full: " + linesText(e.maxLines) +
                  ". /S saves it, /A aborts, /D N deletes line N.)");
}

void listCommands() {
    doorWriteLine("On a line of its own: /S saves the text, /A aborts, /L lists it,");
    doorWriteLine("/D N deletes line N (/D alone the last), /? shows this.");
}

void listText(const LineEditor& e) {
    std::size_t digits = number(e.text.size()).size();
    for (std::size_t i = 0; i < e.text.size(); ++i) {
        std::string n = number(i + 1);
        doorWriteLine(std::string(digits - n.size(), ' ') + n + ": " + e.text[i]);
    }
    if (e.text.empty()) doorWriteLine("(The text is empty.)");
}

// A character typed at the end of the line; a word past the width moves to the next line.
void typeAtEnd(LineEditor& e, char c) {
    if (e.typed.size() < e.width) {
        e.typed += c;
        doorWrite(std::string(1, c));
        return;
    }
    // The line taken and a new one begun: two lines more than now, within the limit.
    if (e.text.size() + 2 > e.maxLines) {
        doorWrite("\a");
        return;
    }
    std::string line = e.typed + c;
    DoorEditBreak at = doorEditBreakAt(line, e.width);
    std::size_t erase = e.typed.size() - std::min(at.keep, e.typed.size());
    for (std::size_t i = 0; i < erase; ++i)
        doorWrite("\b \b");
    doorWriteLine();
    e.text.push_back(line.substr(0, at.keep));
    e.typed = line.substr(at.restFrom);
    doorWrite(e.typed);
}

enum class Command : std::uint8_t { None, Save, Abort, Done };

// The line typed as a command: what it asks, or None when it is text.
Command runCommand(LineEditor& e) {
    std::string_view line = e.typed;
    while (!line.empty() && line.back() == ' ')
        line.remove_suffix(1);
    if (line.size() < 2 || line[0] != '/') return Command::None;
    char letter = upper(line[1]);
    std::string_view rest = line.substr(2);
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    if (letter == 'S' && rest.empty()) return Command::Save;
    if (letter == 'A' && rest.empty())
        return doorAskYesNo("Abort, the text is lost?", false) ? Command::Abort : Command::Done;
    if (letter == 'L' && rest.empty()) {
        listText(e);
        return Command::Done;
    }
    if ((letter == '?' || letter == 'H') && rest.empty()) {
        listCommands();
        return Command::Done;
    }
    if (letter != 'D') return Command::None;
    std::size_t n = e.text.size();
    if (!rest.empty()) {
        if (rest.size() > 5 || rest.find_first_not_of("0123456789") != std::string_view::npos)
            return Command::None;
        n = std::stoul(std::string(rest));
    }
    if (n == 0 || n > e.text.size()) {
        doorWriteLine(e.text.empty() ? "(The text is empty.)"
                                     : "(There is no line " + std::string(rest) + ".)");
        return Command::Done;
    }
    e.text.erase(e.text.begin() + static_cast<std::ptrdiff_t>(n - 1));
    doorWriteLine("(Line " + number(n) + " deleted; " + linesText(e.text.size()) + ".)");
    return Command::Done;
}

bool editLineByLine(const DoorEditBuffer& buffer, const DoorEditor& options,
                    std::vector<std::string>& lines) {
    LineEditor e{doorEditResult(buffer), "", buffer.width, buffer.maxLines};
    if (!options.title.empty()) doorWriteLine(options.title);
    doorWriteLine("Type your text; lines wrap at " + number(e.width) + " characters, " +
                  linesText(e.maxLines) + " at most.");
    listCommands();
    if (!e.text.empty()) listText(e);
    if (textFull(e)) sayFull(e);
    LineEditor* outer = lineEditor;
    DoorFieldRedraw outerRedraw = session.inputFieldRedraw;
    lineEditor = &e;
    doorOpenField(redrawTypedLine);
    Command ended = Command::None;
    while (ended != Command::Save && ended != Command::Abort) {
        DoorKey key = doorReadKey();
        if (key.name != DoorKeyName::Character) continue;
        std::uint8_t c = key.character;
        if (printable(c)) {
            typeAtEnd(e, static_cast<char>(c));
        } else if ((c == backspace || c == deleteChar) && !e.typed.empty()) {
            e.typed.pop_back();
            doorWrite("\b \b");
        } else if (c == enter) {
            doorWriteLine();
            ended = runCommand(e);
            if (ended == Command::None) {
                if (textFull(e)) {
                    sayFull(e);
                } else {
                    e.text.push_back(e.typed);
                    if (textFull(e)) sayFull(e);
                }
            }
            e.typed.clear();
        }
    }
    lineEditor = outer;
    doorOpenField(outerRedraw);
    if (ended != Command::Save) return false;
    lines = storedText(std::move(e.text));
    return true;
}

} // namespace

bool doorEditText(std::vector<std::string>& lines, const DoorEditor& editor) {
    ScreenSize size = screenSize();
    std::size_t width = std::clamp<std::size_t>(editor.width, 10, size.columns - 1);
    DoorEditBuffer buffer = doorEditLoad(lines, width, std::max<std::uint16_t>(editor.maxLines, 1));
    if (session.ansiMode == 1) return editFullScreen(std::move(buffer), editor, size, lines);
    return editLineByLine(buffer, editor, lines);
}
