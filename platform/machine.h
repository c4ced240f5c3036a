// The core of the one virtual PC of a program run: its machine points, its clock, the host
// descriptors and hooks it serves, its signals and the end of the program. Single-threaded:
// devices advance only at machine points, never from another thread.
#pragma once

#include <array>
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cpuflag.h"

enum class VideoKind : std::uint8_t { Vga, Ega, Cga, Mono };
enum class ConsoleKind : std::uint8_t { Auto, Tty, None, Device };

struct MachineSettings {
    ConsoleKind console = ConsoleKind::Auto;
    std::string consoleDevice; // with ConsoleKind::Device
    VideoKind video = VideoKind::Vga;
    bool virtualClock = false;    // --clock=HH:MM:SS
    std::uint32_t clockStart = 0; // seconds after midnight for the virtual clock
    int clockControl = -1;        // --clock-control=FD: an inherited descriptor that moves it on
    std::string driveC = "/";     // host folder of drive C:
    std::string speaker = "none"; // --speaker=
    std::array<std::string, 4> comLines; // --com1= to --com4=, as given
    std::string currentDir;              // --cd: the DOS current directory; empty: the host's
    std::vector<std::string> appendDirs; // --append: where a bare name opened for reading is
                                         // looked for when the current directory lacks it
    std::string log;                     // --log: a file, or "syslog"; empty: no log
    std::string programName;             // argv[0]'s base name, for the machine's own lines
    // The sysop's window onto a door without a terminal of its own (host/monitor.h).
    std::string monitor;     // --monitor=auto|PATH: the socket this machine serves; empty: none
    std::string attach;      // --attach=PATH: instead of a program, this terminal onto that door
    bool listNodes = false;  // --nodes[=DIR]: instead of a program, the doors offering a monitor
    std::string nodesFolder; // ... in DIR; empty: the default folder
    std::string watchUser;   // --user=NAME: with --nodes and --attach, that user's doors
    // --by-hand: the sysop tries the door in his own terminal, so a stdio line's far end is his
    // and the machine's own lines may go there after the door.
    bool byHand = false;
};

// The machine's core: what the board built it with, and its start. The board (board.h) reads the
// settings, decides the console and wires the devices; the core only keeps the record, runs the
// machine points and ends the program.

// What the board wires into the core: the core knows the devices, the run time and the host's
// backends only by these. Each may be left out (a core on its own has none of them).
struct MachineScreen {
    bool (*shown)() = nullptr; // the screen is there to draw (a terminal held, a monitor attached)
    bool (*keyboard)() = nullptr; // a key can still come from it
    void (*present)() = nullptr;  // draws what changed since its last frame
};
struct MachineWiring {
    // Takes the board's devices down when the program ends (after the flush hooks).
    void (*shutdown)() = nullptr;
    // The devices' work at every outermost machine point, before the point hooks: bytes between
    // the lines and the devices, then the interrupts that are due. devicesDue: something asked
    // for this point, or it is a full one.
    void (*devicePoint)(bool devicesDue) = nullptr;
    // The sysop's screens (the terminal, a monitor), drawn at the frame rate and before a wait.
    std::array<MachineScreen, 2> screens{};
    // Job control and a child program: whether the sysop's terminal is held, handing it back to
    // the shell as it was, and taking it again.
    bool (*terminalHeld)() = nullptr;
    void (*terminalSuspend)() = nullptr;
    void (*terminalResume)() = nullptr;
    // The run time's exit chain: halt (runs it, then ends the program), and whether it runs now.
    void (*halt)(int code) = nullptr;
    bool (*exitChainRunning)() = nullptr;
    // Where a last line may go: whether standard error carries a caller's line.
    bool (*standardErrorIsCallers)() = nullptr;
    // The event log's listeners: a line, a signal as it is acted on (by its name, none: not
    // again; and whether it ends the run), the lines to show at the end, and the end.
    void (*logLine)(std::string_view text) = nullptr;
    void (*signalActedOn)(const char* name, bool ends) = nullptr;
    std::vector<std::string> (*lastWords)(int code) = nullptr;
    void (*ended)(int code) = nullptr;
};
// A fresh core: no descriptors, no hooks, the clock at its start, signals watched.
void machineCoreStart(const MachineSettings& settings, const MachineWiring& wiring);
// The console as the board decided it (never Auto once started); None when a terminal could not
// be had after all.
void machineSetConsole(ConsoleKind console);
// The settings the machine was built with, and its console.
const MachineSettings& machineSettings();
ConsoleKind machineConsole();
// Whether a key can still come from the sysop's keyboard: there is a console and its terminal is
// still held, or a sysop is attached through the monitor.
bool machineKeyboardPresent();
// Whether a key may yet come from the sysop's side: a keyboard is there now, a sysop may attach
// through the monitor (--monitor), or the program runs inside a test (machineSetThrowOnEnd),
// whose keys are the test's.
bool machineKeysMayCome();

