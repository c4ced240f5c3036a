// The speaker's backends behind --speaker=: a WAV file whose tones a small analysis measures
// (frequency by zero crossings, length by samples), whole however the program ends; the PC
// speaker's input device found and fed EV_SND events; refusals at start-up.
#include <gtest/gtest.h>

#include <linux/input.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kit/ansi/ansi.h"
#include "platform/board.h"
#include "platform/cpu.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/host/sound.h"
#include "platform/speaker.h"
#include "tests/harness.h"

namespace {

std::uint32_t le32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
    return v;
}
std::uint16_t le16(const std::string& s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(s[at]) |
                                      static_cast<std::uint8_t>(s[at + 1]) << 8);
}

// A WAV file as the analysis sees it.
struct Wav {
    bool whole = false; // the header's sizes agree with the file
    std::uint16_t format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    std::string samples;
};
Wav readWav(const std::string& path) {
    Wav w;
    std::string f = readFile(path);
    if (f.size() < 44 || f.compare(0, 4, "RIFF") != 0 || f.compare(8, 8, "WAVEfmt ") != 0 ||
        f.compare(36, 4, "data") != 0)
        return w;
    w.format = le16(f, 20);
    w.channels = le16(f, 22);
    w.rate = le32(f, 24);
    w.bits = le16(f, 34);
    w.whole = le32(f, 4) == f.size() - 8 && le32(f, 40) == f.size() - 44;
    w.samples = f.substr(44);
    return w;
}

// One stretch of the file: a tone (its frequency from the zero crossings) or a silence.
struct Stretch {
    double hz; // 0 for silence
    double ms;
};
std::vector<Stretch> analyse(const Wav& w) {
    std::vector<Stretch> out;
    std::size_t i = 0, n = w.samples.size();
    auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(w.samples[k]); };
    while (i < n) {
        std::size_t start = i;
        bool silent = at(i) == soundWavSilence;
        std::size_t crossings = 0;
        while (i < n && (at(i) == soundWavSilence) == silent) {
            if (!silent && i > start && at(i) != at(i - 1)) ++crossings;
            ++i;
        }
        double seconds = static_cast<double>(i - start) / w.rate;
        out.push_back({silent ? 0.0 : crossings / 2.0 / seconds, seconds * 1000});
    }
    return out;
}

std::string wavIn(const TestMachine& m) {
    return m.folder + "/music.wav";
}

// The machine restarted with the speaker as --speaker= names it.
void startWithSpeaker(TestMachine& m, const std::string& word) {
    std::vector<std::string> args = {"statsdoor", word};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    SettingsParse parse = machineParseSettings(static_cast<int>(argv.size()), argv.data());
    ASSERT_EQ(parse.outcome, SettingsParse::Outcome::Run);
    m.settings.speaker = parse.settings.speaker;
    machineStart(m.settings, {});
}

TEST(SpeakerWav, TonesOfTheMusicExamplesMeasured) {
    TestMachine& m = startTestMachine();
    startWithSpeaker(m, "--speaker=wav:" + wavIn(m));
    int code = runAsProgram([] {
        musicReset();
        ansiPlay("A");
        ansiPlay("N34P4");
        ansiPlay("O2L8C");
        halt(0);
    });
    EXPECT_EQ(code, 0);
    Wav w = readWav(wavIn(m));
    ASSERT_TRUE(w.whole);
    EXPECT_EQ(w.format, 1);
    EXPECT_EQ(w.channels, 1);
    EXPECT_EQ(w.bits, 8);
    EXPECT_EQ(w.rate, soundWavRate);
    // The file runs from the first tone to the last change: A, its rest, N34, its rest and P4's
    // 500 ms, then C in octave 2 as an eighth (its rest comes after the last change).
    const std::vector<Stretch> expected = {
        {1664, 437}, {0, 62}, {440, 437}, {0, 62 + 500}, {247, 218}};
    std::vector<Stretch> got = analyse(w);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(got[i].ms, expected[i].ms, 0.1);
        // Within half a percent, or one cycle over the tone's length.
        EXPECT_NEAR(got[i].hz, expected[i].hz, expected[i].hz * 0.005 + 1000 / expected[i].ms);
    }
}

