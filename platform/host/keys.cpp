// The terminal's keys as PC keys: one table of what xterm, VT and Linux-console terminals send,
// looked up by one routine, with the PC keyboard's rows for the ASCII keys' scan codes.
#include "platform/host/keys.h"

#include <array>
#include <cstring>
#include <optional>

#include "platform/cp437.h"
#include "platform/pckeys.h"

namespace {

constexpr std::uint8_t esc = 27;

// Keypad keys without a key of their own elsewhere on the keyboard.
constexpr std::uint8_t keypadStar = 55;
constexpr std::uint8_t keypadMinus = 74;
constexpr std::uint8_t keypadFive = 76;
constexpr std::uint8_t keypadPlus = 78;

// The scan code of the key a character is typed with on the US keyboard, 0 for none.
constexpr std::uint8_t keyOf(char c) {
    for (const PcKeyboardRow& row : pcKeyboardRows)
        for (std::size_t i = 0; i < row.plain.size(); ++i)
            if (row.plain[i] == c || row.shifted[i] == c)
                return static_cast<std::uint8_t>(row.firstScan + i);
    return 0;
}

// Function key n (1 to 12): F11 and F12 came later and sit apart.
constexpr std::uint8_t functionKey(int n) {
    return n <= 10 ? static_cast<std::uint8_t>(pcScan::f1 + n - 1)
                   : (n == 11 ? pcScan::f11 : pcScan::f12);
}
static_assert(functionKey(10) == pcScan::f10);

// The control characters a key makes with Ctrl, and that key (Ctrl+letter is the letter's key).
struct ControlKey {
    std::uint8_t code;
    std::uint8_t scan;
};
constexpr ControlKey controlKeys[] = {
    {0, keyOf('2')},          // Ctrl+2
    {8, pcScan::backspace},   // Ctrl+H, Backspace
    {9, pcScan::tab},         // Ctrl+I, Tab
    {10, pcScan::enter},      // Ctrl+Enter
    {13, pcScan::enter},      // Enter
    {27, pcScan::esc},        // Esc
    {28, keyOf('\\')},        // Ctrl+backslash
    {29, keyOf(']')},         // Ctrl+]
    {30, keyOf('6')},         // Ctrl+6
    {31, keyOf('-')},         // Ctrl+minus
    {127, pcScan::backspace}, // terminals send DEL for Backspace
};

// Scan code of each ASCII key as the BIOS stores it with the character.
constexpr std::array<std::uint8_t, 128> asciiScan = [] {
    std::array<std::uint8_t, 128> scan{};
    for (int c = 0x20; c < 0x7F; ++c)
        scan[c] = keyOf(static_cast<char>(c));
    for (int c = 1; c <= 26; ++c)
        scan[c] = scan['a' + c - 1]; // Ctrl+letter
    for (const ControlKey& key : controlKeys)
        scan[key.code] = key.scan;
    return scan;
}();

PcKey asciiKey(std::uint8_t c) {
    if (c == 127) return {8, pcScan::backspace}; // the PC's Backspace is 8
    return {c, asciiScan[c & 0x7F]};
}

// Alt with a letter or a digit: 0 and the key's scan code (the digits have their own codes).
std::optional<PcKey> altKey(std::uint8_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return PcKey{0, asciiScan[c]};
    if (c >= '1' && c <= '9') return PcKey{0, static_cast<std::uint8_t>(pcScan::alt1 + c - '1')};
    if (c == '0') return PcKey{0, pcScan::alt0};
    return std::nullopt;
}

constexpr PcKey ext(std::uint8_t scan) {
    return {0, scan};
}

// What xterm, VT and Linux-console terminals send for the PC's extended keys. The terminfo name,
// where there is one, adds whatever the sysop's terminal description says that key sends.
struct KeyEntry {
    std::string_view sequence;
    const char* terminfo;
    PcKey key;
};
constexpr KeyEntry keyTable[] = {
    {"\033[A", "kcuu1", ext(pcScan::up)},
    {"\033OA", nullptr, ext(pcScan::up)},
    {"\033[B", "kcud1", ext(pcScan::down)},
    {"\033OB", nullptr, ext(pcScan::down)},
    {"\033[C", "kcuf1", ext(pcScan::right)},
    {"\033OC", nullptr, ext(pcScan::right)},
    {"\033[D", "kcub1", ext(pcScan::left)},
    {"\033OD", nullptr, ext(pcScan::left)},
    {"\033[H", "khome", ext(pcScan::home)},
    {"\033OH", nullptr, ext(pcScan::home)},
    {"\033[1~", nullptr, ext(pcScan::home)},
    {"\033[7~", nullptr, ext(pcScan::home)}, // rxvt
    {"\033[F", "kend", ext(pcScan::end)},
    {"\033OF", nullptr, ext(pcScan::end)},
    {"\033[4~", nullptr, ext(pcScan::end)},
    {"\033[8~", nullptr, ext(pcScan::end)}, // rxvt
    {"\033[5~", "kpp", ext(pcScan::pageUp)},
    {"\033[6~", "knp", ext(pcScan::pageDown)},
    {"\033[2~", "kich1", ext(pcScan::insert)},
    {"\033[3~", "kdch1", ext(pcScan::del)},
    {"\033OP", "kf1", ext(functionKey(1))},
    {"\033[11~", nullptr, ext(functionKey(1))},
    {"\033[[A", nullptr, ext(functionKey(1))}, // the Linux console's F1 to F5
    {"\033OQ", "kf2", ext(functionKey(2))},
    {"\033[12~", nullptr, ext(functionKey(2))},
    {"\033[[B", nullptr, ext(functionKey(2))},
    {"\033OR", "kf3", ext(functionKey(3))},
    {"\033[13~", nullptr, ext(functionKey(3))},
    {"\033[[C", nullptr, ext(functionKey(3))},
    {"\033OS", "kf4", ext(functionKey(4))},
    {"\033[14~", nullptr, ext(functionKey(4))},
    {"\033[[D", nullptr, ext(functionKey(4))},
    {"\033[15~", "kf5", ext(functionKey(5))},
    {"\033[[E", nullptr, ext(functionKey(5))},
    {"\033[17~", "kf6", ext(functionKey(6))},
    {"\033[18~", "kf7", ext(functionKey(7))},
    {"\033[19~", "kf8", ext(functionKey(8))},
    {"\033[20~", "kf9", ext(functionKey(9))},
    {"\033[21~", "kf10", ext(functionKey(10))},
    {"\033[23~", "kf11", ext(functionKey(11))},
    {"\033[24~", "kf12", ext(functionKey(12))},
    {"\033[Z", "kcbt", ext(pcScan::tab)}, // Shift+Tab
    // The numeric keypad in application mode (keypad transmit mode turns it on in xterm).
    {"\033OM", nullptr, {13, pcScan::enter}},
    {"\033Oj", nullptr, {'*', keypadStar}},
    {"\033Ok", nullptr, {'+', keypadPlus}},
    {"\033Om", nullptr, {'-', keypadMinus}},
    {"\033On", nullptr, {'.', pcScan::del}},
    {"\033Oo", nullptr, {'/', keyOf('/')}},
    {"\033OX", nullptr, {'=', keyOf('=')}},
    {"\033Op", nullptr, {'0', pcScan::insert}},
    {"\033Oq", nullptr, {'1', pcScan::end}},
    {"\033Or", nullptr, {'2', pcScan::down}},
    {"\033Os", nullptr, {'3', pcScan::pageDown}},
    {"\033Ot", nullptr, {'4', pcScan::left}},
    {"\033Ou", nullptr, {'5', keypadFive}},
    {"\033Ov", nullptr, {'6', pcScan::right}},
    {"\033Ow", nullptr, {'7', pcScan::home}},
    {"\033Ox", nullptr, {'8', pcScan::up}},
    {"\033Oy", nullptr, {'9', pcScan::pageUp}},
};

// Sequences the open terminal's description names that the table does not already have.
std::vector<std::pair<std::string, PcKey>> terminfoKeys;

enum class Match { None, Partial, Full };
struct Lookup {
    Match match = Match::None;
    std::size_t length = 0;
    std::optional<PcKey> key; // a complete sequence with no PC key is swallowed
};

Lookup lookupExact(std::string_view bytes) {
    Lookup found;
    auto consider = [&](std::string_view sequence, PcKey key) {
        if (bytes.starts_with(sequence)) {
            if (sequence.size() > found.length) found = {Match::Full, sequence.size(), key};
        } else if (found.match == Match::None && sequence.starts_with(bytes)) {
            found.match = Match::Partial;
        }
    };
    for (const KeyEntry& entry : keyTable)
        consider(entry.sequence, entry.key);
    for (const auto& [sequence, key] : terminfoKeys)
        consider(sequence, key);
    return found;
}

constexpr std::size_t longestSequence = 32;

// The one lookup of a terminal sequence at the start of bytes (which begin with escape). Keys with
// modifiers (CSI 1;5A, CSI 3;2~, SS3 5P) come as the key without them; any other complete CSI or
// SS3 sequence is an unknown key and is swallowed rather than typed as text.
Lookup lookupSequence(std::string_view bytes) {
    Lookup exact = lookupExact(bytes);
    if (exact.match != Match::None) return exact;
    if (bytes.size() < 2 || (bytes[1] != '[' && bytes[1] != 'O')) return {};
    bool csi = bytes[1] == '[';
    std::size_t i = 2;
    while (i < bytes.size() && i < longestSequence) {
        auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x40 && b <= 0x7E) break;              // the final byte
        if (b < 0x20 || b > 0x3F) return {};            // not a sequence after all
        if (!csi && !(b >= '0' && b <= '9')) return {}; // SS3 carries digits only
        ++i;
    }
    if (i >= bytes.size()) return {bytes.size() < longestSequence ? Match::Partial : Match::None};
    if (i >= longestSequence) return {};
    Lookup unknown{Match::Full, i + 1, std::nullopt};
    std::string_view params = bytes.substr(2, i - 2);
    char final = bytes[i];
    std::string plain;
    std::size_t semicolon = params.find(';');
    if (!csi) {
        plain = std::string("\033O") + final;
    } else if (semicolon != std::string_view::npos && params.substr(0, semicolon) == "1" &&
               final != '~') {
        plain = std::string("\033[") + final;
    } else if (semicolon != std::string_view::npos && final == '~') {
        plain = std::string("\033[") + std::string(params.substr(0, semicolon)) + '~';
    } else {
        return unknown;
    }
    // xterm sends modified F1-F4 as CSI 1;m P where the plain key is SS3 P.
    for (const std::string& form : {plain, std::string("\033O") + final}) {
        Lookup base = lookupExact(form);
        if (base.match == Match::Full && base.length == form.size())
            return {Match::Full, i + 1, base.key};
    }
    return unknown;
}

