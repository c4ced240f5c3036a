// The host's side of the PC speaker: a WAV file written as the tones change, and the Linux
// input device of the PC speaker.
#include "platform/host/sound.h"

#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <linux/input.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/host/terminal.h"
#include "platform/machine.h"

namespace {

constexpr std::uint32_t millisPerDay = 86400000;
constexpr std::size_t wavHeaderBytes = 44;
// RIFF sizes are 32-bit: the file stops growing before they would wrap.
constexpr std::uint64_t wavMostData = 0xFFFFFFFFu - wavHeaderBytes;

void put16(std::uint8_t* at, std::uint16_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// What could be written before a failure, and the failure (0 when everything went).
std::size_t writeSome(int fd, const std::uint8_t* bytes, std::size_t count, int& error) {
    std::size_t done = 0;
    error = 0;
    while (done < count) {
        ssize_t n = ::write(fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t n = ::write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

class WavBackend final : public SpeakerBackend {
  public:
    WavBackend(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
        std::array<std::uint8_t, wavHeaderBytes> h{};
        std::memcpy(&h[0], "RIFF", 4);
        std::memcpy(&h[8], "WAVEfmt ", 8);
        put32(&h[16], 16);           // fmt chunk size
        put16(&h[20], 1);            // PCM
        put16(&h[22], 1);            // mono
        put32(&h[24], soundWavRate); // samples per second
        put32(&h[28], soundWavRate); // bytes per second
        put16(&h[32], 1);            // bytes per sample frame
        put16(&h[34], 8);            // bits per sample
        std::memcpy(&h[36], "data", 4);
        int error = 0;
        if (writeSome(fd_, h.data(), h.size(), error) == h.size()) {
            ok_ = true;
            updateHeader();
        } else {
            stop(error);
            // Half a header is no WAV file: an empty file says more plainly that nothing came.
            if (ftruncate(fd_, 0) != 0) stop(errno);
        }
    }
    ~WavBackend() override { close(); }

    // The tone that played since the last change is written up to this change, then the new one
    // starts at phase 0.
    void tone(const SpeakerEvent& event) override {
        if (!started_) {
            started_ = true;
        } else {
            std::uint32_t step = (event.atMillis + millisPerDay - lastMillis_) % millisPerDay;
            // A clock set back (the host's, at midnight or by hand) is no time at all.
            if (step > millisPerDay / 2) step = 0;
            elapsedMillis_ += step;
            writeUntil(elapsedMillis_ * soundWavRate / 1000);
        }
        lastMillis_ = event.atMillis;
        frequency_ = event.frequency;
        toneStart_ = samples_;
    }

    // A bell takes no time on the machine's clock, so it has no place in the file: the sysop's
    // terminal rings it, as it does without a backend.
    void bell(std::uint32_t) override { terminalBell(); }

    void close() override {
        if (fd_ < 0) return;
        if (ok_ || samples_ > 0) updateHeader();
        ::close(fd_);
        fd_ = -1;
        // Said once the sysop's terminal is back, after a run-time error's report if any.
        if (!stopped_.empty()) {
            std::string line =
                "--speaker=wav:" + path_ + ": the recording stopped early: " + stopped_;
            const std::string& before = machineFinalMessage();
            machineSetFinalMessage(before.empty() ? line : before + "\n" + line);
        }
    }

  private:
    std::uint8_t sample(std::uint64_t index) const {
        if (frequency_ == 0) return soundWavSilence;
        std::uint64_t phase = (index - toneStart_) * frequency_ % soundWavRate;
        return phase * 2 < soundWavRate ? soundWavHigh : soundWavLow;
    }

    void writeUntil(std::uint64_t target) {
        target = std::min(target, wavMostData);
        if (!ok_ || target <= samples_) return;
        std::vector<std::uint8_t> chunk;
        while (samples_ < target && ok_) {
            std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(target - samples_, 65536));
            chunk.resize(n);
            for (std::size_t i = 0; i < n; ++i)
                chunk[i] = sample(samples_ + i);
            int error = 0;
            samples_ += writeSome(fd_, chunk.data(), n, error);
            if (error != 0) stop(error);
        }
        // What did reach the file is counted, so that a player reads it whole up to there.
        updateHeader();
    }

    // The file takes no more (a full disk, say): what is there stays, and the sysop hears why.
    void stop(int error) {
        ok_ = false;
        if (stopped_.empty()) stopped_ = std::strerror(error);
    }

    void updateHeader() {
        if (fd_ < 0) return;
        std::uint8_t riff[4], data[4];
        put32(riff, static_cast<std::uint32_t>(36 + samples_));
        put32(data, static_cast<std::uint32_t>(samples_));
        if (pwrite(fd_, riff, 4, 4) != 4 || pwrite(fd_, data, 4, 40) != 4) stop(errno);
    }

    int fd_;
    std::string path_;
    std::string stopped_; // why the file stopped growing; empty while it grows
    bool ok_ = false;
    bool started_ = false;
    std::uint32_t lastMillis_ = 0;
    std::uint64_t elapsedMillis_ = 0; // since the first tone
    std::uint64_t samples_ = 0;       // written so far
    std::uint64_t toneStart_ = 0;     // the sample at which the current tone began
    unsigned frequency_ = 0;
};

// The device that sounds now, for a crash to silence: the kernel keeps a tone going after the
// process has died.
volatile std::sig_atomic_t soundingDevice = -1;

// One tone event and its report; only write(), so a signal handler may call it.
void sendTone(int fd, unsigned hz) {
    input_event events[2] = {};
    events[0].type = EV_SND;
    events[0].code = SND_TONE;
    events[0].value = static_cast<int>(hz);
    events[1].type = EV_SYN;
    events[1].code = SYN_REPORT;
    writeAll(fd, reinterpret_cast<const std::uint8_t*>(events), sizeof events);
}

class InputDeviceBackend final : public SpeakerBackend {
  public:
    explicit InputDeviceBackend(int fd) : fd_(fd) {
        soundingDevice = fd;
        machineCatchFatalSignals(soundSilenceAfterCrash);
    }
    ~InputDeviceBackend() override { close(); }

    void tone(const SpeakerEvent& event) override { send(event.frequency); }
    // The device's own bell has no end of its own: the sysop's terminal rings it instead.
    void bell(std::uint32_t) override { terminalBell(); }
    void close() override {
        if (fd_ < 0) return;
        send(0);
        if (soundingDevice == fd_) soundingDevice = -1;
        ::close(fd_);
        fd_ = -1;
    }

  private:
    void send(unsigned hz) {
        if (fd_ >= 0) sendTone(fd_, hz);
    }

    int fd_;
};

std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

void soundSilenceAfterCrash() {
    int fd = soundingDevice;
    if (fd >= 0) sendTone(fd, 0);
}

std::unique_ptr<SpeakerBackend> soundOpenWav(const std::string& path, std::string& why) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        why = "cannot write " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<WavBackend>(fd, path);
}

std::string soundFindSpeaker(const std::string& root) {
    glob_t found{};
    std::string pattern = root + "/dev/input/by-path/*-event-spkr";
    std::string device;
    if (glob(pattern.c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0)
        device = found.gl_pathv[0];
    globfree(&found);
    if (!device.empty()) return device;
    std::string classDir = root + "/sys/class/input";
    if (DIR* dir = opendir(classDir.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name.rfind("event", 0) != 0) continue;
            if (firstLine(classDir + "/" + name + "/device/name") == "PC Speaker") {
                device = root + "/dev/input/" + name;
                break;
            }
        }
        closedir(dir);
    }
    return device;
}

std::unique_ptr<SpeakerBackend> soundOpenInputDevice(const std::string& device, std::string& why) {
    int fd = ::open(device.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = device + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<InputDeviceBackend>(fd);
}

std::unique_ptr<SpeakerBackend> soundOpen(const std::string& setting, std::string& why) {
    why.clear();
    if (setting.rfind("wav:", 0) == 0) return soundOpenWav(setting.substr(4), why);
    if (setting == "pcspkr") {
        std::string device = soundFindSpeaker();
        if (device.empty()) {
            why = "no PC speaker on this host (no /dev/input/by-path/*-event-spkr, no input "
                  "device named \"PC Speaker\": the pcspkr module makes one)";
            return nullptr;
        }
        return soundOpenInputDevice(device, why);
    }
    return nullptr;
}
