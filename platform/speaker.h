// The PC speaker. Tones are recorded so that a test can read what was played.
#pragma once

#include <cstdint>
#include <vector>

struct SpeakerEvent {
    std::uint32_t atMillis; // machine clock when it happened
    unsigned frequency;     // 0: silence
};

void speakerSound(unsigned hz); // 18 Hz or less leaves the speaker as it is
void speakerNoSound();
void speakerBell();             // the console's bell (character 7)
const std::vector<SpeakerEvent>& speakerLog();
unsigned speakerBellCount();
void speakerClearLog();
