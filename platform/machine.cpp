// The machine's core: the machine points, where the host is polled, devices advance and the
// sysop's terminal is redrawn; the clock; the host descriptors and hooks; signals; the end.
#include "platform/machine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string_view>
#include <utility>

std::uint64_t machineActivity = 0;
bool machineConsoleWritten = false;
int machinePointDepth = 0;
int machinePointsUntilLook = 0;
bool machinePointWanted = false;
volatile std::sig_atomic_t machineSignalNoted = 0;

namespace {

constexpr std::int64_t hostPollMicros = 100;        // a running program polls the host this often
constexpr int clockEveryPoints = 256;               // ... judged by the clock at every 256th point
constexpr std::int64_t presentMicros = 16667;       // the sysop's screens: 60 frames a second
constexpr std::int64_t idleWaitMicros = 1000;       // an idle test waits this long at most
constexpr int deepIdleAfterWaits = 50;              // ... until it has waited this often in a row
constexpr std::int64_t deepIdleWaitMicros = 250000; // ... and from then on this long
constexpr std::uint64_t millisPerDay = 86400000;
constexpr std::uint32_t idleForVirtualSliceMillis = 10; // machineIdleFor on the virtual clock
constexpr std::int64_t hangupGraceMillis = 500; // a handled hang-up ends the program after this

struct HostFd {
    int handle;
    int fd;
    short events;
    HostReady onReady;
    bool removed = false;
    bool wakes = true; // the program's waits are for it
};
struct Hook {
    int handle;
    std::function<void()> run;
    bool removed = false;
};

// Deques, so that an entry stays where it is while its own callback adds another.
struct Machine {
    MachineSettings settings;
    ConsoleKind console = ConsoleKind::None;
    bool started = false;
    bool ending = false;
    std::string finalMessage;
    bool finalMessageOwn = true;
    std::vector<std::string> finalLines; // the machine's own, before the final message
    std::int64_t hangupDeadline = -1;    // machineMillis() by which a hang-up ends the program
    std::uint64_t virtualMillis = 0;     // since the virtual clock's start
    std::uint64_t freeRunUntil = 0;      // virtualMillis before which idle tests do not wait
    std::uint64_t activityAtLastTest = ~std::uint64_t{0};
    std::deque<HostFd> hostFds;
    int registeredFds = 0;
    int wakingFds = 0; // of those, the ones that a wait is for
    std::deque<Hook> pointHooks;
    std::deque<Hook> flushHooks;
    int walking = 0; // loops over the lists in progress: removal only marks until they end
    bool removalPending = false; // an entry is marked removed and still in its list
    bool polling = false;
    std::function<void()> idleHook;
    bool inIdleHook = false;
    std::function<void()> hangupHandler;
    std::int64_t lastPollMicros = 0;
    std::int64_t lastPresentMicros = 0;
    // The idle cadence: idle tests in a row with nothing moving, the activity they last saw, and
    // those of them past the quiet spell (whose longer waits pay for the rest).
    int quietWaits = 0;
    std::uint64_t activitySeen = 0;
    std::int64_t deepPasses = 0;
    bool presentSkipped = false; // the screens changed too soon after a frame: one is owed
    MachineWiring wiring;        // the board's devices and backends
    std::vector<std::pair<std::string, std::string>> monitorInfo;

