// The PC speaker. Tones are recorded so that a test can read what was played; a backend (a WAV
// file, the host's speaker) hears the same changes as they happen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SpeakerEvent {
    std::uint32_t atMillis; // machine clock when it happened
    unsigned frequency;     // 0: silence
};

void speakerSound(unsigned hz); // 18 Hz or less leaves the speaker as it is
void speakerNoSound();
void speakerBell(); // the console's bell (character 7)
// Each change of the tone: a sound at the frequency already playing, or silence while silent,
// is not a change and is not recorded.
const std::vector<SpeakerEvent>& speakerLog();
unsigned speakerBellCount();
void speakerClearLog();
unsigned speakerFrequency(); // what plays now; 0 when silent

// Where the sound goes. Without a backend a bell rings the sysop's terminal, if there is one.
struct SpeakerBackend {
    virtual ~SpeakerBackend() = default;
    virtual void tone(const SpeakerEvent& event) = 0; // the speaker changed
    virtual void bell(std::uint32_t atMillis) = 0;
    virtual void close() {} // the program ends: flush and let go
};
void speakerSetBackend(std::unique_ptr<SpeakerBackend> backend);
// Who else hears the console's bell, as the board wires them: `always` at every bell (an attached
// monitor), `unsounded` when no backend sounds it (the sysop's terminal).
void speakerSetBellListeners(void (*always)(), void (*unsounded)());
// machineStart: silence, empty log and no backend, until the board sets the one --speaker= names.
void speakerStart();
// machineEnd: the speaker stops and the backend closes.
void speakerShutdown();
