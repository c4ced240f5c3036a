// The board: the machine's settings read and explained, the console decided, and the devices
// wired onto the core in the order they depend on each other.
#include "platform/board.h"

#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <utility>

#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/eventlog.h"
#include "platform/host/clockcontrol.h"
#include "platform/host/line.h"
#include "platform/host/monitor.h"
#include "platform/host/sound.h"
#include "platform/host/terminal.h"
#include "platform/serial.h"
#include "platform/speaker.h"
#include "platform/video.h"

namespace {

constexpr const char* syslogSocket = "/dev/log";

bool devicesUp = false; // from machineStart until the devices are shut down
int terminalHandle = -1;

// --- the console ----------------------------------------------------------------------------

// `asked` names the setting that asked for the terminal, for the line that refuses it.
void openTerminal(const std::string& asked = {}) {
    ConsoleKind console = machineConsole();
    if (console != ConsoleKind::Tty && console != ConsoleKind::Device) return;
    std::string device = console == ConsoleKind::Device ? machineSettings().consoleDevice : "";
    std::string why;
    std::string setting = "--console=" + (device.empty() ? std::string("tty") : device);
    if (!asked.empty()) setting = asked;
    if (!terminalOpen(device, why)) {
        machineSetFinalMessage(setting + ": " + why);
        machineSetConsole(ConsoleKind::None);
        machineEnd(2);
    }
    machineCatchFatalSignals(terminalClose);
    terminalHandle = machineAddHostFd(terminalInputFd(), POLLIN, [](short) {
        // A terminal that has gone (end of file, an error) is not read again.
        if (!terminalReadKeys()) {
            machineRemoveHostFd(terminalHandle);
            terminalHandle = -1;
        }
    });
}

bool usesStdio(const MachineSettings& settings) {
    for (const std::string& line : settings.comLines)
        if (lineUsesStdio(line)) return true;
    return false;
}

// Where the machine's last lines may go: never into a stdio caller's line. A host's pty and the
// sysop's own terminal look alike from here, so only the sysop's word (--by-hand, which no host
// entry carries) makes a stdio line's terminal his.
bool standardErrorIsCallers() {
    const MachineSettings& settings = machineSettings();
    return !settings.byHand && lineStandardErrorIsCaller(usesStdio(settings));
}

// The sysop's console, never the caller's terminal.
ConsoleKind decideConsole(const MachineSettings& settings) {
    bool stdio = usesStdio(settings);
    switch (settings.console) {
    case ConsoleKind::Auto:
        return !stdio && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) ? ConsoleKind::Tty
                                                                       : ConsoleKind::None;
    case ConsoleKind::Tty: return stdio ? ConsoleKind::None : ConsoleKind::Tty;
    default: return settings.console;
    }
}

// --- the speaker ----------------------------------------------------------------------------

// The bell reaches the sysop's screens; the tone goes where --speaker= says.
void wireBell() {
    speakerSetBellListeners(monitorBell, terminalBell);
}

void openSpeaker(const std::string& setting) {
    speakerStart();
    // A backend that cannot be had is refused at start-up, as a bad setting is.
    std::string why;
    std::unique_ptr<SpeakerBackend> backend = soundOpen(setting, why);
    if (!why.empty()) {
        machineSetFinalMessage("--speaker=" + setting + ": " + why);
        machineEnd(2);
    }
    speakerSetBackend(std::move(backend));
}

// --- the run time ---------------------------------------------------------------------------

// A fresh DOS state whose end the event log hears of.
void startDos(std::vector<std::string> programWords) {
    dosReset(std::move(programWords));
    dosSetListeners({eventNoteScreen, eventRunError});
}

// --- the monitor ----------------------------------------------------------------------------

void openMonitor() {
    const std::string& setting = machineSettings().monitor;
    if (setting.empty()) return;
    std::string why;
    if (!monitorOpen(setting, why)) {
        machineSetFinalMessage("--monitor=" + setting + ": " + why);
        machineEnd(2);
    }
    machineCatchFatalSignals(monitorRemoveAfterCrash); // a crash removes the socket too
}