    // The machine's line for the sysop's screens while the program runs, and how many came.
    std::string sysopNotice;
    unsigned sysopNoticeCount = 0;
};
Machine machine;
int nextHandle = 1; // across machines, so a stale handle never names a new entry
bool throwOnEnd = false;
bool quietEnd = false;

// Counts itself in and out, also when a program end unwinds through it.
struct Nesting {
    int& depth;
    explicit Nesting(int& d) : depth(d) { ++depth; }
    ~Nesting() { --depth; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
};

// --- signals --------------------------------------------------------------------------------

volatile std::sig_atomic_t signalInterrupt = 0;
volatile std::sig_atomic_t signalTerminate = 0;
volatile std::sig_atomic_t signalHangup = 0;
volatile std::sig_atomic_t signalStop = 0;
volatile std::sig_atomic_t signalContinue = 0;
// A host may send SIGHUP on the disconnect and again while the door ends on it: every one after
// the first is ignored, and the end runs to its log line.
volatile std::sig_atomic_t hangupTaken = 0;

void onSignal(int number) {
    switch (number) {
    case SIGINT: signalInterrupt = 1; break;
    case SIGTERM: signalTerminate = 1; break;
    case SIGHUP:
        if (hangupTaken != 0) return;
        hangupTaken = 1;
        signalHangup = 1;
        break;
    case SIGTSTP: signalStop = 1; break;
    case SIGCONT: signalContinue = 1; break;
    default: break;
    }
    machineSignalNoted = 1;
}

constexpr int notedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP, SIGCONT, SIGXFSZ};
constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
struct sigaction savedNoted[std::size(notedSignals)];
struct sigaction savedFatal[std::size(fatalSignals)];
bool notedInstalled = false;
bool fatalInstalled = false;
// The backends' clean-ups after a crash, fixed before the handler can run: no allocation, no lock.
// A slot is filled before the count takes it in, so the handler never sees a half-made entry.
void (*crashCleanUps[8])() = {};
volatile std::sig_atomic_t crashCleanUpCount = 0;

// A crash must not leave the sysop's terminal in raw mode on the alternate screen, nor the PC
// speaker sounding: give them back, then let the signal do what it did before (a sanitizer's
// report, a core dump).
void onFatalSignal(int number) {
    for (std::sig_atomic_t i = 0; i < crashCleanUpCount; ++i)
        crashCleanUps[i]();
    for (std::size_t i = 0; i < std::size(fatalSignals); ++i)
        if (fatalSignals[i] == number) sigaction(number, &savedFatal[i], nullptr);
    raise(number);
}

void takeNoted(int number, struct sigaction* saved) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    // A file at the host's size limit (ulimit -f, the log among them) fails its write rather
    // than ending the program.
    action.sa_handler = number == SIGPIPE || number == SIGXFSZ ? SIG_IGN : onSignal;
    action.sa_flags = SA_RESTART;
    sigaction(number, &action, saved);
}

void installSignals() {
    if (notedInstalled) return;
    for (std::size_t i = 0; i < std::size(notedSignals); ++i)
        takeNoted(notedSignals[i], &savedNoted[i]);
    notedInstalled = true;
}

} // namespace

void machineTakeSignals() {
    installSignals();
}

void machineCatchFatalSignals(void (*cleanUpAfterCrash)()) {
    bool known = false;
    for (std::sig_atomic_t i = 0; i < crashCleanUpCount; ++i)
        known = known || crashCleanUps[i] == cleanUpAfterCrash;
    if (!known && cleanUpAfterCrash != nullptr &&
        crashCleanUpCount < static_cast<std::sig_atomic_t>(std::size(crashCleanUps))) {
        crashCleanUps[crashCleanUpCount] = cleanUpAfterCrash;
        std::atomic_signal_fence(std::memory_order_release);
        crashCleanUpCount = crashCleanUpCount + 1;
    }
    if (fatalInstalled) return;
    for (std::size_t i = 0; i < std::size(fatalSignals); ++i) {
        struct sigaction action {};
        sigemptyset(&action.sa_mask);
        action.sa_handler = onFatalSignal;
        action.sa_flags = SA_NODEFER;
        sigaction(fatalSignals[i], &action, &savedFatal[i]);
    }
    fatalInstalled = true;
}

