#include <algorithm>
#include <cmath>

#include "kit/ansi/ansi.h"
#include "kit/comm/port.h"
#include "kit/session/input.h"
#include "kit/session/session.h"
#include "platform/crt.h"

std::uint16_t musicOctave = 4;
double musicArticulation = 0.875;
double musicLength = 0.25;
double musicBeatMs = 500;

namespace {

// How long the player waits before it looks at the carrier again.
constexpr std::uint16_t musicWatchSliceMillis = 50;

// The music string with one blank appended, so that a look at the next character finds one.
struct MusicText {
    char text[257];
    std::size_t length; // without the blank
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

char upCase(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The digits after pos, in 16-bit arithmetic; pos is left on the last digit taken.
std::uint16_t musicNumber(const MusicText& m, std::size_t& pos, bool* found = nullptr) {
    std::uint16_t value = 0;
    bool any = false;
    while (isDigit(m.text[pos + 1])) {
        ++pos;
        value = static_cast<std::uint16_t>(value * 10 + (m.text[pos] - '0'));
        any = true;
    }
    if (found) *found = any;
    return value;
}

// A time as the player keeps it: cut toward zero and kept to its low 16 bits. A time beyond the
// 32-bit range (a long note with tens of dots) has no sensible low bits and counts as none.
std::uint16_t musicMillis(double ms) {
    if (!(ms >= 0 && ms < 2147483648.0)) return 0;
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(std::trunc(ms)));
}

// The player's waits watch the caller's carrier, as the kit's waits do: a caller who hangs up
// during a long tune (a file of them plays for minutes) ends the door within a slice, with the
// speaker silenced, instead of at the music's end.
void musicDelay(std::uint16_t ms) {
    while (ms > 0) {
        auto slice = std::min<std::uint16_t>(ms, musicWatchSliceMillis);
        crtDelay(slice);
        ms = static_cast<std::uint16_t>(ms - slice);
        if (session.localMode == 0 && session.portSelected == 1 && !portCarrier()) {
            crtNoSound();
            watchCarrier();
        }
    }
}

void musicSoundFor(unsigned frequency, std::uint16_t sound, std::uint16_t rest) {
    crtSound(frequency);
    musicDelay(sound);
    crtNoSound();
    musicDelay(rest);
}

// The plain length of a note: the current length at the current tempo.
double musicNoteMs() {
    return (musicLength / 0.25) * musicBeatMs;
}

void musicNote(const MusicText& m, std::size_t& pos, char letter) {
    int i = 12 * musicOctave + musicSemitones[static_cast<std::size_t>(letter - 'A')];
    unsigned frequency = musicFrequencies[static_cast<std::size_t>(i)];
    double d = musicNoteMs();
    std::uint16_t sound = musicMillis(d * musicArticulation);
    std::uint16_t rest = musicMillis((1 - musicArticulation) * d);

    char next = m.text[pos + 1];
    if (next == '#' || next == '+') {
        ++pos;
        frequency = musicFrequencies[static_cast<std::size_t>(i + 1)]; // at most entry 84
    } else if (next == '-') {
        ++pos;
        // C flat in octave 0 lies below the table: silence, as C itself there.
        frequency = i > 0 ? musicFrequencies[static_cast<std::size_t>(i - 1)] : 0;
    }
    if (isDigit(m.text[pos + 1])) {
        std::uint16_t n = musicNumber(m, pos);
        // A length of 0 has no beat: the note keeps its plain length.
        if (n > 0) {
            double beats = (1.0 / n) / 0.25;
            sound = musicMillis(musicArticulation * musicBeatMs * beats);
            rest = musicMillis((1 - musicArticulation) * beats * musicBeatMs);
        }
    }
    if (m.text[pos + 1] == '.') {
        double factor = 1;
        while (m.text[pos + 1] == '.') {
            factor *= 1.5;
            ++pos;
        }
        sound = musicMillis(sound * factor);
    }
    musicSoundFor(frequency, sound, rest);
}

void musicCommand(const MusicText& m, std::size_t& pos) {
    char c = upCase(m.text[pos]);
    switch (c) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'E':
    case 'F':
    case 'G': musicNote(m, pos, c); break;
    case 'O': {
        char octave = m.text[++pos];
        musicOctave = octave >= '0' && octave <= '6' ? static_cast<std::uint16_t>(octave - '0') : 4;
        break;
    }
    case '<':
        if (musicOctave > 0) --musicOctave;
        break;
    case '>':
        if (musicOctave < 6) ++musicOctave;
        break;
    case 'L': {
        std::uint16_t n = musicNumber(m, pos);
        if (n > 0) musicLength = 1.0 / n;
        break;
    }
    case 'T': {
        // A tempo of 0 has no beat and is ignored, as L0 is. The number is unsigned, so a
        // large tempo only makes the notes very short.
        std::uint16_t n = musicNumber(m, pos);
        if (n > 0) musicBeatMs = (60.0 / n) * 1000;
        break;
    }
    case 'M': {
        char style = m.text[++pos]; // compared as it stands: only upper case counts
        if (style == 'N') musicArticulation = 0.875;
        if (style == 'L') musicArticulation = 1;
        if (style == 'S') musicArticulation = 0.75;
        break;
    }
    case 'N': {
        std::uint16_t n = musicNumber(m, pos);
        double d = musicNoteMs();
        if (n == 0)
            musicDelay(musicMillis(d * musicArticulation));
        else if (n < musicFrequencies.size())
            musicSoundFor(musicFrequencies[n], musicMillis(d * musicArticulation),
                          musicMillis((1 - musicArticulation) * d));
        // A note number past the table is passed over.
        break;
    }
    case 'P': {
        std::uint16_t n = musicNumber(m, pos);
        if (n < 1) n = 1;
        if (n > 64) n = 64;
        musicDelay(musicMillis((1.0 / n) / 0.25 * musicBeatMs));
        break;
    }
    default: break;
    }
}

} // namespace

void musicReset() {
    musicOctave = 4;
    musicArticulation = 0.875;
    musicLength = 0.25;
    musicBeatMs = 500;
}

void ansiPlay(std::string_view music) {
    MusicText m{};
    m.length = std::min<std::size_t>(music.size(), 255);
    for (std::size_t i = 0; i < m.length; ++i)
        m.text[i] = music[i];
    m.text[m.length] = ' ';
    for (std::size_t pos = 0; pos < m.length; ++pos)
        musicCommand(m, pos);
    crtNoSound();
}
