// The machine's own settings on the command line: what each one sets, which are refused and
// why, where they end, and the program's answer to a refused one and to --help.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "platform/board.h"

namespace {

SettingsParse parse(std::vector<std::string> words) {
    words.insert(words.begin(), "statsdoor");
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    return machineParseSettings(static_cast<int>(words.size()), argv.data());
}

std::string folder() {
    return std::filesystem::temp_directory_path().string();
}

struct RunCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> programWords;
    std::function<void(const MachineSettings&)> check;
};

TEST(MachineSettings, EachSettingAndWhereTheyEnd) {
    const std::vector<RunCase> cases = {
        {"nothing: the defaults",
         {},
         {},
         [](const MachineSettings& s) {
             EXPECT_EQ(s.console, ConsoleKind::Auto);
             EXPECT_EQ(s.video, VideoKind::Vga);
             EXPECT_FALSE(s.virtualClock);
             EXPECT_EQ(s.driveC, "/");
             EXPECT_EQ(s.speaker, "none");
             for (const std::string& line : s.comLines)
                 EXPECT_EQ(line, "");
         }},
        {"the program's words only", {"/L", "/N2"}, {"/L", "/N2"}, {}},
        {"settings end at the first other word",
         {"--video=ega", "/N2", "--unknown=1"},
         {"/N2", "--unknown=1"},
         [](const MachineSettings& s) { EXPECT_EQ(s.video, VideoKind::Ega); }},
        {"-- ends them and is not passed on",
         {"--console=none", "--", "--help", "x"},
         {"--help", "x"},
         [](const MachineSettings& s) { EXPECT_EQ(s.console, ConsoleKind::None); }},
        {"a lone --", {"--"}, {}, {}},
        {"by hand",
         {"--by-hand", "--com1=stdio", "/N1"},
         {"/N1"},
         [](const MachineSettings& s) { EXPECT_TRUE(s.byHand); }},
        {"the sysop's side for a user and a node",
         {"--attach=3", "--user=root"},
         {},
         [](const MachineSettings& s) {
             EXPECT_EQ(s.attach, "3");
             EXPECT_EQ(s.watchUser, "root");
         }},
        {"short dashed words that are no setting stay door words",
         {"-x", "-L", "/L"},
         {"-x", "-L", "/L"},
         {}},
        {"a single dash is a program word", {"-x", "/L"}, {"-x", "/L"}, {}},
        {"a value as the next word",
         {"--video", "ega", "--log", "/x/door.log", "--nodes", "/L"},
         {"/L"},
         [](const MachineSettings& s) {
             EXPECT_EQ(s.video, VideoKind::Ega);
             EXPECT_EQ(s.log, "/x/door.log");
             EXPECT_TRUE(s.listNodes);
         }},
        {"a later setting wins",
         {"--video=mono", "--video=cga"},
         {},
         [](const MachineSettings& s) { EXPECT_EQ(s.video, VideoKind::Cga); }},
        {"vga",
         {"--video=vga"},
         {},
         [](const MachineSettings& s) { EXPECT_EQ(s.video, VideoKind::Vga); }},
        {"ega",
         {"--video=ega"},
         {},
         [](const MachineSettings& s) { EXPECT_EQ(s.video, VideoKind::Ega); }},
        {"mono",
         {"--video=mono"},
         {},
         [](const MachineSettings& s) { EXPECT_EQ(s.video, VideoKind::Mono); }},
        {"virtual clock",
         {"--clock=23:50:00"},
         {},
         [](const MachineSettings& s) {
             EXPECT_TRUE(s.virtualClock);
             EXPECT_EQ(s.clockStart, 23u * 3600 + 50 * 60);
         }},
        {"one-digit hour",
         {"--clock=7:05:09"},
         {},
         [](const MachineSettings& s) { EXPECT_EQ(s.clockStart, 7u * 3600 + 5 * 60 + 9); }},
        {"midnight",
         {"--clock=00:00:00"},
         {},
         [](const MachineSettings& s) {
             EXPECT_TRUE(s.virtualClock);
             EXPECT_EQ(s.clockStart, 0u);
         }},
        {"drive C:",
         {"--drive-c=" + folder()},
         {},
         [](const MachineSettings& s) { EXPECT_EQ(s.driveC, folder()); }},
        {"speaker none",
         {"--speaker=none"},
         {},
         [](const MachineSettings& s) { EXPECT_EQ(s.speaker, "none"); }},
        {"speaker wav",
         {"--speaker=wav:/tmp/door.wav"},
         {},
         [](const MachineSettings& s) { EXPECT_EQ(s.speaker, "wav:/tmp/door.wav"); }},
        {"speaker pcspkr",
         {"--speaker=pcspkr"},
         {},
         [](const MachineSettings& s) { EXPECT_EQ(s.speaker, "pcspkr"); }},
        {"console none",
         {"--console=none"},
         {},
         [](const MachineSettings& s) { EXPECT_EQ(s.console, ConsoleKind::None); }},
        {"console tty",
         {"--console=tty"},
         {},
         [](const MachineSettings& s) { EXPECT_EQ(s.console, ConsoleKind::Tty); }},
        {"console device",
         {"--console=/dev/null"},
         {},
         [](const MachineSettings& s) {
             EXPECT_EQ(s.console, ConsoleKind::Device);
             EXPECT_EQ(s.consoleDevice, "/dev/null");
         }},
        {"lines are stored as given",
         {"--com1=stdio", "--com2=", "--com4=tcp:127.0.0.1:2323"},
         {},
         [](const MachineSettings& s) {
             EXPECT_EQ(s.comLines[0], "stdio");
             EXPECT_EQ(s.comLines[1], "");
             EXPECT_EQ(s.comLines[2], "");
             EXPECT_EQ(s.comLines[3], "tcp:127.0.0.1:2323");
         }},
        {"a named terminal device with a stdio line",
         {"--com1=stdio", "--console=/dev/null"},
         {},
         [](const MachineSettings& s) { EXPECT_EQ(s.console, ConsoleKind::Device); }},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsParse p = parse(c.args);
        ASSERT_EQ(p.outcome, SettingsParse::Outcome::Run) << p.error;
        EXPECT_EQ(p.programWords, c.programWords);
        EXPECT_EQ(p.error, "");
        if (c.check) c.check(p.settings);
    }
}