namespace {

void restoreSignals() {
    // The process ends next: a hang-up from now on must not cut off its last lines, so SIGHUP
    // goes straight to ignored, never through its default; nor may a log at its size limit.
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    sigemptyset(&ignored.sa_mask);
    if (notedInstalled)
        for (std::size_t i = 0; i < std::size(notedSignals); ++i) {
            bool lastLines = notedSignals[i] == SIGHUP || notedSignals[i] == SIGXFSZ;
            sigaction(notedSignals[i], lastLines && !throwOnEnd ? &ignored : &savedNoted[i],
                      nullptr);
        }
    if (fatalInstalled)
        for (std::size_t i = 0; i < std::size(fatalSignals); ++i)
            sigaction(fatalSignals[i], &savedFatal[i], nullptr);
    notedInstalled = fatalInstalled = false;
    crashCleanUpCount = 0; // the handler is gone: the next machine's backends name theirs again
    signalInterrupt = 0;
    signalTerminate = 0;
    signalHangup = 0;
    signalStop = 0;
    signalContinue = 0;
    machineSignalNoted = 0;
}

void logSignal(const char* name, bool ends) {
    if (machine.wiring.signalActedOn) machine.wiring.signalActedOn(name, ends);
}

[[noreturn]] void endBySignal(int code) {
    // A second signal while the exit chain runs (one that hangs, say) ends the program at once.
    const MachineWiring& w = machine.wiring;
    if (w.halt && !(w.exitChainRunning && w.exitChainRunning())) w.halt(code);
    machineEnd(code);
}

bool terminalHeld() {
    return machine.wiring.terminalHeld && machine.wiring.terminalHeld();
}

// Job control: the terminal goes back to the shell as it was before the program stops, and is
// taken again when the program goes on, as a full-screen program does.
void stopForJobControl() {
    logSignal("SIGTSTP", false);
    machineFlush();
    machineTerminalSuspend();
    std::fflush(stdout);
    struct sigaction byDefault {};
    sigemptyset(&byDefault.sa_mask);
    byDefault.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &byDefault, nullptr);
    raise(SIGTSTP); // stops here; an orphaned process group is not stopped at all
    takeNoted(SIGTSTP, nullptr);
    signalContinue = 0;
    machineTerminalResume();
    machineNoteActivity();
}

// Stopped by someone else (SIGSTOP): the shell may have reset the terminal meanwhile.
void takeTerminalAgain() {
    if (!terminalHeld()) return;
    machineTerminalSuspend();
    machineTerminalResume();
    machineNoteActivity();
}

void actOnSignals() {
    machineSignalNoted = 0;
    if (signalTerminate) {
        signalTerminate = 0;
        logSignal("SIGTERM", true);
        endBySignal(machineTerminateExitCode);
    }
    if (signalInterrupt) {
        signalInterrupt = 0;
        logSignal("SIGINT", true);
        endBySignal(machineInterruptExitCode);
    }
    if (signalHangup) {
        signalHangup = 0;
        if (machine.hangupHandler) {
            logSignal("SIGHUP", false);
            machine.hangupHandler();
            if (machine.hangupDeadline < 0)
                machine.hangupDeadline = machineMillis() + hangupGraceMillis;
        } else {
            logSignal("SIGHUP", true);
            endBySignal(machineHangupExitCode);
        }
    }
    machineServeJobControl();
    // A program that did not end on the hang-up by itself (it watched no carrier: a local
    // session, a help box waiting for the sysop) ends now. Until then every point looks.
    if (machine.hangupDeadline >= 0) {
        if (machineMillis() >= machine.hangupDeadline) {
            machine.hangupDeadline = -1;
            if (machine.wiring.logLine)
                machine.wiring.logLine("the program did not end on the hang-up: ended");
            logSignal(nullptr, true);
            endBySignal(machineHangupExitCode);
        }
        machineSignalNoted = 1;
    }
}

// --- hooks and host descriptors ------------------------------------------------------------

