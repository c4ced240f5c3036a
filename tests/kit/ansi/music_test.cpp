// ANSI music on the PC speaker, read back from the speaker's log on the virtual clock.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "kit/ansi/ansi.h"
#include "platform/machine.h"
#include "platform/speaker.h"

namespace {

// What the speaker did: (frequency, milliseconds) stretches, 0 for silence; neighbouring
// stretches of one frequency are one, and empty ones are left out.
using Stretches = std::vector<std::pair<unsigned, std::uint32_t>>;

Stretches play(const std::string& music) {
    speakerClearLog();
    std::uint32_t start = machineMillisOfDay();
    ansiPlay(music);
    std::uint32_t end = machineMillisOfDay();

    Stretches out;
    unsigned current = 0;
    std::uint32_t since = start;
    auto close = [&](std::uint32_t at) {
        std::uint32_t ms = at - since;
        if (ms == 0) return;
        if (!out.empty() && out.back().first == current)
            out.back().second += ms;
        else
            out.emplace_back(current, ms);
    };
    for (const SpeakerEvent& e : speakerLog()) {
        if (e.frequency != 0 && e.frequency <= 18) continue; // leaves the speaker as it is
        close(e.atMillis);
        current = e.frequency;
        since = e.atMillis;
    }
    close(end);
    EXPECT_EQ(current, 0u) << "the speaker is silent after " << music;
    return out;
}

struct Tune {
    const char* before; // played first, to set things up
    std::string music;
    Stretches heard;
};

const std::vector<Tune> tunes = {
    // The defaults: octave 4, L4, T120, MN.
    {"", "A", {{1664, 437}, {0, 62}}},
    {"", "A.", {{1664, 655}, {0, 62}}},
    {"", "A8", {{1664, 218}, {0, 31}}},
    {"", "A#", {{1760, 437}, {0, 62}}},
    {"", "A+", {{1760, 437}, {0, 62}}},
    {"", "A-", {{1568, 437}, {0, 62}}},
    {"", "A#8.", {{1760, 327}, {0, 31}}},
    {"",
     "CDEFGAB",
     {{988, 437},
      {0, 62},
      {1112, 437},
      {0, 62},
      {1248, 437},
      {0, 62},
      {1320, 437},
      {0, 62},
      {1480, 437},
      {0, 62},
      {1664, 437},
      {0, 62},
      {1864, 437},
      {0, 62}}},
    {"", "N34", {{440, 437}, {0, 62}}},
    {"", "N1", {{65, 437}, {0, 62}}},
    {"", "N84", {{7904, 437}, {0, 62}}},
    {"", "N0", {{0, 437}}},
    {"", "P4", {{0, 500}}},
    {"", "P0", {{0, 2000}}}, // clamped to 1
    {"", "P99", {{0, 31}}},  // clamped to 64
    {"", "O0C", {{0, 499}}}, // entry 0 is silence
    {"", "O6B", {{7456, 437}, {0, 62}}},
    {"", "O1E", {{156, 437}, {0, 62}}},
    {"", "O2O9A", {{1664, 437}, {0, 62}}},
    {"", "O2O A", {{1664, 437}, {0, 62}}},
    {"", "O6>A", {{6656, 437}, {0, 62}}},
    {"", "O0<A", {{104, 437}, {0, 62}}},
    {"", "O3>>A", {{3328, 437}, {0, 62}}},
    {"", "T60A", {{1664, 875}, {0, 125}}},
    {"", "L1A", {{1664, 1750}, {0, 250}}},
    {"", "L0A", {{1664, 437}, {0, 62}}},
    {"", "MLA", {{1664, 500}}},
    {"", "MSA", {{1664, 375}, {0, 125}}},
    {"", "MSMNA", {{1664, 437}, {0, 62}}},
    {"", "MFA", {{1664, 437}, {0, 62}}},
    {"", "A B", {{1664, 437}, {0, 62}, {1864, 437}, {0, 62}}},
    {"", "A8A", {{1664, 218}, {0, 31}, {1664, 437}, {0, 62}}}, // the suffix keeps L
    {"", "A.8", {{1664, 655}, {0, 62}}},                       // out of order: 8 ignored
    {"", "Z!?", {}},

    // Lower case, except after M.
    {"", "t60a", {{1664, 875}, {0, 125}}},
    {"", "o3c#", {{524, 437}, {0, 62}}},
    {"", "l8n34", {{440, 218}, {0, 31}}},
    {"", "p4", {{0, 500}}},
    {"", "mla", {{1664, 437}, {0, 62}}}, // the l is taken by the m
    {"", "msa", {{1664, 437}, {0, 62}}},

    // Settings carry over to the next string.
    {"T60O3L8MS", "A", {{832, 375}, {0, 125}}},
    {"ML", "A", {{1664, 500}}},
    {"O5", "C", {{1976, 437}, {0, 62}}},

    // Numbers are 16-bit and wrap; times keep their low 16 bits.
    {"", "N65570", {{440, 437}, {0, 62}}},
    {"", "T1L1A", {{1664, 13392}, {0, 30000}}},
    {"", "A" + std::string(20, '.'), {{1664, 11345}, {0, 62}}},

    // The player's own choices where the formulas fail.
    {"", "T0A", {{1664, 437}, {0, 62}}},           // tempo 0 is ignored
    {"", "TA", {{1664, 437}, {0, 62}}},            // as is T without digits
    {"T60", "T0A", {{1664, 875}, {0, 125}}},       // and keeps the tempo there was
    {"", "T40000A", {{1664, 1}}},                  // a huge tempo: very short notes
    {"", "A0", {{1664, 437}, {0, 62}}},            // a length of 0 keeps the plain length
    {"", "A0.", {{1664, 655}, {0, 62}}},           // and the dots still count
    {"", "N85", {}},                               // past the table: nothing
    {"", "N60000A", {{1664, 437}, {0, 62}}},       // also after a wrap
    {"", "O0C-", {{0, 499}}},                      // below the table: silence
    {"", "O0C-D", {{0, 499}, {69, 437}, {0, 62}}}, // and the next note plays
    {"", "A" + std::string(37, '.'), {{1664, 20314}, {0, 62}}},
    {"", "A" + std::string(38, '.'), {{0, 62}}},  // past 32 bits: no sound
    {"", "A" + std::string(250, '.'), {{0, 62}}}, // however many dots
};

void PrintTo(const Tune& t, std::ostream* os) {
    *os << '"' << t.before << "\" then \"" << t.music << '"';
}

class MusicTest : public ::testing::TestWithParam<Tune> {};

TEST_P(MusicTest, Sounds) {
    const Tune& t = GetParam();
    startTestMachine();
    musicReset();
    ansiPlay(t.before);
    EXPECT_EQ(play(t.music), t.heard) << "after \"" << t.before << "\": " << t.music;
}

INSTANTIATE_TEST_SUITE_P(Tunes, MusicTest, ::testing::ValuesIn(tunes),
                         [](const ::testing::TestParamInfo<Tune>& info) {
                             std::string name = "tune" + std::to_string(info.index);
                             return name;
                         });

TEST(MusicSettings, OctaveAndDefaults) {
    struct Row {
        const char* music;
        std::uint16_t octave;
    };
    const Row rows[] = {{"O2", 2},  {"O2O", 4}, {"O2O9", 4}, {"O6>", 6},
                        {"O0<", 0}, {"O2>", 3}, {"o1", 1},   {"O2O-", 4}};
    startTestMachine();
    for (const Row& r : rows) {
        musicReset();
        ansiPlay(r.music);
        EXPECT_EQ(musicOctave, r.octave) << r.music;
    }
}

TEST(MusicSettings, ResetRestoresTheDefaults) {
    startTestMachine();
    ansiPlay("O2T60L8MS");
    musicReset();
    EXPECT_EQ(musicOctave, 4);
    EXPECT_EQ(musicArticulation, 0.875);
    EXPECT_EQ(musicLength, 0.25);
    EXPECT_EQ(musicBeatMs, 500);
}

} // namespace