// The header is right after every change, and at every way the program can end.
TEST(SpeakerWav, WholeOnEveryWayOut) {
    struct Row {
        const char* name;
        std::function<void()> end;
        double lastToneMs; // the tone sounding at the end is cut there
    };
    const std::vector<Row> rows = {
        {"halt", [] { halt(0); }, 100},
        {"run-time error", [] { runError(dosFileNotFound); }, 100},
        {"SIGTERM",
         [] {
             raise(SIGTERM);
             cpuDisableInterrupts();
             cpuEnableInterrupts(); // a machine point, which acts on it, taking no time
             ADD_FAILURE() << "the signal did not end the program";
         },
         100},
        {"a new machine", [] {}, 100},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TestMachine& m = startTestMachine();
        std::string path = wavIn(m);
        startWithSpeaker(m, "--speaker=wav:" + path);
        runAsProgram([&] {
            musicReset();
            ansiPlay("A");
            crtSound(880);
            crtDelay(100);
            EXPECT_TRUE(readWav(path).whole) << "whole while the program runs";
            r.end();
        });
        m.settings.speaker = "none";
        machineStart(m.settings, {}); // takes the machine down if it still stands
        Wav w = readWav(path);
        ASSERT_TRUE(w.whole);
        std::vector<Stretch> got = analyse(w);
        ASSERT_EQ(got.size(), 3u);
        EXPECT_NEAR(got[2].hz, 880, 5);
        EXPECT_NEAR(got[2].ms, r.lastToneMs, 0.1);
    }
}