// Drops the entries marked removed, from every list at once, once no loop walks them.
void compactLists() {
    if (machine.walking != 0 || !machine.removalPending) return;
    auto removed = [](const auto& entry) { return entry.removed; };
    std::erase_if(machine.hostFds, removed);
    std::erase_if(machine.pointHooks, removed);
    std::erase_if(machine.flushHooks, removed);
    machine.removalPending = false;
}

void runHooks(std::deque<Hook>& hooks) {
    {
        Nesting walk(machine.walking);
        // Hooks added by a hook wait for the next point.
        for (std::size_t i = 0, n = hooks.size(); i < n; ++i)
            if (!hooks[i].removed) hooks[i].run();
    }
    compactLists();
}

int addHook(std::deque<Hook>& hooks, std::function<void()> run) {
    int handle = nextHandle++;
    hooks.push_back(Hook{handle, std::move(run)});
    return handle;
}

void removeHook(std::deque<Hook>& hooks, int handle) {
    for (Hook& hook : hooks)
        if (hook.handle == handle) hook.removed = machine.removalPending = true;
    compactLists();
}

// Polls the registered descriptors, waiting up to timeoutMicros, and runs the callbacks of the
// ready ones. With nothing registered it just sleeps.
// True when a descriptor was ready (its callback ran).
bool pollHost(std::int64_t timeoutMicros) {
    if (machine.polling) return false; // a callback's own machine points do not poll again
    // Kept from poll to poll: a running program polls thousands of times a second.
    static std::vector<pollfd> fds;
    static std::vector<std::size_t> entries;
    fds.clear();
    entries.clear();
    for (std::size_t i = 0; i < machine.hostFds.size(); ++i) {
        const HostFd& h = machine.hostFds[i];
        if (h.removed || h.events == 0) continue;
        fds.push_back(pollfd{h.fd, h.events, 0});
        entries.push_back(i);
    }
    timespec timeout{static_cast<time_t>(timeoutMicros / 1000000),
                     static_cast<long>(timeoutMicros % 1000000) * 1000};
    int ready = ppoll(fds.data(), fds.size(), &timeout, nullptr);
    if (ready <= 0) return false;
    {
        Nesting walk(machine.walking);
        machine.polling = true;
        struct PollingOff {
            ~PollingOff() { machine.polling = false; }
        } off;
        for (std::size_t k = 0; k < fds.size(); ++k) {
            if (fds[k].revents == 0) continue;
            HostFd& h = machine.hostFds[entries[k]];
            if (!h.removed) h.onReady(fds[k].revents);
        }
    }
    compactLists();
    return true;
}

// --- the sysop's screens ----------------------------------------------------------------------

// The terminal and an attached monitor. Each takes a frame only once its last one has gone, so
// drawing never waits for a slow terminal; and frames come at most 60 times a second, so that a
// door streaming output spends its time on the caller.
bool screensOpen() {
    for (const MachineScreen& screen : machine.wiring.screens)
        if (screen.shown && screen.shown()) return true;
    return false;
}

void presentScreens(std::int64_t now) {
    machine.lastPresentMicros = now;
    machine.presentSkipped = false;
    for (const MachineScreen& screen : machine.wiring.screens)
        if (screen.present) screen.present();
}

void presentWhenDue() {
    if (!screensOpen()) return;
    std::int64_t now = machineMonotonicMicros();
    if (now - machine.lastPresentMicros >= presentMicros)
        presentScreens(now);
    else
        machine.presentSkipped = true;
}

// A wait cut short where a frame is owed, so that the sysop does not see a stale screen for as
// long as the program sleeps.
std::int64_t untilFrameOwed(std::int64_t waitMicros) {
    if (!machine.presentSkipped) return waitMicros;
    std::int64_t due = machine.lastPresentMicros + presentMicros - machineMonotonicMicros();
    return std::clamp<std::int64_t>(due, 0, waitMicros);
}

