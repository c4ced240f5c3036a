#include "kit/ansi/ansi.h"

#include "platform/crt.h"

AnsiState ansiState = AnsiState::Text;
PString<255> ansiSequence;
std::uint8_t ansiBold = 0;
std::uint8_t ansiBlink = 0;
std::uint16_t ansiForeground = 0;
std::uint16_t ansiSavedColumn = 0;
std::uint16_t ansiSavedRow = 0;
std::uint8_t ansiResetSeen = 0;
std::uint8_t ansiAttrSeen = 0;
std::uint8_t ansiForeSeen = 0;
std::uint8_t ansiBackSeen = 0;

namespace {

constexpr char formFeed = 12;
constexpr char tab = 9;
constexpr char escape = 27;
constexpr char carriageReturn = 13;
constexpr char musicEnd = 14;

// Bytes that end a run of plain text: everything else goes to the console as it is.
constexpr std::array<bool, 256> textStops = [] {
    std::array<bool, 256> t{};
    t[static_cast<unsigned char>(formFeed)] = true;
    t[static_cast<unsigned char>(tab)] = true;
    t[static_cast<unsigned char>(escape)] = true;
    return t;
}();

// The final characters of a sequence; case matters.
constexpr std::array<bool, 256> finals = [] {
    std::array<bool, 256> t{};
    for (char c : std::string_view("ABCDHJKfkmsu"))
        t[static_cast<unsigned char>(c)] = true;
    t[static_cast<unsigned char>(musicEnd)] = true;
    return t;
}();

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// One parameter: one or two digits at pos, never three; pos is left after them.
bool readParameter(const PString<255>& seq, std::size_t& pos, std::size_t end, int& value) {
    if (pos >= end || !isDigit(seq[pos])) return false;
    value = seq[pos++] - '0';
    if (pos < end && isDigit(seq[pos])) value = value * 10 + (seq[pos++] - '0');
    return true;
}

// A tab reaches the next column that is a multiple of 8, always writing at least one blank. A
// window narrower than 8 columns has no such column, so there the tab is one blank.
void ansiTab() {
    crtWrite(' ');
    if (crtWindowRight() - crtWindowLeft() + 1 < 8) return;
    while (crtWhereX() % 8 != 0)
        crtWrite(' ');
}

// Once all codes of an "m" or "J" sequence have been applied: the colour the codes imply.
void ansiFinishAttributes() {
    std::uint16_t fg = ansiForeground;
    if (ansiResetSeen) {
        if (!ansiForeSeen && !ansiBackSeen) {
            crtTextColor(7);
            crtTextBackground(0);
            fg = 7;
        }
        if (ansiBackSeen && !ansiForeSeen) {
            crtTextColor(7);
            fg = 7;
        }
        if (ansiBold && !ansiForeSeen) crtTextColor(ansiBrightColors[fg]);
        if (ansiBlink && !ansiForeSeen) crtTextColor(ansiNormalColors[fg] + 128);
        if (ansiBlink && ansiBold && !ansiForeSeen) crtTextColor(ansiBrightColors[fg] + 128);
        if (ansiForeSeen && !ansiBackSeen) crtTextBackground(0);
    }
    ansiForeground = fg;
    // A sequence without colour codes (bold alone, or no codes at all) brightens the colour.
    if (!ansiAttrSeen) crtTextColor(ansiBrightColors[fg]);
    if (ansiBold && !ansiForeSeen) crtTextColor(ansiBrightColors[fg]);
    ansiResetSeen = 0;
    ansiAttrSeen = 0;
    ansiForeSeen = 0;
    ansiBackSeen = 0;
}

void ansiMoveCursor(char direction, int n) {
    int column = crtWhereX();
    int row = crtWhereY();
    // The bounds are the caller's 80 by 25 screen, whatever the local window is.
    switch (direction) {
    case 'C':
        if (column + n <= 80) crtGotoXY(column + n, row);
        break;
    case 'D':
        if (column - n >= 1) crtGotoXY(column - n, row);
        break;
    case 'A':
        if (row - n >= 1) crtGotoXY(column, row - n);
        break;
    case 'B':
        if (row + n <= 25) crtGotoXY(column, row + n);
        break;
    default: break;
    }
}

// Row first, then column; the character after the row's digits is taken as the separator
// whatever it is.
void ansiPosition(const PString<255>& seq, std::size_t end) {
    std::size_t pos = 1;
    int row = 1;
    int column = 1;
    if (readParameter(seq, pos, end, row))
        ++pos;
    else
        pos = 2;
    readParameter(seq, pos, end, column);
    crtGotoXY(column, row);
}

// One routine per input byte: the interpreter's state machine.
void ansiStep(char c) {
    // Form feed, tab and escape act the same in every state.
    switch (c) {
    case formFeed: crtClrScr(); return;
    case tab: ansiTab(); return;
    case escape:
        ansiState = AnsiState::AfterEscape;
        ansiSequence.clear();
        return;
    default: break;
    }
    switch (ansiState) {
    case AnsiState::Text: crtWrite(c); return;
    case AnsiState::AfterEscape:
        if (c != '[') {
            // Not a sequence: the escape is shown and the character after it is lost.
            ansiBold = 0;
            ansiBlink = 0;
            ansiSequence.clear();
            ansiState = AnsiState::Text;
            crtWrite(escape);
            return;
        }
        ansiState = AnsiState::InSequence;
        ansiSequence.append(c);
        return;
    case AnsiState::InSequence:
        ansiSequence.append(c); // past 255 characters the rest is dropped
        if (c == carriageReturn) {
            ansiSequence.clear();
            ansiState = AnsiState::Text;
        } else if (finals[static_cast<unsigned char>(c)]) {
            ansiState = AnsiState::Text;
            ansiDispatch(ansiSequence);
            ansiSequence.clear();
        }
        return;
    }
}

} // namespace

