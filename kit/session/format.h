// Formatted output with colour codes: doorPrint("`yellow`Calls: `white`{}\n", calls). The text
// is formatted as fmt formats it ({} fields, checked against the arguments when the door is
// compiled), and colour codes between backticks change the colour on both screens as
// doorSetForeground and doorSetBackground do; a caller without ANSI gets the text alone.
//
// A code is a colour, "bright " and a colour, a colour "on" a background, "on" a background
// alone, or "default" (the door's default colours). Colours: black, blue, green, cyan, red,
// magenta, brown, grey (also gray, light grey), dark grey, yellow, white; "bright" gives the
// high-intensity form (bright blue is 9, bright brown is yellow, bright grey is white).
// "``" writes one backtick; "{{" and "}}" one brace. What an argument holds is written as it
// stands: a backtick in a caller's name is never a code. A line feed ends the line as
// doorWriteLine does (CR LF, and the "<More>" count).
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/pstring.h"

// Writes text through doorWrite and doorWriteLine, acting on its colour codes; an unknown code
// is written as it stands.
void doorWriteColours(std::string_view text);

namespace doorformat {

inline constexpr char codeMark = '`';

struct Colours {
    int foreground = -1; // -1: unchanged
    int background = -1;
    bool defaults = false;
};

constexpr bool startsWith(std::string_view text, std::string_view word) {
    return text.substr(0, word.size()) == word;
}

// One colour name: 0 to 15, or -1.
constexpr int colourNumber(std::string_view name) {
    constexpr std::string_view base[] = {"black", "blue",    "green", "cyan",
                                         "red",   "magenta", "brown", "grey"};
    int bright = 0;
    if (startsWith(name, "bright ")) {
        bright = 8;
        name.remove_prefix(7);
    }
    if (name == "gray" || name == "light grey" || name == "light gray") name = "grey";
    if (bright == 0 && (name == "dark grey" || name == "dark gray")) return 8;
    if (name == "yellow") return 14;
    if (name == "white") return 15;
    for (int i = 0; i < 8; ++i)
        if (name == base[i]) return i + bright;
    return -1;
}

// What a code means; false for a code that is none.
constexpr bool parseCode(std::string_view code, Colours& colours) {
    colours = {};
    if (code == "default") {
        colours.defaults = true;
        return true;
    }
    std::string_view foreground = code, background;
    if (startsWith(code, "on ")) {
        foreground = {};
        background = code.substr(3);
    } else if (std::size_t on = code.find(" on "); on != std::string_view::npos) {
        foreground = code.substr(0, on);
        background = code.substr(on + 4);
    }
    if (!foreground.empty() && (colours.foreground = colourNumber(foreground)) < 0) return false;
    if (!background.empty() && (colours.background = colourNumber(background)) < 0) return false;
    return !foreground.empty() || !background.empty();
}

// What a backtick at text[at] starts: "``" (one backtick written), a code, or nothing that is
// either (written as it stands); and how many characters it takes.
enum class MarkKind : std::uint8_t { Backtick, Code, None };
struct Mark {
    MarkKind kind;
    std::size_t length;
    Colours colours;
};
constexpr Mark markAt(std::string_view text, std::size_t at) {
    if (at + 1 < text.size() && text[at + 1] == codeMark) return {MarkKind::Backtick, 2, {}};
    std::size_t end = text.find(codeMark, at + 1);
    Colours colours;
    if (end == std::string_view::npos || !parseCode(text.substr(at + 1, end - at - 1), colours))
        return {MarkKind::None, 1, {}};
    return {MarkKind::Code, end - at + 1, colours};
}

// Whether every code of a format text is one.
constexpr bool codesValid(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != codeMark) continue;
        Mark mark = markAt(text, i);
        if (mark.kind == MarkKind::None) return false;
        i += mark.length - 1;
    }
    return true;
}

// A code of a format text that is none, stopped at when the door is compiled: the compiler
// shows the line it stops at, which names the code's place among the text's codes (and clang
// shows the code's own text in its note on this call).
constexpr void unknownColourCode(std::size_t nth, std::string_view code) {
    if (code.data() == nullptr) return; // never: a call that could not succeed would be refused
    switch (nth) {
    case 1: throw "doorPrint: the 1st colour code of the text is none of the kit's";
    case 2: throw "doorPrint: the 2nd colour code of the text is none of the kit's";
    case 3: throw "doorPrint: the 3rd colour code of the text is none of the kit's";
    case 4: throw "doorPrint: the 4th colour code of the text is none of the kit's";
    case 5: throw "doorPrint: the 5th colour code of the text is none of the kit's";
    case 6: throw "doorPrint: the 6th colour code of the text is none of the kit's";
    case 7: throw "doorPrint: the 7th colour code of the text is none of the kit's";
    case 8: throw "doorPrint: the 8th colour code of the text is none of the kit's";
    default: throw "doorPrint: a colour code after the 8th of the text is none of the kit's";
    }
}