// --attach and --nodes: the sysop's side of a door's monitor, run instead of a program. The
// attach program is a machine of its own with this terminal as its console, whose screen is the
// door's and whose keys go to the door.
const MachineWiring& wiring();
[[noreturn]] void runSysopSide(const MachineSettings& settings) {
    if (settings.listNodes) {
        int code = monitorListNodes(settings.nodesFolder, settings.watchUser);
        std::fflush(stdout);
        std::exit(code);
    }
    MachineSettings own;
    own.console = ConsoleKind::Tty;
    own.programName = settings.programName;
    machineCoreStart(own, wiring());
    machineSetConsole(ConsoleKind::Tty);
    videoReset(own.video);
    crtReset();
    wireBell();
    startDos({});
    terminalHandle = -1;
    machineEnd(monitorAttach(settings.attach, settings.watchUser,
                             [&] { openTerminal("--attach=" + settings.attach); }));
}

// The sysop's side's settings; false when `name` is none of them.
bool applySysopSideSetting(MachineSettings& s, const std::string& name, const std::string& value,
                           std::string& why) {
    if (name == "monitor") {
        why = monitorCheckPath(value);
        if (why.empty()) s.monitor = value;
    } else if (name == "attach") {
        bool node = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
        if (!node) why = monitorCheckPath(value);
        if (why.empty()) s.attach = value;
        if (value == "auto")
            why = "needs a node's number or the path of a door's socket (--nodes lists them)";
    } else if (name == "user") {
        if (value.empty() || getpwnam(value.c_str()) == nullptr)
            why = "no such user";
        else
            s.watchUser = value;
    } else if (name == "nodes") {
        if (value.empty()) why = "needs a folder";
        s.listNodes = true;
        s.nodesFolder = value;
    } else {
        return false;
    }
    return true;
}

void restoreTerminalAtExit() {
    terminalClose();
}

// The lines shut and the speaker silent: at the end of the program, and before the next machine
// if the last one did not end.
void shutDownDevices() {
    if (!devicesUp) return;
    devicesUp = false;
    monitorClose();
    serialShutdown();
    speakerShutdown();
}

// The end of the program, after the flush hooks: the sysop sees the last screen as it is, then
// has the terminal back.
void endOfProgram() {
    shutDownDevices();
    if (terminalIsOpen()) {
        terminalPresent();
        terminalClose();
    }
}

// --- the core's wiring ----------------------------------------------------------------------

bool terminalKeyboard() {
    return machineConsole() != ConsoleKind::None && terminalIsOpen();
}

// All the core knows of the devices, the run time and the backends.
const MachineWiring& wiring() {
    static const MachineWiring w = [] {
        MachineWiring w;
        w.shutdown = endOfProgram;
        w.devicePoint = serialPoint;
        w.screens = {MachineScreen{terminalIsOpen, terminalKeyboard, terminalPresent},
                     MachineScreen{monitorAttached, monitorAttached, monitorPresent}};
        w.terminalHeld = terminalIsOpen;
        w.terminalSuspend = terminalSuspend;
        w.terminalResume = terminalResume;
        w.halt = halt;
        w.exitChainRunning = dosExitChainRunning;
        w.standardErrorIsCallers = standardErrorIsCallers;
        w.logLine = eventLog;
        w.signalActedOn = eventSignal;
        w.lastWords = eventLastWords;
        w.ended = eventEnd;
        return w;
    }();
    return w;
}

// --- settings -------------------------------------------------------------------------------

bool parseClock(std::string_view text, std::uint32_t& seconds) {
    auto digits = [&](std::size_t from, std::size_t count, int limit, int& value) {
        value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
            value = value * 10 + (text[i] - '0');
        }
        return value <= limit;
    };
    std::size_t hourDigits = text.find(':');
    if (hourDigits != 1 && hourDigits != 2) return false;
    if (text.size() != hourDigits + 6 || text[hourDigits + 3] != ':') return false;
    int h = 0, m = 0, s = 0;
    if (!digits(0, hourDigits, 23, h) || !digits(hourDigits + 1, 2, 59, m) ||
        !digits(hourDigits + 4, 2, 59, s))
        return false;
    seconds = static_cast<std::uint32_t>(h * 3600 + m * 60 + s);
    return true;
}

// The settings that take a value, which may also be given as the next word (--log FILE).
constexpr std::string_view valueSettings[] = {
    "console", "video", "clock", "drive-c", "cd",     "append", "log",           "speaker", "com1",
    "com2",    "com3",  "com4",  "monitor", "attach", "nodes",  "clock-control", "user"};

// The settings without a value, and the words that are no setting.
constexpr std::string_view flagNames[] = {"nodes", "by-hand", "help", "version"};

