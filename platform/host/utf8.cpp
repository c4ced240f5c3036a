#include "platform/host/utf8.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "platform/cp437.h"

namespace {

// How long the probe waits for the terminal's cursor report before taking it as code page 437.
constexpr int probeWaitMillis = 500;
// From the first column, one character of two UTF-8 bytes, then where is the cursor: column 2 on
// a terminal that reads UTF-8, column 3 on one that draws a byte a column.
constexpr std::string_view probeQuestion = "\r\xC3\xA9\x1B[6n";
constexpr int probeUtf8Column = 2;
// A terminal answers at once: a caller who has sent this much meanwhile is no terminal answering,
// and what the line holds for the program stays within its usual bound.
constexpr std::size_t probeHoldLimit = 4096;
// Whatever the terminal drew of the question goes again.
constexpr std::string_view probeWipe = "\r\x1B[K";
// A terminal that ignores the form feed still clears and homes.
constexpr std::string_view clearAndHome = "\f\x1B[2J\x1B[H";
// A program's screen is 80 columns wide and may rely on the caller's terminal wrapping after the
// last one: a terminal of another width is given that line end.
constexpr int screenColumns = 80;
constexpr std::string_view lineEnd = "\r\n";

struct Encoded {
    std::uint8_t size = 0;
    char bytes[3]{};
};

// The UTF-8 form of each code page byte. Below 80h the byte is ASCII or a control code on the
// line (CR, LF, BS, BEL, ESC, FF, DEL) and goes as it is.
constexpr std::array<Encoded, 256> encodings = [] {
    std::array<Encoded, 256> table{};
    for (int b = 0; b < 256; ++b) {
        // FFh is the no-break space, a plain blank in the drawing table.
        char32_t cp = b < 0x80    ? char32_t(b)
                      : b == 0xFF ? U'\u00A0'
                                  : cp437::glyphs[std::size_t(b)];
        Encoded& e = table[std::size_t(b)];
        if (cp < 0x80) {
            e.size = 1;
            e.bytes[0] = char(cp);
        } else if (cp < 0x800) {
            e.size = 2;
            e.bytes[0] = char(0xC0 | (cp >> 6));
            e.bytes[1] = char(0x80 | (cp & 0x3F));
        } else {
            e.size = 3;
            e.bytes[0] = char(0xE0 | (cp >> 12));
            e.bytes[1] = char(0x80 | ((cp >> 6) & 0x3F));
            e.bytes[2] = char(0x80 | (cp & 0x3F));
        }
    }
    return table;
}();

// The code page byte a caller's character stands for. Below 80h it is the character itself, so
// the caller's control codes pass; the glyphs that the PC draws for control codes (☺, ♪, ⌂) are
// not typed as those codes.
char byteFor(char32_t cp) {
    if (cp < 0x80) return char(cp);
    if (cp == U'\u00A0') return char(0xFF);
    for (std::size_t b = 0x80; b < 0xFF; ++b)
        if (cp437::glyphs[b] == cp) return char(b);
    return '?';
}

enum class Probe : std::uint8_t { None, Asking, Answered };

// Where the program's output stands in an escape sequence.
enum class Escape : std::uint8_t { None, Started, Csi };

// The column an 80-column terminal's cursor is at, as the program's output moves it: 1 to 80,
// and 81 once the last column is written (its wrap still pending, as a VT100's is).
struct Column {
    int at = 1;
    int saved = 1;
    Escape escape = Escape::None;
    bool privateMarker = false; // ESC [ ? ...: no cursor motion of ours
    int params[2]{};
    int count = 0; // parameters begun
};

} // namespace

struct Utf8Filter {
    bool translating = false;
    Probe probe = Probe::None;
    // An unfinished UTF-8 sequence from the caller: continuation bytes still due, the code point
    // so far, and the least code point its length may carry (less is an overlong form).
    int due = 0;
    char32_t partial = 0;
    char32_t least = 0;
    // The caller's bytes while the probe waits, and where the search for the report goes on.
    std::string held;
    std::size_t searchFrom = 0;
    Column column;
    // When the probe gives up waiting for the report.
    std::chrono::steady_clock::time_point until{};
};

