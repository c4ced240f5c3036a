// The ANSI interpreter for the local screen, and the ANSI music player behind it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/pstring.h"

enum class AnsiState : std::uint8_t { Text, AfterEscape, InSequence };

void ansiInit();                       // banner line, music defaults, state Text
void ansiWrite(std::string_view text); // interprets text on the local console
AnsiState ansiCurrentState();          // for tests

void musicReset();
void ansiPlay(std::string_view music); // blocks while it plays

// The interpreter's own parts: ansiWrite calls ansiDispatch on a complete sequence, which calls
// ansiAttribute for each colour code and ansiPlay for music.
void ansiDispatch(const PString<255>& sequence);
void ansiAttribute(std::uint16_t code);

// The interpreter's state; it lives for the whole run, so a sequence may span several writes.
extern AnsiState ansiState;
extern PString<255> ansiSequence; // from the "[" on, without the escape character
extern std::uint8_t ansiBold;
extern std::uint8_t ansiBlink;
extern std::uint16_t ansiForeground; // ANSI colour number 0 to 7 of the last foreground code
extern std::uint16_t ansiSavedColumn;
extern std::uint16_t ansiSavedRow;
// Marks of the colour sequence being applied; cleared when it is finished.
extern std::uint8_t ansiResetSeen;
extern std::uint8_t ansiAttrSeen;
extern std::uint8_t ansiForeSeen;
extern std::uint8_t ansiBackSeen;

// ANSI colour number to PC colour number.
inline constexpr std::array<std::uint8_t, 8> ansiNormalColors = {0, 4, 2, 6, 1, 5, 3, 7};
inline constexpr std::array<std::uint8_t, 8> ansiBrightColors = {8, 12, 10, 14, 9, 13, 11, 15};

// The music settings; they carry from one music string to the next.
extern std::uint16_t musicOctave;
extern double musicArticulation; // share of a note's time during which it sounds
extern double musicLength;       // share of a whole note
extern double musicBeatMs;       // a quarter note

// Semitone of each note letter A to G within the octave.
inline constexpr std::array<std::uint8_t, 7> musicSemitones = {9, 11, 0, 2, 4, 5, 7};
// Note number to hertz: 0 is silence, 1 to 24 as the PC's table holds them, then each entry
// twice the one twelve places lower.
inline constexpr std::array<std::uint16_t, 85> musicFrequencies = [] {
    std::array<std::uint16_t, 85> f{};
    constexpr std::array<std::uint16_t, 24> low = {65,  69,  73,  78,  82,  87,  92,  98,
                                                   104, 110, 116, 123, 131, 139, 147, 156,
                                                   165, 175, 185, 196, 208, 220, 233, 247};
    for (std::size_t i = 0; i < low.size(); ++i)
        f[i + 1] = low[i];
    for (std::size_t i = 25; i < f.size(); ++i)
        f[i] = static_cast<std::uint16_t>(2 * f[i - 12]);
    return f;
}();
