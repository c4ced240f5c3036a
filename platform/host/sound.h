// The host's side of the PC speaker, behind --speaker=: a WAV file of what was played, or the
// PC speaker itself through the Linux input device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/speaker.h"

// The backend a --speaker= value names: nullptr for "none". A backend that cannot be had gives
// nullptr and one line saying why.
std::unique_ptr<SpeakerBackend> soundOpen(const std::string& setting, std::string& why);

// The WAV file: mono, unsigned 8-bit PCM, a square wave for each tone. It starts at the first
// tone and holds every tone and silence after it for as long as the machine's clock says, up to
// the last change; its header is kept up to date after every write, so the file is whole
// however the program ends. A write the host refuses (a full disk) stops the file where it is,
// still whole, and the program's end says why on standard error.
inline constexpr std::uint32_t soundWavRate = 44100;
inline constexpr std::uint8_t soundWavSilence = 128;
inline constexpr std::uint8_t soundWavHigh = 128 + 80;
inline constexpr std::uint8_t soundWavLow = 128 - 80;
std::unique_ptr<SpeakerBackend> soundOpenWav(const std::string& path, std::string& why);

// The PC speaker as an input device: EV_SND / SND_TONE events with the frequency, 0 for silence.
// soundFindSpeaker looks for /dev/input/by-path/*-event-spkr, then for the event device whose
// name is "PC Speaker"; root goes before every path (a test builds a tree of its own). Empty
// when there is none.
std::string soundFindSpeaker(const std::string& root = "");
// Opening one makes a crash of the program (a fatal signal) silence it.
std::unique_ptr<SpeakerBackend> soundOpenInputDevice(const std::string& device, std::string& why);
// From the fatal-signal handler: the device's tone stops (async-signal-safe).
void soundSilenceAfterCrash();