namespace {

void decode(Utf8Filter& f, const char* bytes, std::size_t count, std::string& data) {
    for (std::size_t i = 0; i < count; ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        if (f.due > 0) {
            if ((b & 0xC0) == 0x80) {
                f.partial = (f.partial << 6) | (b & 0x3F);
                if (--f.due == 0) {
                    bool valid = f.partial >= f.least && f.partial <= 0x10FFFF &&
                                 !(f.partial >= 0xD800 && f.partial <= 0xDFFF);
                    data.push_back(valid ? byteFor(f.partial) : '?');
                }
                continue;
            }
            // Cut short: the broken sequence is one unknown character, and this byte starts anew.
            f.due = 0;
            data.push_back('?');
        }
        if (b < 0x80) {
            data.push_back(char(b));
        } else if (b >= 0xC2 && b <= 0xDF) {
            f.due = 1, f.partial = b & 0x1F, f.least = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            f.due = 2, f.partial = b & 0x0F, f.least = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            f.due = 3, f.partial = b & 0x07, f.least = 0x10000;
        } else {
            data.push_back('?'); // a stray continuation byte, or one no UTF-8 text holds
        }
    }
}

enum class Match : std::uint8_t { No, Partly, Whole };

// A cursor position report, ESC [ row ; column R, at text[at]: its column and its end.
Match report(const std::string& text, std::size_t at, int& column, std::size_t& end) {
    std::size_t i = at;
    auto next = [&](char c) {
        if (i == text.size()) return Match::Partly;
        return text[i] == c ? (++i, Match::Whole) : Match::No;
    };
    auto number = [&](int& value) {
        std::size_t first = i;
        value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - first < 4)
            value = value * 10 + (text[i++] - '0');
        if (i == text.size()) return Match::Partly;
        return i > first ? Match::Whole : Match::No;
    };
    int row = 0;
    Match m;
    if ((m = next('\x1B')) != Match::Whole || (m = next('[')) != Match::Whole ||
        (m = number(row)) != Match::Whole || (m = next(';')) != Match::Whole ||
        (m = number(column)) != Match::Whole || (m = next('R')) != Match::Whole)
        return m;
    end = i;
    return Match::Whole;
}

// Looks for the terminal's report in what the caller sent so far, and takes it out.
void answer(Utf8Filter& f) {
    for (std::size_t at = f.held.find('\x1B', f.searchFrom); at != std::string::npos;
         at = f.held.find('\x1B', at + 1)) {
        int column = 0;
        std::size_t end = 0;
        Match m = report(f.held, at, column, end);
        if (m == Match::Partly) {
            f.searchFrom = at; // the rest of it is still to come
            return;
        }
        if (m == Match::Whole) {
            f.held.erase(at, end - at);
            f.translating = column == probeUtf8Column;
            f.probe = Probe::Answered;
            return;
        }
    }
    f.searchFrom = f.held.size();
    if (f.held.size() >= probeHoldLimit) f.probe = Probe::Answered; // and taken as code page 437
}

int clampColumn(int c) {
    return c < 1 ? 1 : c > screenColumns ? screenColumns : c;
}

// A parameter of a control sequence; absent or 0 means 1.
int paramOr1(const Column& c, int i) {
    return i < c.count && c.params[i] > 0 ? c.params[i] : 1;
}

// The end of a control sequence: what the final byte does to the column.
void sequenceEnd(Column& c, char final) {
    if (c.privateMarker) return;
    switch (final) {
    case 'H':
    case 'f': c.at = clampColumn(paramOr1(c, 1)); break;
    case 'G':
    case '`': c.at = clampColumn(paramOr1(c, 0)); break;
    case 'C':
    case 'a': c.at = clampColumn(std::min(c.at, screenColumns) + paramOr1(c, 0)); break;
    case 'D': c.at = clampColumn(std::min(c.at, screenColumns) - paramOr1(c, 0)); break;
    case 'E':
    case 'F': c.at = 1; break;
    case 's': c.saved = c.at; break;
    case 'u': c.at = c.saved; break;
    default: break; // colours, erasing, lines up and down: the column stays
    }
}