// A wait cut short where a hang-up that nobody takes is to end the program, so that it ends in
// time also during a long pause or a long idle wait.
std::int64_t untilHangupEnds(std::int64_t waitMicros) {
    if (machine.hangupDeadline < 0) return waitMicros;
    return std::clamp<std::int64_t>((machine.hangupDeadline - machineMillis()) * 1000, 0,
                                    waitMicros);
}

// Before the machine blocks: batched output leaves and the sysop sees the screen as it is. A
// program that waits for input is not streaming: its screen goes out at once, so that the sysop
// sees a key's effect without the frame interval's delay. A delay keeps to the interval.
enum class Waiting { ForInput, InADelay };
void beforeBlocking(Waiting waiting) {
    runHooks(machine.flushHooks);
    if (waiting == Waiting::ForInput && screensOpen())
        presentScreens(machineMonotonicMicros());
    else
        presentWhenDue();
}

void callIdleHook() {
    if (!machine.idleHook || machine.inIdleHook) return;
    machine.inIdleHook = true;
    struct Done {
        ~Done() { machine.inIdleHook = false; }
    } done;
    // A copy: the hook may replace itself.
    std::function<void()> hook = machine.idleHook;
    hook();
}

// Nothing moved since the last test: give the host a moment before answering. Every idle test
// costs the program about a millisecond of the machine's clock on average, so that a loop that
// counts its passes (the kit's status line comes round once per thousand) keeps its pace. After
// a quiet spell the machine pays for them in longer waits: of every run of tests as long as
// such a wait in milliseconds, all answer at once but the last, which waits. The host is woken
// less often, and anything on a host descriptor (a key, a caller's byte, a hang-up) still ends
// a wait at once. The virtual clock advances a millisecond at every idle test, the long waits'
// included, so that what a program times on it comes to the millisecond.
void idle() {
    constexpr std::int64_t passesPerDeepWait = deepIdleWaitMicros / idleWaitMicros;
    std::uint64_t before = machineActivity;
    callIdleHook();
    if (machineActivity != machine.activitySeen) {
        machine.activitySeen = machineActivity;
        machine.quietWaits = 0;
        machine.deepPasses = 0;
    }
    bool virtualClock = machine.settings.virtualClock;
    if (virtualClock) machine.virtualMillis += static_cast<std::uint64_t>(idleWaitMicros / 1000);
    std::int64_t waitMicros = idleWaitMicros;
    if (++machine.quietWaits > deepIdleAfterWaits) {
        if (++machine.deepPasses % passesPerDeepWait != 0) return; // paid for by the wait to come
        waitMicros = deepIdleWaitMicros;
    }
    if (machineActivity != before) return; // the hook did something: answer at once
    if (virtualClock && machine.virtualMillis < machine.freeRunUntil) {
        if (machine.registeredFds > 0) pollHost(0);
        return;
    }
    // The virtual clock has nobody to wait for unless a host descriptor is registered that the
    // program waits for; the others are only looked at.
    if (virtualClock && machine.wakingFds == 0) {
        if (machine.registeredFds > 0) pollHost(0);
        return;
    }
    beforeBlocking(Waiting::ForInput);
    pollHost(untilHangupEnds(waitMicros));
    machine.lastPollMicros = machineMonotonicMicros();
}

} // namespace

// --- life -------------------------------------------------------------------------------------

void machineCoreStart(const MachineSettings& settings, const MachineWiring& wiring) {
    machine = Machine{};
    hangupTaken = 0;
    machinePointDepth = 0;
    machinePointsUntilLook = 0;
    machinePointWanted = false;
    machine.settings = settings;
    machine.wiring = wiring;
    machineActivity = 0;
    machineConsoleWritten = false;
    installSignals();
    machine.started = true;
}

void machineSetConsole(ConsoleKind console) {
    machine.console = console;
}

const MachineSettings& machineSettings() {
    return machine.settings;
}

ConsoleKind machineConsole() {
    return machine.console;
}