TEST(MachineSettings, HelpAndVersionAnywhereAmongThem) {
    for (const char* help : {"--help", "-h"}) {
        EXPECT_EQ(parse({help}).outcome, SettingsParse::Outcome::Help) << help;
        EXPECT_EQ(parse({"--video=ega", help, "/L"}).outcome, SettingsParse::Outcome::Help);
        EXPECT_EQ(parse({"--video", "ega", help}).outcome, SettingsParse::Outcome::Help);
    }
    EXPECT_EQ(parse({"--console=none", "--version"}).outcome, SettingsParse::Outcome::Version);
    EXPECT_EQ(parse({"-V"}).outcome, SettingsParse::Outcome::Version);
    EXPECT_EQ(parse({"--video=ega", "-V", "/L"}).outcome, SettingsParse::Outcome::Version);
    SettingsParse afterEnd = parse({"--", "--help"});
    EXPECT_EQ(afterEnd.outcome, SettingsParse::Outcome::Run);
    EXPECT_EQ(afterEnd.programWords, std::vector<std::string>{"--help"});
    SettingsParse program = parse({"/L", "--help"});
    EXPECT_EQ(program.outcome, SettingsParse::Outcome::Run);
}

TEST(MachineSettings, HelpListsEverySetting) {
    std::string help = machineSettingsHelp();
    for (const char* name : {"--console=", "--video=",   "--clock=", "--drive-c=", "--speaker=",
                             "--com1=",    "--com4=",    "--help",   "tty",        "none",
                             "vga",        "ega",        "cga",      "mono",       "HH:MM:SS",
                             "wav:FILE",   "pcspkr",     "stdio",    "fd:N",       "tcp:HOST:PORT",
                             "listen:",    "tty:DEVICE", "telnet",   "pace",       "lock="})
        EXPECT_NE(help.find(name), std::string::npos) << name;
}

