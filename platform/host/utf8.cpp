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