// Every code of a format text must be one: a colour, "bright" and a colour, a colour "on" a
// background, "on" a background, or "default" (a lone backtick is written "``").
constexpr void checkCodes(std::string_view text) {
    std::size_t nth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != codeMark) continue;
        Mark mark = markAt(text, i);
        if (mark.kind == MarkKind::None) {
            std::size_t end = text.find(codeMark, i + 1);
            unknownColourCode(nth + 1, text.substr(i + 1, end == text.npos ? end : end - i - 1));
        }
        if (mark.kind == MarkKind::Code) ++nth;
        i += mark.length - 1;
    }
}

// How many arguments a format text's {} fields take: automatic fields count one each, "{2}"
// takes three; a width or precision given as a field ("{:{}}") takes one more.
constexpr std::size_t argumentsTaken(std::string_view text) {
    std::size_t automatic = 0, manual = 0;
    auto field = [&](std::string_view id) {
        if (id.empty()) {
            ++automatic;
        } else if (id[0] >= '0' && id[0] <= '9') {
            std::size_t n = 0;
            for (char c : id)
                if (c >= '0' && c <= '9') n = n * 10 + static_cast<std::size_t>(c - '0');
            manual = n + 1 > manual ? n + 1 : manual;
        }
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '}' && i + 1 < text.size() && text[i + 1] == '}') {
            ++i;
            continue;
        }
        if (text[i] != '{') continue;
        if (i + 1 < text.size() && text[i + 1] == '{') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < text.size() && text[j] != ':' && text[j] != '}')
            ++j;
        field(text.substr(i + 1, j - i - 1));
        // The format after the colon, with the fields of a dynamic width or precision in it.
        while (j < text.size() && text[j] != '}') {
            if (text[j] == '{') {
                std::size_t k = j + 1;
                while (k < text.size() && text[k] != '}')
                    ++k;
                field(text.substr(j + 1, k - j - 1));
                j = k;
            }
            ++j;
        }
        i = j;
    }
    return automatic > manual ? automatic : manual;
}

constexpr void checkArguments(std::string_view text, std::size_t given) {
    if (argumentsTaken(text) > given)
        throw "doorPrint: the text has more {} fields than arguments are given";
}

// An argument as the format writes it, its backticks doubled so that none starts a code.
template <typename T> struct Literal { const T& value; };

void appendLiteral(fmt::format_context::iterator& out, std::string_view text);

// The format text of doorPrint: fmt's checked format string, with its colour codes checked too.
// The kit's own checks come first, so that a mistake of the door's is named in one line rather
// than in fmt's own.
template <typename... Args> struct Format {
    fmt::format_string<Literal<Args>...> text;
    template <typename S>
    requires std::is_convertible_v<const S&, std::string_view>
    consteval Format(const S& s) // NOLINT: a literal converts, as fmt's does
        : text((checkCodes(std::string_view(s)),
                checkArguments(std::string_view(s), sizeof...(Args)), s)) {}
};

} // namespace doorformat

// A PString is formatted as its text, as a std::string_view is (width, fill and precision too).
template <std::size_t N> struct fmt::formatter<PString<N>> : fmt::formatter<std::string_view> {
    auto format(const PString<N>& text, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(text.view(), ctx);
    }
};

// The argument formatted as its field asks (width, fill, precision), then written without codes.
template <typename T> struct fmt::formatter<doorformat::Literal<T>> : fmt::formatter<T> {
    auto format(const doorformat::Literal<T>& arg, fmt::format_context& ctx) const {
        fmt::memory_buffer buffer;
        fmt::format_context inner(fmt::appender(buffer), {}, {});
        fmt::formatter<T>::format(arg.value, inner);
        auto out = ctx.out();
        doorformat::appendLiteral(out, std::string_view(buffer.data(), buffer.size()));
        return out;
    }
};

// Formats the arguments into the text and writes it with its colour codes, to both screens.
template <typename... Args>
void doorPrint(doorformat::Format<std::remove_cvref_t<Args>...> format, Args&&... args) {
    fmt::memory_buffer text;
    fmt::vformat_to(fmt::appender(text), format.text,
                    fmt::make_format_args(doorformat::Literal<std::remove_cvref_t<Args>>{args}...));
    doorWriteColours(std::string_view(text.data(), text.size()));
}
