// The PC speaker: the tone now playing, a log of its changes, and the backend that makes them
// heard.
#include "platform/speaker.h"

#include "platform/machine.h"

namespace {

struct Speaker {
    unsigned frequency = 0;
    unsigned bells = 0;
    std::vector<SpeakerEvent> log;
    std::unique_ptr<SpeakerBackend> backend;
};
Speaker speaker;
void (*bellAlways)() = nullptr;
void (*bellUnsounded)() = nullptr;

// The timer divides 1193182 Hz by a 16-bit count: 18 Hz and less would overflow it.
constexpr unsigned lowestFrequency = 19;

void change(unsigned hz) {
    if (hz == speaker.frequency) return;
    speaker.frequency = hz;
    SpeakerEvent event{machineMillisOfDay(), hz};
    speaker.log.push_back(event);
    if (speaker.backend) speaker.backend->tone(event);
}

} // namespace

void speakerSound(unsigned hz) {
    if (hz < lowestFrequency) return;
    change(hz);
}

void speakerNoSound() {
    change(0);
}

void speakerBell() {
    ++speaker.bells;
    if (bellAlways) bellAlways();
    if (speaker.backend)
        speaker.backend->bell(machineMillisOfDay());
    else if (bellUnsounded)
        bellUnsounded();
}

void speakerSetBellListeners(void (*always)(), void (*unsounded)()) {
    bellAlways = always;
    bellUnsounded = unsounded;
}

const std::vector<SpeakerEvent>& speakerLog() {
    return speaker.log;
}

unsigned speakerBellCount() {
    return speaker.bells;
}

void speakerClearLog() {
    speaker.log.clear();
    speaker.bells = 0;
}

unsigned speakerFrequency() {
    return speaker.frequency;
}

void speakerSetBackend(std::unique_ptr<SpeakerBackend> backend) {
    if (speaker.backend) speaker.backend->close();
    speaker.backend = std::move(backend);
}

void speakerStart() {
    speakerShutdown();
    speaker.frequency = 0;
    speakerClearLog();
}

void speakerShutdown() {
    if (speaker.frequency != 0) change(0);
    speakerSetBackend(nullptr);
}