// A program that dies without any ending of its own still leaves a file a player reads.
TEST(SpeakerWav, WholeAfterADeathWithoutAnEnd) {
    TestMachine& m = startTestMachine();
    std::string path = wavIn(m);
    pid_t child = fork();
    if (child == 0) {
        m.settings.speaker = "wav:" + path;
        machineSetThrowOnEnd(false);
        machineStart(m.settings, {});
        ansiPlay("A");
        _exit(0); // no exit chain, no machine end
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    Wav w = readWav(path);
    ASSERT_TRUE(w.whole);
    std::vector<Stretch> got = analyse(w);
    ASSERT_FALSE(got.empty());
    EXPECT_NEAR(got[0].hz, 1664, 8);
    EXPECT_NEAR(got[0].ms, 437, 0.1);
}

TEST(SpeakerWav, UnwritableFileIsRefusedAtStartUp) {
    TestMachine& m = startTestMachine();
    m.settings.speaker = "wav:" + m.folder + "/no-such-folder/music.wav";
    int code = runAsProgram([&] { machineStart(m.settings, {}); });
    EXPECT_EQ(code, 2);
    EXPECT_EQ(machineFinalMessage(), "--speaker=wav:" + m.folder +
                                         "/no-such-folder/music.wav: cannot write " + m.folder +
                                         "/no-such-folder/music.wav: No such file or directory");
}

// --- the PC speaker's input device ------------------------------------------------------------

struct Tree {
    std::string root;
    Tree() {
        std::string name = scratchFolder() + "/speaker-tree-XXXXXX";
        root = mkdtemp(name.data());
    }
    ~Tree() { std::filesystem::remove_all(root); }
    void file(const std::string& path, const std::string& text = "") {
        std::filesystem::create_directories(std::filesystem::path(root + path).parent_path());
        std::ofstream(root + path) << text;
    }
};

TEST(SpeakerDevice, FoundByPathOrByName) {
    struct Row {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string found; // under the root; empty for none
    };
    const std::vector<Row> rows = {
        {"by path",
         {{"/dev/input/by-path/platform-pcspkr-event-spkr", ""},
          {"/sys/class/input/event3/device/name", "PC Speaker\n"}},
         "/dev/input/by-path/platform-pcspkr-event-spkr"},
        {"by name",
         {{"/dev/input/event2", ""},
          {"/dev/input/event5", ""},
          {"/sys/class/input/event2/device/name", "AT Translated Set 2 keyboard\n"},
          {"/sys/class/input/event5/device/name", "PC Speaker\n"}},
         "/dev/input/event5"},
        {"none",
         {{"/dev/input/event2", ""}, {"/sys/class/input/event2/device/name", "Power Button\n"}},
         ""},
        {"nothing at all", {}, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Tree t;
        for (const auto& [path, text] : r.files)
            t.file(path, text);
        EXPECT_EQ(soundFindSpeaker(t.root), r.found.empty() ? "" : t.root + r.found);
    }
}

struct Event {
    int type, code, value;
    bool operator==(const Event&) const = default;
};
const Event syn{EV_SYN, SYN_REPORT, 0};

std::vector<Event> eventsIn(const std::string& path) {
    std::string bytes = readFile(path);
    EXPECT_EQ(bytes.size() % sizeof(input_event), 0u);
    std::vector<Event> got;
    for (std::size_t at = 0; at + sizeof(input_event) <= bytes.size(); at += sizeof(input_event)) {
        input_event e;
        std::memcpy(&e, bytes.data() + at, sizeof e);
        got.push_back({e.type, e.code, e.value});
    }
    return got;
}

TEST(SpeakerDevice, TonesAreSoundEvents) {
    Tree t;
    t.file("/dev/input/event5");
    std::string why;
    std::unique_ptr<SpeakerBackend> b = soundOpenInputDevice(t.root + "/dev/input/event5", why);
    ASSERT_TRUE(b) << why;
    b->tone({1000, 1664});
    b->tone({1437, 0});
    b->tone({1499, 440});
    b->close(); // the speaker is silenced as it is let go
    EXPECT_EQ(eventsIn(t.root + "/dev/input/event5"), (std::vector<Event>{{EV_SND, SND_TONE, 1664},
                                                                          syn,
                                                                          {EV_SND, SND_TONE, 0},
                                                                          syn,
                                                                          {EV_SND, SND_TONE, 440},
                                                                          syn,
                                                                          {EV_SND, SND_TONE, 0},
                                                                          syn}));
}

// The kernel keeps a tone going after the process has gone: a crash silences it on the way out.
TEST(SpeakerDevice, CrashSilencesTheTone) {
    Tree t;
    t.file("/dev/input/event5");
    std::string device = t.root + "/dev/input/event5";
    pid_t child = fork();
    if (child == 0) {
        std::string why;
        std::unique_ptr<SpeakerBackend> b = soundOpenInputDevice(device, why);
        if (!b) _exit(3);
        b->tone({0, 880});
        std::abort();
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_EQ(eventsIn(device),
              (std::vector<Event>{{EV_SND, SND_TONE, 880}, syn, {EV_SND, SND_TONE, 0}, syn}));
}

TEST(SpeakerDevice, UnopenableDeviceSaysWhy) {
    std::string why;
    EXPECT_FALSE(soundOpenInputDevice(absentPath("event9"), why));
    EXPECT_EQ(why, absentPath("event9") + ": No such file or directory");
}

// The program itself: a speaker that cannot be had is refused before the door starts, with one
// line and exit code 2.
TEST(SpeakerSetting, RefusedAtStartUpByTheProgram) {
    std::string name = scratchFolder() + "/speaker-run-XXXXXX";
    std::string folder = mkdtemp(name.data());
    struct Row {
        std::string setting;
        std::string line; // the start of the one line on standard error
    };
    const std::string wav = absentPath("x.wav");
    std::vector<Row> rows = {{"wav:" + wav, "statsdoor: --speaker=wav:" + wav + ": cannot write " +
                                                wav + ": No such file or directory"}};
    if (soundFindSpeaker().empty())
        rows.push_back({"pcspkr", "statsdoor: --speaker=pcspkr: no PC speaker on this host"});
    for (const Row& r : rows) {
        SCOPED_TRACE(r.setting);
        std::string command = std::string("cd ") + folder + " && " + STATSDOOR_BINARY +
                              " --console=none --speaker=" + r.setting +
                              " </dev/null >out 2>err; echo $? > code";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(readFile(folder + "/code"), "2\n");
        std::string err = readFile(folder + "/err");
        EXPECT_EQ(err.rfind(r.line, 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(readFile(folder + "/out"), "");
    }
    std::filesystem::remove_all(folder);
}

} // namespace