// Follows one byte of the program's output. A character drawn after the last column gets the
// line end that an 80-column terminal's wrap would have given it.
void advance(Column& c, std::uint8_t b, std::string& out) {
    if (b == 0x1B) {
        c.escape = Escape::Started;
        return;
    }
    if (b < 0x20) { // control codes act inside a sequence too, and leave it going on
        switch (b) {
        case '\r':
        case '\f': c.at = 1; break;
        case '\b': c.at = std::max(c.at - 1, 1); break;
        case '\t': c.at = clampColumn((std::min(c.at, screenColumns) - 1) / 8 * 8 + 9); break;
        default: break; // line feed, bell and the rest keep the column
        }
        return;
    }
    switch (c.escape) {
    case Escape::Started:
        c.escape = Escape::None;
        if (b == '[') {
            c.escape = Escape::Csi;
            c.privateMarker = false;
            c.params[0] = c.params[1] = 0;
            c.count = 0;
        } else if (b == '7') {
            c.saved = c.at;
        } else if (b == '8') {
            c.at = c.saved;
        } else if (b == 'c' || b == 'E') {
            c.at = 1; // reset; next line
        }
        return;
    case Escape::Csi:
        if (b >= '0' && b <= '9') {
            if (c.count == 0) c.count = 1;
            int& p = c.params[std::min(c.count, 2) - 1];
            if (c.count <= 2 && p < 10000) p = p * 10 + (b - '0');
        } else if (b == ';') {
            c.count = std::min((c.count == 0 ? 1 : c.count) + 1, 3); // only two count
        } else if (b >= 0x3C && b <= 0x3F) {
            c.privateMarker = true;
        } else if (b >= 0x40 && b <= 0x7E) {
            c.escape = Escape::None;
            sequenceEnd(c, char(b));
        } else if (b >= 0x80) {
            c.escape = Escape::None; // no sequence holds it: drawn as itself
            break;
        }
        return;
    case Escape::None: break;
    }
    if (b == 0x7F) return;
    if (c.at > screenColumns) {
        out += lineEnd;
        c.at = 1;
    }
    ++c.at;
}

} // namespace

Utf8Filter* utf8Create(Utf8Mode mode) {
    auto* f = new Utf8Filter;
    f->translating = mode == Utf8Mode::On;
    if (mode == Utf8Mode::Auto) f->probe = Probe::Asking;
    return f;
}

void utf8Destroy(Utf8Filter* f) {
    delete f;
}

bool utf8Translating(const Utf8Filter* f) {
    return f && f->translating;
}

bool utf8Asking(Utf8Filter* f) {
    if (f->probe == Probe::Asking && std::chrono::steady_clock::now() >= f->until) {
        f->translating = false; // no answer in time: a code page 437 terminal
        f->probe = Probe::Answered;
    }
    return f->probe == Probe::Asking;
}

bool utf8Holding(const Utf8Filter* f) {
    return f && f->probe != Probe::None;
}

std::size_t utf8Held(const Utf8Filter* f) {
    return f ? f->held.size() : 0;
}

void utf8Output(Utf8Filter* f, const std::uint8_t* bytes, std::size_t count, std::string& out) {
    if (!f->translating) {
        out.assign(reinterpret_cast<const char*>(bytes), count);
        return;
    }
    out.clear();
    out.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        advance(f->column, bytes[i], out);
        if (bytes[i] == '\f') {
            out += clearAndHome;
            continue;
        }
        const Encoded& e = encodings[bytes[i]];
        out.append(e.bytes, e.size);
    }
}

void utf8Input(Utf8Filter* f, const char* bytes, std::size_t count, std::string& data) {
    if (f->probe != Probe::None) {
        f->held.append(bytes, count);
        if (f->probe == Probe::Asking) answer(*f);
        return;
    }
    if (!f->translating) {
        data.append(bytes, count);
        return;
    }
    decode(*f, bytes, count, data);
}

void utf8Probe(Utf8Filter* f, const std::function<void(std::string_view)>& send,
               const std::function<bool(int millis)>& serve, std::string& data) {
    if (f->probe == Probe::None) return;
    using Clock = std::chrono::steady_clock;
    send(probeQuestion);
    f->until = Clock::now() + std::chrono::milliseconds(probeWaitMillis);
    while (utf8Asking(f)) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(f->until - Clock::now()).count();
        if (!serve(static_cast<int>(std::max<long>(left, 1)))) break;
    }
    if (f->probe == Probe::Asking) f->translating = false; // the caller went before he answered
    send(probeWipe);
    f->probe = Probe::None;
    std::string held = std::move(f->held);
    f->held.clear();
    utf8Input(f, held.data(), held.size(), data);
}