void ansiInit() {
    crtWriteLine(" ANSI-BBS driver routines installed.");
    musicReset();
    ansiSequence.clear();
    ansiState = AnsiState::Text;
    ansiBold = 0;
    ansiBlink = 0;
    // The rest as at program start, so that a second start-up in one process begins alike.
    ansiForeground = 0;
    ansiSavedColumn = 0;
    ansiSavedRow = 0;
    ansiResetSeen = 0;
    ansiAttrSeen = 0;
    ansiForeSeen = 0;
    ansiBackSeen = 0;
}

AnsiState ansiCurrentState() {
    return ansiState;
}

void ansiWrite(std::string_view text) {
    // A file is shown a character at a time: a glyph in plain text goes straight to the console.
    if (text.size() == 1 && ansiState == AnsiState::Text &&
        !textStops[static_cast<unsigned char>(text[0])]) {
        crtWrite(text[0]);
        return;
    }
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        if (ansiState == AnsiState::Text) {
            // Plain text goes to the console as whole runs: the console treats each character
            // as ansiStep would in state Text.
            const char* run = p;
            while (p < end && !textStops[static_cast<unsigned char>(*p)])
                ++p;
            if (p != run) crtWrite(std::string_view(run, static_cast<std::size_t>(p - run)));
            if (p == end) break;
        }
        ansiStep(*p++);
    }
}

void ansiDispatch(const PString<255>& sequence) {
    if (sequence.empty()) return;
    const std::size_t end = sequence.size() - 1; // the final character
    switch (sequence.back()) {
    case 'K':
    case 'k': crtClrEol(); break;
    case 's':
        ansiSavedColumn = static_cast<std::uint16_t>(crtWhereX());
        ansiSavedRow = static_cast<std::uint16_t>(crtWhereY());
        break;
    case 'u': crtGotoXY(ansiSavedColumn, ansiSavedRow); break;
    case 'm':
    case 'J':
        for (std::size_t pos = 1; pos < end;) {
            int code = 0;
            if (readParameter(sequence, pos, end, code))
                ansiAttribute(static_cast<std::uint16_t>(code));
            else
                ++pos;
        }
        ansiFinishAttributes();
        break;
    case musicEnd:
        // Without the "[", the "M" after it and the closing 14.
        ansiPlay(sequence.size() > 3 ? sequence.view().substr(2, sequence.size() - 3)
                                     : std::string_view());
        break;
    case 'A':
    case 'B':
    case 'C':
    case 'D': {
        std::size_t pos = 1;
        int n = 1;
        readParameter(sequence, pos, end, n);
        ansiMoveCursor(sequence.back(), n);
        break;
    }
    case 'H':
    case 'f': ansiPosition(sequence, end); break;
    default:
        // Only a sequence cut at 255 characters ends on another character: it is shown.
        crtWriteLine(sequence.view());
        break;
    }
}

void ansiAttribute(std::uint16_t code) {
    if (code >= 30 && code <= 37) {
        std::uint16_t n = code - 30;
        ansiForeground = n;
        if (ansiBold && ansiBlink)
            crtTextColor(ansiBrightColors[n] + 128);
        else if (ansiBold)
            crtTextColor(ansiBrightColors[n]);
        else if (ansiBlink)
            crtTextColor(ansiNormalColors[n] + 128);
        else
            crtTextColor(ansiNormalColors[n]);
        ansiAttrSeen = 1;
        ansiForeSeen = 1;
        return;
    }
    if (code >= 40 && code <= 47) {
        crtTextBackground(ansiNormalColors[code - 40]);
        ansiAttrSeen = 1;
        ansiBackSeen = 1;
        return;
    }
    switch (code) {
    case 0:
        ansiBold = 0;
        ansiBlink = 0;
        ansiResetSeen = 1;
        ansiAttrSeen = 1;
        break;
    case 1: ansiBold = 1; break;
    case 2:
        crtClrScr();
        ansiAttrSeen = 1;
        break;
    case 5:
        ansiBlink = 1;
        ansiAttrSeen = 1;
        break;
    default: break;
    }
}