// How the program ends once the exit chain has run. A program run ends the process; a test run
// throws ProgramEnded so that the test can look at the machine afterwards.
struct ProgramEnded {
    int code;
};
void machineSetThrowOnEnd(bool throwOnEnd);
// The ends of a fuzz target's program runs, thousands a second on one machine, whose lines
// nobody reads: with quiet on, an end writes no final lines and no last screen on standard error
// (the run's lines are dropped all the same, and machineFinalMessage still tells its message).
void machineSetQuietEnd(bool quiet);
[[noreturn]] void machineEnd(int code);
// A line for the host's standard error once the sysop's terminal is back. The machine's own
// lines (a refusal, a file's host reason) begin with the program's name there; a report of the
// run time's own (own = false) is written as it is. Never written into a stdio caller's line.
void machineSetFinalMessage(std::string line, bool own = true);
const std::string& machineFinalMessage();
// One more of the machine's own lines, written before the final message.
void machineAddFinalLine(std::string line);
// Whether the machine's own lines may go on standard error: it is not a stdio caller's line.
bool machineStandardErrorIsOurs();
// A line of the machine's own for the sysop while the program runs (a log it cannot write): the
// sysop's screens show it over their top row for a while, the monitor's at its attach. Each
// new one restarts the while; the text, and a count that tells a new one from the last.
void machineSetSysopNotice(std::string line);
const std::string& machineSysopNotice();
unsigned machineSysopNoticeCount();
// A few named fields the program publishes for whoever asks its monitor (statsdoor --nodes); the
// machine only keeps them, in the order first set. Setting a name again replaces its value.
void machineMonitorSetInfo(std::string_view name, std::string_view value);
const std::vector<std::pair<std::string, std::string>>& machineMonitorInfo();

// Exit codes of the ends the host asks for: SIGINT, SIGTERM, and SIGHUP without a hangup handler.
inline constexpr int machineInterruptExitCode = 130;
inline constexpr int machineTerminateExitCode = 143;
inline constexpr int machineHangupExitCode = 129;

// Machine points: move bytes between host backends and devices without blocking, then deliver
// pending interrupts. A driver makes a dozen points per byte, so a point with nothing due costs
// a few instructions inline: a point inside a point (a port access of an interrupt handler that
// a point runs) does nothing, and an outermost one does the work only when a device, a hook or
// a signal asked for it, when an interrupt can be delivered, and at every 256th point, which
// also looks at the host clock.
extern int machinePointDepth;      // points in progress
extern int machinePointsUntilLook; // counts down to the next full point
extern bool machinePointWanted;    // a device or a hook has work for the next point
extern volatile std::sig_atomic_t machineSignalNoted; // a signal waits to be acted on
// A device's state changed so that the next outermost point has work (a byte to move).
inline void machineWantPoint() {
    machinePointWanted = true;
}
void machineOuterPoint();
inline void machinePoint() {
    if (machinePointDepth != 0) return;
    if (--machinePointsUntilLook > 0 && !machinePointWanted && !machineSignalNoted &&
        !cpuInterruptDue())
        return;
    machineOuterPoint();
}
// The same, not inline, for the port bus: a driver makes about ten accesses per byte, and a point
// inside a handler (the most of them) is only the depth test, so the rest stays out of its code.
void machinePointOutOfLine();
// A keyboard or port test: a machine point that, when nothing has moved since the last test,
// first idles: the idle hook runs, the virtual clock (if any) advances 1 ms, and the machine
// blocks in poll() on the registered host descriptors for up to about 1 ms. With the virtual
// clock and no descriptor registered there is nothing to wait for, so it does not sleep.
void machineTest();
// Something moved (a key, a byte in or out): the next test does not wait, and the idle waits
// start over from the short ones.
extern std::uint64_t machineActivity;
inline void machineNoteActivity() {
    ++machineActivity;
}
// Console output: the next test does not wait either, but the idle waits go on as they were, so
// that a status line redrawn once a second while nobody types costs no more than one not drawn.
extern bool machineConsoleWritten;
inline void machineNoteConsoleOutput() {
    machineConsoleWritten = true;
}

// The clock: milliseconds since midnight, host local time or the virtual clock.
std::uint32_t machineMillisOfDay();
// The host's monotonic clock in microseconds: real time, whatever the virtual clock says (for
// timing the host's own waits and the run's length).
std::int64_t machineMonotonicMicros();
// Waits ms milliseconds: the virtual clock just advances (one machine point, no sleep); the
// host clock sleeps in poll(), serving the backends meanwhile. The idle hook runs first.
void machineDelay(std::uint32_t ms);
bool machineVirtualClock();
// An idle wait of at most ms milliseconds that ends early when anything comes: a byte from a
// line, a key, a hang-up, a signal. It blocks in poll() for a quarter of a second at most, as a
// key wait's idle passes do, so a long wait wakes four times a second and no more. The virtual
// clock advances by at most 10 ms a call (no real time). The idle hook runs first.
void machineIdleFor(std::uint32_t ms);
// Moves the virtual clock on by ms at once, for whoever drives the program (a door's test, over
// --clock-control). The idle tests that follow answer at once for two seconds of the clock, so
// that what the program checks once a second or per thousand passes comes round without real
// waits.
void machineAdvanceClock(std::uint32_t ms);

