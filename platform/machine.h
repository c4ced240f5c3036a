// The one virtual PC of a program run: its settings, its life and its machine points.
// Single-threaded: devices advance only at machine points, never from another thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class VideoKind : std::uint8_t { Vga, Ega, Cga, Mono };
enum class ConsoleKind : std::uint8_t { Auto, Tty, None, Device };

struct MachineSettings {
    ConsoleKind console = ConsoleKind::Auto;
    std::string consoleDevice;           // with ConsoleKind::Device
    VideoKind video = VideoKind::Vga;
    bool virtualClock = false;           // --clock=HH:MM:SS
    std::uint32_t clockStart = 0;        // seconds after midnight for the virtual clock
    std::string driveC = "/";            // host folder of drive C:
    std::string speaker = "none";        // --speaker=
    std::array<std::string, 4> comLines; // --com1= to --com4=, as given
};

struct SettingsParse {
    enum class Outcome { Run, Help, Refused } outcome = Outcome::Run;
    MachineSettings settings;
    std::vector<std::string> programWords; // the DOS command line
    std::string error;                     // with Refused: one line saying which and why
};

// Splits argv into the machine's own --name=value settings and the program's words.
SettingsParse machineParseSettings(int argc, char** argv);
// Text of --help: every machine setting; the program appends its own command line.
std::string machineSettingsHelp();

// Builds the machine. A test passes ConsoleKind::None and a virtual clock.
void machineStart(const MachineSettings& settings, std::vector<std::string> programWords);

// How the program ends once the exit chain has run. A program run ends the process; a test run
// throws ProgramEnded so that the test can look at the machine afterwards.
struct ProgramEnded {
    int code;
};
void machineSetThrowOnEnd(bool throwOnEnd);
[[noreturn]] void machineEnd(int code);
// A line for the host's standard error once the sysop's terminal is back (run-time errors).
void machineSetFinalMessage(std::string line);

// Machine points: move bytes between host backends and devices without blocking, then deliver
// pending interrupts. Cheap when nothing is due.
void machinePoint();
// A keyboard or port test: a machine point that, when nothing has moved since the last test,
// first waits up to about a millisecond on the host (or advances the virtual clock by one).
void machineTest();
// Something moved (a key, a byte in or out, console output): the next test does not wait.
extern std::uint64_t machineActivity;
inline void machineNoteActivity() { ++machineActivity; }

// The clock: milliseconds since midnight, host local time or the virtual clock.
std::uint32_t machineMillisOfDay();
// Waits ms milliseconds: the virtual clock just advances; the host clock sleeps in poll(),
// serving the backends meanwhile.
void machineDelay(std::uint32_t ms);
bool machineVirtualClock();

// Host descriptors the machine waits on while idle, and who to call when one is ready.
// The callback runs at a machine point.
using HostReady = std::function<void(short revents)>;
int machineAddHostFd(int fd, short events, HostReady onReady); // returns a handle
void machineSetHostFdEvents(int handle, short events);
void machineRemoveHostFd(int handle);
// Work done at every machine point (devices, backends); cheap when idle.
int machineAddPointHook(std::function<void()> hook);
void machineRemovePointHook(int handle);

// Test support: called whenever the machine would wait for the host, so that a scripted test
// can act (feed a key, hang up a line) at the moment the program waits.
void machineSetIdleHook(std::function<void()> hook);

// Signals as the machine sees them.
enum class MachineSignal : std::uint8_t { None, Interrupt, Terminate, Hangup };
MachineSignal machinePendingSignal();
// Who handles a hangup (the serial lines drop carrier); without one, a hangup ends the program.
void machineSetHangupHandler(std::function<void()> handler);