struct RefusedCase {
    std::vector<std::string> args;
    std::string error; // the whole line, or its beginning when it ends with "..."
};

TEST(MachineSettings, BadSettingsAreRefusedWithOneLine) {
    std::string file =
        (std::filesystem::temp_directory_path() / "statsdoor-settings-file").string();
    std::fclose(std::fopen(file.c_str(), "w"));
    const std::vector<RefusedCase> cases = {
        {{"--video=xga"}, "--video=xga: not an adapter (vga, ega, cga or mono)"},
        {{"--video=VGA"}, "--video=VGA: not an adapter (vga, ega, cga or mono)"},
        {{"--video="}, "--video=: not an adapter (vga, ega, cga or mono)"},
        {{"--clock=24:00:00"}, "--clock=24:00:00: not a time of day HH:MM:SS"},
        {{"--clock=12:60:00"}, "--clock=12:60:00: not a time of day HH:MM:SS"},
        {{"--clock=12:00:60"}, "--clock=12:00:60: not a time of day HH:MM:SS"},
        {{"--clock=12:00"}, "--clock=12:00: not a time of day HH:MM:SS"},
        {{"--clock=123:00:00"}, "--clock=123:00:00: not a time of day HH:MM:SS"},
        {{"--clock=12:0:00"}, "--clock=12:0:00: not a time of day HH:MM:SS"},
        {{"--clock=ab:cd:ef"}, "--clock=ab:cd:ef: not a time of day HH:MM:SS"},
        {{"--clock=12:00:00x"}, "--clock=12:00:00x: not a time of day HH:MM:SS"},
        {{"--clock="}, "--clock=: not a time of day HH:MM:SS"},
        {{"--drive-c=" + absentPath("c")}, "--drive-c=" + absentPath("c") + ": not a folder"},
        {{"--drive-c=" + file}, "--drive-c=" + file + ": not a folder"},
        {{"--drive-c="}, "--drive-c=: not a folder"},
        {{"--speaker=beeper"}, "--speaker=beeper: none, wav:FILE or pcspkr"},
        {{"--speaker=wav:"}, "--speaker=wav:: wav: needs a file name"},
        {{"--console="}, "--console=: tty, none or a terminal device"},
        {{"--console=" + absentPath("tty")}, "--console=" + absentPath("tty") + ": no such device"},
        {{"--console=" + file}, "--console=" + file + ": not a terminal device"},
        {{"--console=tty", "--com1=stdio"}, "--console=tty: standard input and output carry..."},
        {{"--com2=stdio,telnet", "--console=tty"},
         "--console=tty: standard input and output carry..."},
        {{"--com1=bogus:1"}, "--com1=bogus:1: ..."},
        {{"--com5=stdio"},
         "--com5=stdio: unknown setting; did you mean --com1? (--help lists them)"},
        {{"--colour=1"}, "--colour=1: unknown setting (--help lists them)"},
        {{"--help=yes"}, "--help=yes: takes no value (--help alone)"},
        {{"--video"}, "--video: needs a value (--video=VALUE or --video VALUE)"},
        {{"--quiet"}, "--quiet: unknown setting (--help lists them)"},
        {{"--by-hand=yes"}, "--by-hand=yes: takes no value (--by-hand alone)"},
        // A typing error names the setting it most likely meant.
        {{"--verison"}, "--verison: unknown setting; did you mean --version? (--help lists them)"},
        {{"--consol=none"},
         "--consol=none: unknown setting; did you mean --console? (--help lists them)"},
        {{"--apend", "/x"}, "--apend: unknown setting; did you mean --append? (--help lists them)"},
        {{"--clok=12:00:00"},
         "--clok=12:00:00: unknown setting; did you mean --clock? (--help lists them)"},
        // One dash before a setting's name is the same slip, never a door word.
        {{"-help"}, "-help: unknown setting; did you mean --help? (--help lists them)"},
        {{"-version"}, "-version: unknown setting; did you mean --version? (--help lists them)"},
        {{"-log=/x"}, "-log=/x: unknown setting; did you mean --log? (--help lists them)"},
        {{"-console=none", "/L"},
         "-console=none: unknown setting; did you mean --console? (--help lists them)"},
        // --user names whose doors the sysop's side looks at, and only there.
        {{"--user=nosuchuser-statsdoor"}, "--user=nosuchuser-statsdoor: no such user"},
        {{"--user=root"},
         "--user=root: names whose doors --nodes and --attach look at; give one of them"},
        {{"--video", "xga"}, "--video=xga: not an adapter (vga, ega, cga or mono)"},
        {{"--console=none", "--", "/PN/", "/N1", "--log=X"},
         "--log=X: a machine setting after the program's words or --: the machine's settings go "
         "before them"},
        {{"/N2", "--video=cga"}, "--video=cga: a machine setting after the program's words..."},
        {{"--", "--com1", "stdio"}, "--com1: a machine setting after the program's words..."},
        {{"--video=ega", "--clock=1", "/L"}, "--clock=1: not a time of day HH:MM:SS"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.args.front());
        SettingsParse p = parse(c.args);
        EXPECT_EQ(p.outcome, SettingsParse::Outcome::Refused);
        EXPECT_EQ(p.error.find('\n'), std::string::npos) << "one line";
        EXPECT_TRUE(p.programWords.empty());
        if (c.error.size() > 3 && c.error.ends_with("...")) {
            std::string start = c.error.substr(0, c.error.size() - 3);
            EXPECT_EQ(p.error.substr(0, start.size()), start) << p.error;
            EXPECT_GT(p.error.size(), start.size()) << "and says why";
        } else {
            EXPECT_EQ(p.error, c.error);
        }
    }
    std::filesystem::remove(file);
}