bool machineKeyboardPresent() {
    for (const MachineScreen& screen : machine.wiring.screens)
        if (screen.keyboard && screen.keyboard()) return true;
    return false;
}

bool machineKeysMayCome() {
    return machineKeyboardPresent() || !machine.settings.monitor.empty() || throwOnEnd;
}

void machineTerminalSuspend() {
    if (machine.wiring.terminalSuspend) machine.wiring.terminalSuspend();
}

void machineTerminalResume() {
    if (machine.wiring.terminalResume) machine.wiring.terminalResume();
}

void machineSetThrowOnEnd(bool on) {
    throwOnEnd = on;
}

void machineSetQuietEnd(bool quiet) {
    quietEnd = quiet;
}

namespace {

// Standard error, unless it is where a caller's line goes: nothing of the machine's own may
// reach the caller.
bool standardErrorIsOurs() {
    return !(machine.wiring.standardErrorIsCallers && machine.wiring.standardErrorIsCallers());
}

void writeLines(int fd, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    std::string_view rest = text;
    while (!rest.empty()) {
        ssize_t n = write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

// After the sysop's terminal is given back: on a failure, the last screen on its main screen
// (or on standard error without one); then the final lines on standard error. Where standard
// error is the caller's line, the terminal gets those too.
void writeFinalLines(int code) {
    std::vector<std::string> lastWords;
    if (machine.wiring.lastWords) lastWords = machine.wiring.lastWords(code);
    std::vector<std::string> finalLines;
    std::string prefix =
        machine.settings.programName.empty() ? "" : machine.settings.programName + ": ";
    for (const std::string& line : machine.finalLines)
        finalLines.push_back(prefix + line);
    if (!machine.finalMessage.empty())
        finalLines.push_back((machine.finalMessageOwn ? prefix : "") + machine.finalMessage);
    if (lastWords.empty() && finalLines.empty()) return;
    std::fflush(stdout);
    std::fflush(stderr);
    bool toStandardError = standardErrorIsOurs();
    int terminal = -1;
    bool ownTerminal = false;
    if (machine.console == ConsoleKind::Tty) {
        terminal = STDOUT_FILENO;
    } else if (machine.console == ConsoleKind::Device) {
        terminal = open(machine.settings.consoleDevice.c_str(),
                        O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        ownTerminal = terminal >= 0;
    }
    if (terminal >= 0) {
        writeLines(terminal, lastWords);
        if (!toStandardError) writeLines(terminal, finalLines);
    } else if (toStandardError) {
        writeLines(STDERR_FILENO, lastWords);
    }
    if (toStandardError) writeLines(STDERR_FILENO, finalLines);
    if (ownTerminal) close(terminal);
}

} // namespace

void machineEnd(int code) {
    bool first = !machine.ending;
    if (first) {
        machine.ending = true;
        runHooks(machine.flushHooks);
        if (machine.wiring.shutdown) machine.wiring.shutdown();
        restoreSignals();
    }
    std::fflush(stdout);
    if (!quietEnd)
        writeFinalLines(code);
    else if (machine.wiring.lastWords)
        machine.wiring.lastWords(code); // taken, not shown
    // Shown once: a program run that ends on the same machine after this one (a test's, a fuzz
    // target's) shows its own lines only.
    machine.finalLines.clear();
    if (first && machine.wiring.ended) machine.wiring.ended(code);
    if (throwOnEnd) throw ProgramEnded{code};
    std::exit(code);
}

void machineMonitorSetInfo(std::string_view name, std::string_view value) {
    for (auto& [field, text] : machine.monitorInfo)
        if (field == name) {
            text = value;
            return;
        }
    machine.monitorInfo.emplace_back(name, value);
}

const std::vector<std::pair<std::string, std::string>>& machineMonitorInfo() {
    return machine.monitorInfo;
}

void machineSetFinalMessage(std::string line, bool own) {
    machine.finalMessage = std::move(line);
    machine.finalMessageOwn = own;
}

const std::string& machineFinalMessage() {
    return machine.finalMessage;
}

void machineAddFinalLine(std::string line) {
    machine.finalLines.push_back(std::move(line));
}

bool machineStandardErrorIsOurs() {
    return standardErrorIsOurs();
}

void machineSetSysopNotice(std::string line) {
    machine.sysopNotice = std::move(line);
    ++machine.sysopNoticeCount;
}

const std::string& machineSysopNotice() {
    return machine.sysopNotice;
}

unsigned machineSysopNoticeCount() {
    return machine.sysopNoticeCount;
}

void machineEndOnSignal(MachineSignal signal) {
    // Acted on here: the points of the end do not act on it again.
    signalInterrupt = 0;
    signalTerminate = 0;
    signalHangup = 0;
    switch (signal) {
    case MachineSignal::Interrupt: logSignal("SIGINT", true); endBySignal(machineInterruptExitCode);
    case MachineSignal::Terminate:
        logSignal("SIGTERM", true);
        endBySignal(machineTerminateExitCode);
    default: logSignal("SIGHUP", true); endBySignal(machineHangupExitCode);
    }
}

void machineServeJobControl() {
    if (signalStop) {
        signalStop = 0;
        stopForJobControl();
    }
    if (signalContinue) {
        signalContinue = 0;
        takeTerminalAgain();
    }
}

std::int64_t machineMillis() {
    if (machine.settings.virtualClock) return static_cast<std::int64_t>(machine.virtualMillis);
    return machineMonotonicMicros() / 1000;
}

// --- machine points ---------------------------------------------------------------------------

void machineOuterPoint() {
    if (machineSignalNoted && machinePointDepth == 0 && machine.started && !machine.ending)
        actOnSignals();
    Nesting point(machinePointDepth);
    if (machinePointDepth > 1) return;
    bool full = machinePointsUntilLook <= 0;
    bool devicesDue = full || machinePointWanted;
    machinePointWanted = false; // what is left at the end asks again
    // A driver makes several points per byte: reading the host clock at each would cost more
    // than the byte itself, and a poll every few points is still well within the interval.
    if (full) {
        machinePointsUntilLook = clockEveryPoints;
        bool screens = screensOpen();
        std::int64_t now = machine.registeredFds > 0 || screens ? machineMonotonicMicros() : 0;
        if (machine.registeredFds > 0 && now - machine.lastPollMicros >= hostPollMicros) {
            machine.lastPollMicros = now;
            pollHost(0);
        }
        if (screens && now - machine.lastPresentMicros >= presentMicros) presentScreens(now);
    }
    if (machine.wiring.devicePoint) machine.wiring.devicePoint(devicesDue);
    if (!machine.pointHooks.empty()) {
        runHooks(machine.pointHooks);
        machinePointWanted = true; // hooks run at every point
    }
}

void machinePointOutOfLine() {
    machinePoint();
}

void machineTest() {
    if (machineActivity == machine.activityAtLastTest && !machineConsoleWritten) idle();
    machineConsoleWritten = false;
    // Taken before the point: what the point itself moves (a byte into a UART, say) counts as
    // movement for the next test, so a stream waiting in a line is not read a byte per idle wait.
    machine.activityAtLastTest = machineActivity;
    machinePoint();
}

std::int64_t machineMonotonicMicros() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::uint32_t machineMillisOfDay() {
    if (machine.settings.virtualClock)
        return static_cast<std::uint32_t>(
            (std::uint64_t{machine.settings.clockStart} * 1000 + machine.virtualMillis) %
            millisPerDay);
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    return static_cast<std::uint32_t>(
        ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + ts.tv_nsec / 1000000);
}

void machineDelay(std::uint32_t ms) {
    callIdleHook();
    if (machine.settings.virtualClock) {
        machine.virtualMillis += ms;
        machinePoint();
        return;
    }
    std::int64_t deadline = machineMonotonicMicros() + std::int64_t{ms} * 1000;
    for (;;) {
        machinePoint();
        std::int64_t now = machineMonotonicMicros();
        if (now >= deadline) break;
        beforeBlocking(Waiting::InADelay);
        pollHost(untilFrameOwed(untilHangupEnds(deadline - now)));
        machine.lastPollMicros = machineMonotonicMicros();
    }
}

void machineIdleFor(std::uint32_t ms) {
    if (machine.settings.virtualClock) {
        // No real time passes: slices short enough that a hang-up meanwhile is seen at once.
        machineDelay(std::min(ms, idleForVirtualSliceMillis));
        return;
    }
    callIdleHook();
    machinePoint();
    if (machineSignalNoted || ms == 0) return;
    std::uint64_t activity = machineActivity;
    beforeBlocking(Waiting::ForInput);
    pollHost(
        untilFrameOwed(untilHangupEnds(std::min(std::int64_t{ms} * 1000, deepIdleWaitMicros))));
    machine.lastPollMicros = machineMonotonicMicros();
    // A quiet wait as long as the key wait's longest: the tests the waiter makes next (its key
    // test) answer at once, as after one of those, instead of each sleeping its millisecond.
    if (machineActivity == activity && machine.quietWaits < deepIdleAfterWaits) {
        machine.quietWaits = deepIdleAfterWaits;
        machine.deepPasses = 0;
    }
    machinePoint(); // what the poll found is served before the waiter looks
}

bool machineVirtualClock() {
    return machine.settings.virtualClock;
}

void machineAdvanceClock(std::uint32_t ms) {
    constexpr std::uint64_t freeRunMillis = 2000;
    machine.virtualMillis += ms;
    machine.freeRunUntil = machine.virtualMillis + freeRunMillis;
}

int machineAddHostFd(int fd, short events, HostReady onReady) {
    int handle = nextHandle++;
    machine.hostFds.push_back(HostFd{handle, fd, events, std::move(onReady)});
    ++machine.registeredFds;
    ++machine.wakingFds;
    return handle;
}

void machineSetHostFdWakes(int handle, bool wakes) {
    for (HostFd& h : machine.hostFds)
        if (h.handle == handle && !h.removed && h.wakes != wakes) {
            h.wakes = wakes;
            machine.wakingFds += wakes ? 1 : -1;
        }
}

void machineSetHostFdEvents(int handle, short events) {
    for (HostFd& h : machine.hostFds)
        if (h.handle == handle && !h.removed) h.events = events;
}

void machineRemoveHostFd(int handle) {
    for (HostFd& h : machine.hostFds)
        if (h.handle == handle && !h.removed) {
            h.removed = machine.removalPending = true;
            --machine.registeredFds;
            if (h.wakes) --machine.wakingFds;
        }
    compactLists();
}

int machineAddPointHook(std::function<void()> hook) {
    machineWantPoint();
    return addHook(machine.pointHooks, std::move(hook));
}

void machineRemovePointHook(int handle) {
    removeHook(machine.pointHooks, handle);
}

int machineAddFlushHook(std::function<void()> hook) {
    return addHook(machine.flushHooks, std::move(hook));
}

void machineRemoveFlushHook(int handle) {
    removeHook(machine.flushHooks, handle);
}

void machineFlush() {
    runHooks(machine.flushHooks);
}

void machinePresent() {
    if (screensOpen()) presentScreens(machineMonotonicMicros());
}

void machineSetIdleHook(std::function<void()> hook) {
    machine.idleHook = std::move(hook);
}

MachineSignal machinePendingSignal() {
    if (signalTerminate) return MachineSignal::Terminate;
    if (signalInterrupt) return MachineSignal::Interrupt;
    if (signalHangup) return MachineSignal::Hangup;
    return MachineSignal::None;
}

void machineSetHangupHandler(std::function<void()> handler) {
    machine.hangupHandler = std::move(handler);
}