// Length of the UTF-8 sequence a lead byte starts, 0 for a byte that cannot start one.
std::size_t utf8Length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

} // namespace

std::size_t terminalDecodeInto(std::string_view bytes, bool final, std::vector<PcKey>& keys) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        auto b = static_cast<unsigned char>(bytes[pos]);
        if (b == esc) {
            std::string_view rest = bytes.substr(pos);
            if (rest.size() == 1) {
                if (!final) return pos;
                keys.push_back(asciiKey(esc));
                ++pos;
                continue;
            }
            Lookup found = lookupSequence(rest);
            if (found.match == Match::Full) {
                if (found.key) keys.push_back(*found.key);
                pos += found.length;
                continue;
            }
            if (found.match == Match::Partial && !final) return pos;
            if (auto alt = altKey(static_cast<unsigned char>(rest[1]))) {
                keys.push_back(*alt);
                pos += 2;
                continue;
            }
            keys.push_back(asciiKey(esc)); // a lone escape; what follows is a key of its own
            ++pos;
            continue;
        }
        if (b < 0x80) {
            keys.push_back(asciiKey(b));
            ++pos;
            continue;
        }
        // A UTF-8 character becomes its code page byte; a byte that starts none has the meta bit.
        std::size_t length = utf8Length(b);
        std::size_t have = 1;
        while (have < length && pos + have < bytes.size() &&
               (static_cast<unsigned char>(bytes[pos + have]) & 0xC0) == 0x80)
            ++have;
        if (length != 0 && have == length) {
            std::size_t i = pos;
            char32_t cp = cp437::decodeUtf8(bytes.data(), bytes.size(), i);
            int code = cp >= 0x80 ? cp437::fromUnicode(cp) : -1; // overlong forms are no keys
            if (code >= 0) keys.push_back({static_cast<std::uint8_t>(code), 0});
            pos += length;
            continue;
        }
        if (length != 0 && pos + have == bytes.size() && !final) return pos;
        auto plain = static_cast<std::uint8_t>(b & 0x7F);
        keys.push_back(altKey(plain).value_or(asciiKey(plain)));
        ++pos;
    }
    return pos;
}

std::vector<PcKey> terminalDecodeKeys(const std::string& bytes, bool final) {
    std::vector<PcKey> keys;
    terminalDecodeInto(bytes, final, keys);
    return keys;
}

void terminalLearnKeys(const char* (*capability)(const char* name)) {
    terminfoKeys.clear();
    for (const KeyEntry& entry : keyTable) {
        if (entry.terminfo == nullptr) continue;
        const char* sequence = capability(entry.terminfo);
        if (sequence == nullptr || sequence[0] != esc) continue;
        Lookup known = lookupExact(sequence);
        if (known.match == Match::Full && known.length == std::strlen(sequence)) continue;
        terminfoKeys.emplace_back(sequence, entry.key);
    }
}

void terminalForgetKeys() {
    terminfoKeys.clear();
}
