// Code page 437: the PC's character set. The system's texts are written in UTF-8 in the source
// and turned into code page bytes at compile time with the _cp437 literal; "␛" stands for 27.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cp437 {

// Unicode code point of each code page 437 byte, as the PC draws it (0 blank, 1-31 the glyphs).
inline constexpr std::array<char32_t, 256> glyphs = {
    U' ',  U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    U' ',  U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U' ',
};

// The byte for one code point: ASCII stands for itself, ␛ for escape, the rest by the table.
// -1 when code page 437 has no such character.
constexpr int fromUnicode(char32_t cp) {
    if (cp < 0x80) return static_cast<int>(cp);
    if (cp == U'␛') return 27;
    if (cp == 0xA0) return 255;
    for (int i = 128; i < 256; ++i)
        if (glyphs[static_cast<std::size_t>(i)] == cp) return i;
    for (int i = 1; i < 32; ++i)
        if (glyphs[static_cast<std::size_t>(i)] == cp) return i;
    return -1;
}

// Decodes one UTF-8 sequence at text[i], advancing i.
constexpr char32_t decodeUtf8(const char* text, std::size_t n, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b = byte(i);
    if (b < 0x80) return ++i, b;
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    char32_t cp = b & (0x3F >> extra);
    for (int k = 0; k < extra && i + 1 < n; ++k) cp = (cp << 6) | (byte(++i) & 0x3F);
    ++i;
    return cp;
}

template <std::size_t N> struct Utf8Literal {
    char text[N]{};
    constexpr Utf8Literal(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
    }
    constexpr std::size_t bytes() const { return N - 1; }
};

template <std::size_t N> struct Text {
    char data[N > 0 ? N : 1]{};
    std::size_t size = 0;
    constexpr operator std::string_view() const { return {data, size}; } // NOLINT
    constexpr std::string_view view() const { return {data, size}; }
};

template <Utf8Literal S> consteval auto convert() {
    Text<S.bytes()> out{};
    std::size_t i = 0;
    while (i < S.bytes()) {
        int b = fromUnicode(decodeUtf8(S.text, S.bytes(), i));
        if (b < 0) throw "character not in code page 437"; // a compile-time error
        out.data[out.size++] = static_cast<char>(b);
    }
    return out;
}

} // namespace cp437

namespace cp437 {
// A glyph (a code point of the table above, all in the BMP) as the UTF-8 a host terminal or log
// reads.
inline void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// One static copy of each converted literal, so that the literal can be a string_view.
template <Utf8Literal S> inline constexpr auto storage = convert<S>();
} // namespace cp437

// "┌─┐ ␛[0m"_cp437: a view of the code page 437 bytes of a UTF-8 literal, made at compile time.
template <cp437::Utf8Literal S> consteval std::string_view operator""_cp437() {
    return cp437::storage<S>.view();
}