bool knownName(std::string_view name) {
    auto in = [&](const auto& names) {
        return std::find(std::begin(names), std::end(names), name) != std::end(names);
    };
    return in(valueSettings) || in(flagNames);
}

// How many letters to change, put in, take out or swap to turn one word into the other.
std::size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The known name a typing error most likely meant, within `slips` (by default one slip in a
// short name, two in a longer one); empty when none is that near.
std::string_view nearestName(std::string_view name, std::size_t slips = 9) {
    std::string_view best;
    std::size_t bestDistance = std::min<std::size_t>(slips, name.size() < 4 ? 1 : 2) + 1;
    auto consider = [&](const auto& names) {
        for (std::string_view known : names) {
            std::size_t distance = editDistance(name, known);
            if (distance < bestDistance) best = known, bestDistance = distance;
        }
    };
    consider(valueSettings);
    consider(flagNames);
    return best;
}

std::string unknownSetting(std::string_view name) {
    std::string_view nearest = nearestName(name);
    if (nearest.empty()) return "unknown setting (--help lists them)";
    return "unknown setting; did you mean --" + std::string(nearest) + "? (--help lists them)";
}

// Applies one setting; empty when good, else why not.
std::string applySetting(MachineSettings& s, const std::string& name, const std::string& value) {
    if (std::string why; applySysopSideSetting(s, name, value, why)) return why;
    if (name == "console") {
        if (value == "tty") {
            s.console = ConsoleKind::Tty;
        } else if (value == "none") {
            s.console = ConsoleKind::None;
        } else {
            struct stat st {};
            if (value.empty()) return "tty, none or a terminal device";
            if (stat(value.c_str(), &st) != 0) return "no such device";
            if (!S_ISCHR(st.st_mode)) return "not a terminal device";
            s.console = ConsoleKind::Device;
            s.consoleDevice = value;
        }
        return {};
    }
    if (name == "video") {
        static constexpr std::pair<std::string_view, VideoKind> kinds[] = {
            {"vga", VideoKind::Vga},
            {"ega", VideoKind::Ega},
            {"cga", VideoKind::Cga},
            {"mono", VideoKind::Mono}};
        for (auto [word, kind] : kinds)
            if (value == word) return s.video = kind, std::string();
        return "not an adapter (vga, ega, cga or mono)";
    }
    if (name == "clock") {
        if (!parseClock(value, s.clockStart)) return "not a time of day HH:MM:SS";
        s.virtualClock = true;
        return {};
    }
    if (name == "clock-control") return clockControlCheck(value, s.clockControl);
    if (name == "drive-c") {
        struct stat st {};
        if (value.empty() || stat(value.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return "not a folder";
        s.driveC = value;
        return {};
    }
    if (name == "cd" || name == "append") {
        struct stat st {};
        if (value.empty() || stat(value.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return "not a folder";
        if (name == "cd")
            s.currentDir = value;
        else
            s.appendDirs.push_back(value);
        return {};
    }
    if (name == "log") {
        if (value.empty()) return "a file, or syslog";
        // syslog() would drop every line in silence without the journal's socket.
        struct stat st {};
        if (value == "syslog" && (stat(syslogSocket, &st) != 0 || !S_ISSOCK(st.st_mode)))
            return std::string("no syslog socket (") + syslogSocket +
                   "): name a file, or start the journal";
        s.log = value;
        return {};
    }
    if (name == "speaker") {
        bool wav = value.rfind("wav:", 0) == 0;
        if (wav && value.size() == 4) return "wav: needs a file name";
        if (!wav && value != "none" && value != "pcspkr") return "none, wav:FILE or pcspkr";
        s.speaker = value;
        return {};
    }
    if (name.size() == 4 && name.rfind("com", 0) == 0 && name[3] >= '1' && name[3] <= '4') {
        std::string why = serialCheckLine(value);
        if (!why.empty()) return why;
        s.comLines[static_cast<std::size_t>(name[3] - '1')] = value;
        return {};
    }
    if (knownName(name)) return "takes no value (--" + name + " alone)";
    return unknownSetting(name);
}

} // namespace

namespace {

bool takesValue(std::string_view name) {
    return std::find(std::begin(valueSettings), std::end(valueSettings), name) !=
           std::end(valueSettings);
}

// The name of a machine setting with a value that `word` gives (--name or --name=value), else
// empty.
std::string settingName(std::string_view word) {
    if (!word.starts_with("--") || word.size() < 3) return {};
    std::string name(word.substr(2, word.find('=') - 2));
    return takesValue(name) ? name : std::string();
}

// Where a refusal is logged and whether standard error may carry it, from every word of the
// line: a refusal stops the reading before the words after it.
void noteLogAndLines(int argc, char** argv, SettingsParse& parse) {
    for (int i = 1; i < argc; ++i) {
        std::string_view word = argv[i];
        std::string name = settingName(word);
        std::size_t equals = word.find('=');
        std::string value;
        if (equals != std::string_view::npos)
            value = word.substr(equals + 1);
        else if (!name.empty() && i + 1 < argc)
            value = argv[i + 1];
        if (word == "--by-hand") parse.byHand = true;
        if (name == "log") parse.refusalLog = value;
        if (name.starts_with("com") && lineUsesStdio(value)) parse.stdioLine = true;
    }
}

} // namespace

SettingsParse machineParseSettings(int argc, char** argv) {
    SettingsParse parse;
    if (argc > 0 && argv[0] != nullptr) {
        std::string_view name = argv[0];
        parse.settings.programName = name.substr(name.find_last_of('/') + 1);
    }
    auto refuse = [&](std::string error) {
        parse.outcome = SettingsParse::Outcome::Refused;
        parse.error = std::move(error);
        parse.programWords.clear();
        noteLogAndLines(argc, argv, parse);
        return parse;
    };
    std::string clockControlWord; // as given, for a refusal that names it
    int i = 1;
    for (; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "--") {
            ++i;
            break;
        }
        if (word == "-h" || word == "--help") {
            parse.outcome = SettingsParse::Outcome::Help;
            return parse;
        }
        if (word == "--version" || word == "-V") {
            parse.outcome = SettingsParse::Outcome::Version;
            return parse;
        }
        // One dash before a setting's name (-help, -version) is a slip, not a door's word.
        if (word.size() > 2 && word[0] == '-' && word[1] != '-') {
            std::string name = word.substr(1, word.find('=') - 1);
            if (!nearestName(name, name.size() < 4 ? 0 : 2).empty())
                return refuse(word + ": " + unknownSetting(name));
        }
        if (word.rfind("--", 0) != 0) break;
        if (word == "--nodes") {
            parse.settings.listNodes = true; // in the default folders
            continue;
        }
        if (word == "--by-hand") {
            parse.settings.byHand = true;
            continue;
        }
        std::size_t equals = word.find('=');
        std::string name = word.substr(2, equals == std::string::npos ? equals : equals - 2);
        std::string value;
        if (equals != std::string::npos) {
            value = word.substr(equals + 1);
        } else if (!takesValue(name)) {
            if (!knownName(name)) return refuse(word + ": " + unknownSetting(name));
            return refuse(word + ": a setting is --name=value");
        } else if (i + 1 >= argc) {
            return refuse(word + ": needs a value (--" + name + "=VALUE or --" + name + " VALUE)");
        } else {
            value = argv[++i];
            word += "=" + value;
        }
        if (std::string why = applySetting(parse.settings, name, value); !why.empty())
            return refuse(word + ": " + why);
        if (name == "clock-control") clockControlWord = word;
    }
    if (!parse.settings.watchUser.empty() && !parse.settings.listNodes &&
        parse.settings.attach.empty())
        return refuse("--user=" + parse.settings.watchUser +
                      ": names whose doors --nodes and --attach look at; give one of them");
    if (parse.settings.clockControl >= 0 && !parse.settings.virtualClock)
        return refuse(clockControlWord +
                      ": moves the virtual clock only: give --clock=HH:MM:SS too");
    if (parse.settings.console == ConsoleKind::Tty && usesStdio(parse.settings))
        return refuse("--console=tty: standard input and output carry the caller's line (stdio); "
                      "name a terminal device or none");
    for (; i < argc; ++i) {
        // A machine setting among the program's words would be passed over in silence.
        if (!settingName(argv[i]).empty())
            return refuse(std::string(argv[i]) +
                          ": a machine setting after the program's words or --: the machine's "
                          "settings go before them");
        parse.programWords.emplace_back(argv[i]);
    }
    return parse;
}

int machineRefuse(const SettingsParse& parse) {
    const std::string& program = parse.settings.programName;
    std::string line = (program.empty() ? std::string() : program + ": ") + parse.error;
    bool callersLine = !parse.byHand && lineStandardErrorIsCaller(parse.stdioLine);
    // Where standard error is the caller's, the journal keeps it when no log was named.
    std::string log = parse.refusalLog.empty() && callersLine ? "syslog" : parse.refusalLog;
    if (!log.empty()) eventLogRefusal(log, program, parse.error);
    if (!callersLine) std::fprintf(stderr, "%s\n", line.c_str());
    return 2;
}

std::string machineSettingsHelp() {
    constexpr std::string_view lineIndent = "                               ";
    constexpr std::string_view optionsIndent = "                             ";
    return "Machine settings (first, each --name=value or --name value; the first other word or "
           "--\nends them, and none may follow):\n"
           "  --console=tty|none|DEVICE  the sysop's screen and keyboard: this terminal, none, or\n"
           "                             a terminal device such as /dev/tty3 (default: tty when\n"
           "                             standard input and output are a terminal and no line\n"
           "                             uses stdio, else none)\n"
           "  --video=vga|ega|cga|mono   the display adapter (default vga)\n"
           "  --clock=HH:MM:SS           a virtual clock starting at that time; pauses cost no\n"
           "                             real time (default: the host's local time)\n"
           "  --clock-control=FD         a descriptor the program was started with, on which\n"
           "                             a door's test moves the virtual clock on (needs --clock)\n"
           "  --drive-c=DIR              the host folder of drive C: and of every other drive\n"
           "                             letter (default /)\n"
           "  --speaker=none|wav:FILE|pcspkr\n"
           "                             where the PC speaker sounds (default none)\n"
           "  --cd=DIR                   the DOS current directory (default: the folder the\n"
           "                             program is started in, which relative names of the\n"
           "                             other settings are taken from)\n"
           "  --append=DIR               where a file the current directory lacks is looked for\n"
           "                             when opened for reading by a bare name (may be given\n"
           "                             more than once: searched in order)\n"
           "  --log=FILE|syslog          one line per event (start, sysop keys, carrier, signals,\n"
           "                             errors, end) appended to FILE, or to the journal\n"
           "  --com1=LINE ... --com4=LINE\n"
           "                             the wire behind COM1 to COM4 (default: nothing wired):\n" +
           lineKindsHelp(lineIndent) + std::string(optionsIndent) + "options after a comma:\n" +
           std::string(lineIndent) + lineOptionsList() + "\n" +
           "  --monitor=auto|PATH        serve a monitor on a socket: the sysop's screen and\n"
           "                             keyboard from another terminal (--attach); auto is\n"
           "                             node-PID.sock in " +
           monitorDefaultFolder() +
           "\n"
           "  --attach=N|PATH            instead of a door: this terminal onto the door of\n"
           "                             node N (as --nodes lists it) or behind PATH; Ctrl-]\n"
           "                             detaches and leaves the door running\n"
           "  --nodes[=DIR]              instead of a door: list the doors that offer a monitor\n"
           "                             (in DIR, else in the folder of --monitor=auto and in\n"
           "                             /tmp/statsdoor-UID, in $TMPDIR if set)\n"
           "  --user=NAME                with --nodes and --attach: that user's doors (the user\n"
           "                             a host runs them as), where the user grants a group of\n"
           "                             yours their folder (mode 0750)\n"
           "  --by-hand                  the door is tried by hand in your own terminal: with a\n"
           "                             stdio line the machine's lines are shown there after\n"
           "                             the door (never give it in a host's entry)\n"
           "  -h, --help                 this text\n"
           "  -V, --version              the program's version and the door kit's\n";
}

void machineStart(const MachineSettings& settings, std::vector<std::string> programWords) {
    shutDownDevices();
    terminalClose();
    if (!settings.attach.empty() || settings.listNodes) runSysopSide(settings);
    machineCoreStart(settings, wiring());
    machineSetConsole(decideConsole(settings));
    eventStart(settings.log);

    videoReset(settings.video);
    crtReset();
    devicesUp = true;
    wireBell();
    openSpeaker(settings.speaker);
    startDos(std::move(programWords));

    static bool atExitRegistered = false;
    if (!atExitRegistered) atExitRegistered = std::atexit(restoreTerminalAtExit) == 0;
    terminalHandle = -1;
    openTerminal();
    serialStart(machineSettings());
    openMonitor();
    if (settings.clockControl >= 0) clockControlOpen(settings.clockControl);
}