// The program itself: a refused setting is one line on standard error and exit code 2.
struct ProgramRun {
    int code;
    std::string output;
};
ProgramRun runProgram(const std::string& arguments) {
    std::string command = std::string(STATSDOOR_BINARY) + " " + arguments + " </dev/null 2>&1";
    ProgramRun run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
    int status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// syslog() drops every line in silence when the journal has no socket: refused then.
TEST(MachineSettings, SyslogOnlyWithTheJournalsSocket) {
    struct stat st {};
    bool socket = stat("/dev/log", &st) == 0 && S_ISSOCK(st.st_mode);
    SettingsParse p = parse({"--log=syslog"});
    if (socket) {
        EXPECT_EQ(p.outcome, SettingsParse::Outcome::Run);
        EXPECT_EQ(p.settings.log, "syslog");
    } else {
        EXPECT_EQ(p.outcome, SettingsParse::Outcome::Refused);
        EXPECT_EQ(p.error, "--log=syslog: no syslog socket (/dev/log): name a file, or start the "
                           "journal");
    }
}

TEST(MachineSettings, TheProgramRefusesWithExitCode2AndHelpsWith0) {
    ProgramRun refused = runProgram("--video=xga /L");
    EXPECT_EQ(refused.code, 2);
    EXPECT_EQ(refused.output, "statsdoor: --video=xga: not an adapter (vga, ega, cga or mono)\n");
    // A console that cannot be taken is refused the same way, once the machine tries it.
    ProgramRun notATerminal = runProgram("--console=/dev/null");
    EXPECT_EQ(notATerminal.code, 2);
    EXPECT_EQ(notATerminal.output.rfind("statsdoor: --console=/dev/null: ", 0), 0u)
        << notATerminal.output;
    EXPECT_EQ(std::count(notATerminal.output.begin(), notATerminal.output.end(), '\n'), 1);
    ProgramRun help = runProgram("--help");
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.output.find(machineSettingsHelp()), std::string::npos);
}

} // namespace