// Host descriptors the machine waits on while idle, and who to call when one is ready.
// The callback runs at a machine point, with poll()'s revents, whenever a poll finds the
// descriptor ready: in the idle wait, in a delay, and in the non-blocking poll that machine
// points make at most every ~100 microseconds of real time while any descriptor is registered.
// Events 0 leaves the descriptor out of the poll (POLLHUP and POLLERR are not watched either).
// A callback that moves bytes calls machineNoteActivity(); it must not wait (no delay, no test:
// the machine does not poll again from inside a callback). Callbacks may add and remove
// descriptors and hooks, their own included. Handles are never reused; removing an unknown
// handle does nothing.
using HostReady = std::function<void(short revents)>;
int machineAddHostFd(int fd, short events, HostReady onReady); // returns a handle
void machineSetHostFdEvents(int handle, short events);
// Whether the program's waits are for this descriptor (the default). One that is not (a monitor's
// socket while no sysop is attached) is served all the same, but with the virtual clock an idle
// test does not sleep for it: the program runs as it would without it.
void machineSetHostFdWakes(int handle, bool wakes);
void machineRemoveHostFd(int handle);
// Work done at every machine point (devices, backends); cheap when idle. Hooks run after the
// host poll, in the order they were added; a nested machine point inside a hook runs no hooks.
int machineAddPointHook(std::function<void()> hook);
void machineRemovePointHook(int handle);
// Work done before the machine blocks in poll() and when the program ends (before
// serialShutdown): batched bytes for the host leave here.
int machineAddFlushHook(std::function<void()> hook);
void machineRemoveFlushHook(int handle);
// Runs the flush hooks now: for a wait outside the machine (a child program), which would
// otherwise keep batched bytes from the host until it ends.
void machineFlush();
// Draws the sysop's screens now, for the same kind of wait.
void machinePresent();

// Test support: called whenever the machine would wait for the host (an idle test, a delay),
// so that a scripted test can act (feed a key, hang up a line) at the moment the program waits.
// Not called again while it runs. machineCoreStart clears it.
void machineSetIdleHook(std::function<void()> hook);

// Signals as the machine sees them. The handler only notes the signal; the next machine point
// acts on it: SIGINT and SIGTERM end the program through the exit chain (halt with
// machineInterruptExitCode or machineTerminateExitCode), SIGHUP calls the hangup handler, or
// without one ends the program the same way with machineHangupExitCode. A program that has not
// ended by itself half a second (of the machine's clock) after a handled SIGHUP is ended the
// same way: a hang-up ends the program in every state, whether or not it watches carrier. A
// signal that comes while the exit chain runs ends the program at once with its code. SIGPIPE
// is ignored. SIGTSTP gives the sysop's terminal back and stops the program; SIGCONT takes the
// terminal again.
enum class MachineSignal : std::uint8_t { None, Interrupt, Terminate, Hangup };
MachineSignal machinePendingSignal(); // received and not yet acted on
// Takes the signals above: the first thing a program does, before anything that could meet one
// (a SIGPIPE on its first write). machineCoreStart takes them too; a second call does nothing.
void machineTakeSignals();
// Ends the program as that signal would (for a wait outside the machine, which notices it or
// its like itself: a Ctrl-C at the sysop's terminal while a line waits for its caller).
[[noreturn]] void machineEndOnSignal(MachineSignal signal);
// A wait outside the machine lets a SIGTSTP or SIGCONT that came meanwhile take effect now.
void machineServeJobControl();
// The machine's clock in milliseconds, from an arbitrary start: the virtual clock's own time,
// else the host's monotonic clock.
std::int64_t machineMillis();
// Fatal signals (SIGSEGV, SIGABRT and the like) give back what the machine holds on the host (the
// sysop's terminal, a tone on the PC speaker, the monitor's socket) and then do what they did
// before. Caught from the moment the first backend that holds something opens until the machine
// is torn down. Each such backend names its clean-up as it opens: async-signal-safe, harmless
// once the backend is closed; kept in a fixed table (a second call with the same one adds
// nothing), run in the order given.
void machineCatchFatalSignals(void (*cleanUpAfterCrash)());
// Hands the sysop's terminal back to the host as it was, and takes it again (a child program),
// through the board's wiring.
void machineTerminalSuspend();
void machineTerminalResume();
// Who handles a hangup (the serial lines drop carrier); without one, a hangup ends the program.
// machineCoreStart clears it (serialStart sets it again).
void machineSetHangupHandler(std::function<void()> handler);
