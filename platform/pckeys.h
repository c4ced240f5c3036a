// The PC keyboard's scan codes as the BIOS stores them with a key: the terminal front end makes
// them, the kit's input routine and hot-keys read them. One list, so the three agree.
#pragma once

#include <cstdint>
#include <string_view>

namespace pcScan {

inline constexpr std::uint8_t esc = 1;
inline constexpr std::uint8_t backspace = 14;
inline constexpr std::uint8_t tab = 15;
inline constexpr std::uint8_t enter = 28;
inline constexpr std::uint8_t space = 57;
inline constexpr std::uint8_t f1 = 59; // F1 to F10 are 59 to 68
inline constexpr std::uint8_t f10 = 68;
inline constexpr std::uint8_t f11 = 133;
inline constexpr std::uint8_t f12 = 134;
inline constexpr std::uint8_t home = 71;
inline constexpr std::uint8_t up = 72;
inline constexpr std::uint8_t pageUp = 73;
inline constexpr std::uint8_t left = 75;
inline constexpr std::uint8_t right = 77;
inline constexpr std::uint8_t end = 79;
inline constexpr std::uint8_t down = 80;
inline constexpr std::uint8_t pageDown = 81;
inline constexpr std::uint8_t insert = 82;
inline constexpr std::uint8_t del = 83;
inline constexpr std::uint8_t alt1 = 120; // Alt+1 to Alt+9 are 120 to 128
inline constexpr std::uint8_t alt0 = 129;

} // namespace pcScan

// The US keyboard by rows: the first key's scan code and each key, plain and with shift. A letter
// keeps its scan code with Alt, which is how the hot-keys know it.
struct PcKeyboardRow {
    std::uint8_t firstScan;
    std::string_view plain, shifted;
};
inline constexpr PcKeyboardRow pcKeyboardRows[] = {
    {2, "1234567890-=", "!@#$%^&*()_+"},
    {16, "qwertyuiop[]", "QWERTYUIOP{}"},
    {30, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {43, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {57, " ", " "},
};

// The letter A to Z whose key has this scan code, or 0.
constexpr char pcScanLetter(std::uint8_t scan) {
    for (const PcKeyboardRow& row : pcKeyboardRows)
        if (scan >= row.firstScan && scan < row.firstScan + row.shifted.size()) {
            char c = row.shifted[scan - row.firstScan];
            return c >= 'A' && c <= 'Z' ? c : 0;
        }
    return 0;
}
static_assert(pcScanLetter(16) == 'Q' && pcScanLetter(32) == 'D' && pcScanLetter(50) == 'M');
static_assert(pcScanLetter(26) == 0 && pcScanLetter(pcScan::up) == 0);
