// The DOS run time: text and record files, DOS names, numbers, the command line and environment,
// the time of day, running a program, and the exit chain.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "harness.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "tests/pty_console.h"

using namespace std::string_literals;

namespace {

struct LineCase {
    const char* name;
    std::string bytes;
    std::size_t limit;
    std::vector<std::string> lines; // read in order; the rest past the end are empty
    int endsAfter;                  // lines read when textEof first answers true
};

TEST(TextFile, LinesEndAtCrCrLfOrLfAndTheFileAtCtrlZ) {
    const std::string long300(300, 'L');
    const std::vector<LineCase> cases = {
        {"CR LF", "one\r\ntwo\r\n", 255, {"one", "two"}, 2},
        {"CR alone", "one\rtwo\r", 255, {"one", "two"}, 2},
        {"LF alone", "one\ntwo", 255, {"one", "two"}, 2},
        {"mixed ends", "a\r\nb\rc\nd\r\n", 255, {"a", "b", "c", "d"}, 4},
        {"CR CR LF is a line and an empty line", "a\r\r\nb", 255, {"a", "", "b"}, 3},
        {"LF CR is two line ends", "a\n\rb", 255, {"a", "", "b"}, 3},
        {"empty lines", "\r\n\r\nx", 255, {"", "", "x"}, 3},
        {"Ctrl-Z ends the file",
         "a\r\n\x1a"
         "b\r\nc\r\n",
         255,
         {"a"},
         1},
        {"Ctrl-Z inside a line",
         "ab\x1a"
         "cd\r\n",
         255,
         {"ab"},
         1},
        {"Ctrl-Z after a CR",
         "ab\r\x1a"
         "cd",
         255,
         {"ab"},
         1},
        {"an empty file", "", 255, {}, 0},
        {"first 255 characters of a long line",
         long300 + "\r\nnext\r\n",
         255,
         {std::string(255, 'L'), "next"},
         2},
        {"a field of 10 keeps 10 and skips the rest",
         "12/21/2026xyz\r\nnext",
         10,
         {"12/21/2026", "next"},
         2},
        {"NUL bytes and high bytes are text", "a\0b\xff\r\n"s, 255, {"a\0b\xff"s}, 1},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        startTestMachine();
        writeFile("TEXT.TXT", c.bytes);
        TextFile f;
        ASSERT_EQ(textOpen(f, "text.txt"), 0);
        int endsAfter = -1;
        std::vector<char> buffer(c.limit);
        for (std::size_t i = 0; i < c.lines.size() + 3; ++i) {
            if (endsAfter < 0 && textEof(f)) endsAfter = static_cast<int>(i);
            std::size_t length = 99;
            textReadLine(f, buffer.data(), c.limit, length);
            std::string expected = i < c.lines.size() ? c.lines[i] : "";
            EXPECT_EQ(std::string(buffer.data(), length), expected) << "line " << i + 1;
        }
        EXPECT_EQ(endsAfter, c.endsAfter);
        EXPECT_TRUE(textEof(f));
        textClose(f);
    }
}

TEST(TextFile, PStringLinesAreCutToTheirCapacity) {
    startTestMachine();
    writeFile("Door.sys", "COM1:\r\n" + std::string(40, 'n') + "\r\nlast");
    TextFile f;
    textOpenOrFail(f, "DOOR.SYS");
    PString<255> port;
    PString<30> name;
    PString<255> last, after;
    textReadLine(f, port);
    textReadLine(f, name);
    textReadLine(f, last);
    textReadLine(f, after);
    EXPECT_EQ(port.str(), "COM1:");
    EXPECT_EQ(name.str(), std::string(30, 'n'));
    EXPECT_EQ(last.str(), "last");
    EXPECT_EQ(after.str(), "");
    textClose(f);
}

TEST(TextFile, CharactersComeOneByOneUntilTheEnd) {
    startTestMachine();
    writeFile("chars", "ab\r\nc\x1az");
    TextFile f;
    ASSERT_EQ(textOpen(f, "CHARS"), 0);
    std::string got;
    char c;
    while (textReadChar(f, c))
        got += c;
    EXPECT_EQ(got, "ab\r\nc");
    EXPECT_TRUE(textEof(f));
    textClose(f);
}

struct OpenCase {
    const char* name;
    std::string dosName;
    int error;
};

TEST(DosFiles, OpenFailuresGiveDosErrorCodes) {
    const std::vector<OpenCase> cases = {
        {"a file that is there", "there.txt", 0},
        {"any case", "THERE.TXT", 0},
        {"a missing file", "missing.txt", dosFileNotFound},
        {"a missing folder", "nofolder\\there.txt", dosPathNotFound},
        {"a file used as a folder", "there.txt\\x", dosPathNotFound},
        {"a folder is not a file", "sub", dosAccessDenied},
        {"no name", "", dosFileNotFound},
        {"the null device", "NUL", 0},
        {"the null device in lower case with an extension", "nul.txt", 0},
        {"the null device in a folder that is not there", "C:\\NOWHERE\\NUL", 0},
        {"the null device with a colon", "NUL:", 0},
        {"a name that starts like NUL", "NULL", dosFileNotFound},
        {"a link to a file is the file", "link.txt", 0},
        {"a link to a device never ends: not a file", "zero", dosAccessDenied},
        {"the host's null device is a device, not DOS's NUL", "nothing", dosAccessDenied},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        startTestMachine();
        writeFile("there.txt", "x\r\n");
        writeFile("sub/inside", "");
        std::filesystem::create_symlink("there.txt", "link.txt");
        std::filesystem::create_symlink("/dev/zero", "zero");
        std::filesystem::create_symlink("/dev/null", "nothing");
        TextFile t;
        EXPECT_EQ(textOpen(t, c.dosName), c.error);
        textClose(t);
        RecordFile r;
        EXPECT_EQ(recordOpen(r, c.dosName), c.error);
        recordClose(r);
    }
}

TEST(DosFiles, TheNullDeviceReadsAsAnEmptyFile) {
    startTestMachine();
    TextFile t;
    ASSERT_EQ(textOpen(t, "nul"), 0);
    EXPECT_TRUE(textEof(t));
    PString<255> line = "x";
    textReadLine(t, line);
    EXPECT_TRUE(line.empty());
    textClose(t);
    RecordFile r;
    ASSERT_EQ(recordOpen(r, "NUL"), 0);
    std::uint8_t record[128];
    EXPECT_EQ(recordRead(r, record), dosDiskReadError);
    recordClose(r);
    EXPECT_EQ(dosHostPath("c:\\bbs\\Nul.Dat"), "");
}

TEST(RecordFile, RecordsOf128BytesAndAShortOneIs100) {
    struct Row {
        std::size_t bytes;
        std::vector<int> results; // of successive reads
    };
    const std::vector<Row> rows = {
        {128, {0, dosDiskReadError}}, {256, {0, 0, dosDiskReadError}}, {200, {0, dosDiskReadError}},
        {100, {dosDiskReadError}},    {0, {dosDiskReadError}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.bytes) + " bytes");
        startTestMachine();
        std::string bytes;
        for (std::size_t i = 0; i < row.bytes; ++i)
            bytes += static_cast<char>('A' + i % 26);
        writeFile("PCBOARD.SYS", bytes);
        RecordFile f;
        ASSERT_EQ(recordOpen(f, "PCBoard.Sys"), 0);
        for (std::size_t n = 0; n < row.results.size(); ++n) {
            std::uint8_t record[128];
            EXPECT_EQ(recordRead(f, record), row.results[n]) << "read " << n + 1;
            std::size_t from = n * 128;
            for (std::size_t i = 0; i < 128 && from + i < row.bytes; ++i)
                ASSERT_EQ(record[i], static_cast<std::uint8_t>(bytes[from + i])) << i;
        }
        recordClose(f);
    }
}

struct NameCase {
    const char* name;
    std::string dosName;
    std::string hostPath; // relative to the test folder
};

TEST(DosNames, MatchedWithoutRegardToCaseExactFirst) {
    const std::vector<NameCase> cases = {
        {"exact", "Door.sys", "Door.sys"},
        {"exact wins over other cases", "door.SYS", "door.SYS"},
        {"one in another case", "NODES", "Nodes"},
        {"several in other cases: the first in byte order", "DOOR.sys", "DOOR.SYS"},
        {"backslashes separate", "nodes\\NODE1\\Chain.Txt", "Nodes/node1/CHAIN.TXT"},
        {"slashes separate", "NODES/node1/chain.txt", "Nodes/node1/CHAIN.TXT"},
        {"doubled separators", "nodes\\\\node1//chain.txt", "Nodes/node1/CHAIN.TXT"},
        {"drive C: from its root", "C:\\NODES\\NODE1\\CHAIN.TXT", "Nodes/node1/CHAIN.TXT"},
        {"lower-case drive letter", "c:\\nodes\\node1\\chain.txt", "Nodes/node1/CHAIN.TXT"},
        {"another drive is the same disk", "D:\\Nodes\\Node1\\chain.txt", "Nodes/node1/CHAIN.TXT"},
        {"drive without a separator: current folder", "C:nodes\\node1\\chain.txt",
         "Nodes/node1/CHAIN.TXT"},
        {"a leading separator: the drive's root", "\\nodes\\node1", "Nodes/node1"},
        {"trailing separator", "NODES\\", "Nodes"},
        {"a missing component is kept as written", "Nodes\\NODE2\\Chain.txt",
         "Nodes/NODE2/Chain.txt"},
        {"dot folders", "nodes\\.\\node1\\..\\node1\\chain.txt",
         "Nodes/./node1/../node1/CHAIN.TXT"},
    };
    startTestMachine();
    writeFile("Door.sys", "");
    writeFile("door.SYS", "");
    writeFile("DOOR.SYS", "");
    writeFile("Nodes/node1/CHAIN.TXT", "");
    // The harness makes the test folder both the current folder and drive C:.
    std::string folder = std::filesystem::current_path().string();
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dosHostPath(c.dosName), folder + "/" + c.hostPath);
    }
}

TEST(DosNames, RelativeNamesFollowTheHostCurrentFolder) {
    TestMachine& m = startTestMachine();
    writeFile("Nodes/node1/CHAIN.TXT", "");
    std::filesystem::current_path(m.folder + "/Nodes");
    EXPECT_EQ(dosHostPath("NODE1\\chain.txt"), m.folder + "/Nodes/node1/CHAIN.TXT");
    EXPECT_EQ(dosHostPath("..\\NODES"), m.folder + "/Nodes/../Nodes");
    EXPECT_EQ(dosHostPath("\\Nodes"), m.folder + "/Nodes") << "the root is drive C:'s folder";
    std::filesystem::current_path(m.folder);
}

struct ValCase {
    std::string text;
    std::int32_t value;
};

TEST(DosVal, TheRunTimeNumberRule) {
    const std::vector<ValCase> cases = {
        {"0", 0},          {"42", 42},
        {"   42", 42},     {"\t7", 7},
        {"+42", 42},       {"-42", -42},
        {"$FF", 255},      {"$ff", 255},
        {"-$10", -16},     {"  $7fffFFFF", 0x7FFFFFFF},
        {"42 ", 0},        {"42x", 0},
        {"4 2", 0},        {"", 0},
        {"   ", 0},        {"-", 0},
        {"$", 0},          {"+-1", 0},
        {"$G", 0},         {"1e3", 0},
        {"0x10", 0},       {"00017", 17},
        {"65536", 65536},  {"4294967295", -1},
        {"4294967296", 0}, {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"$100000001", 1},
    };
    for (const ValCase& c : cases)
        EXPECT_EQ(dosVal(c.text), c.value) << '"' << c.text << '"';
}

TEST(DosCommandLine, WordsAfterTheMachineSettings) {
    std::string longWord(300, 'w');
    startTestMachine({"/L", "/N2", "/Pc:\\bbs\\", longWord});
    EXPECT_EQ(paramCount(), 4);
    EXPECT_EQ(paramStr(1).str(), "/L");
    EXPECT_EQ(paramStr(2).str(), "/N2");
    EXPECT_EQ(paramStr(3).str(), "/Pc:\\bbs\\");
    EXPECT_EQ(paramStr(4).str(), std::string(255, 'w'));
    EXPECT_EQ(paramStr(5).str(), "");
    EXPECT_EQ(paramStr(-1).str(), "");
    EXPECT_FALSE(paramStr(0).empty()) << "the program's own name";
    startTestMachine();
    EXPECT_EQ(paramCount(), 0);
    EXPECT_EQ(paramStr(1).str(), "");
}

TEST(DosEnvironment, ComspecIsTheHostShellWhenMissing) {
    startTestMachine();
    const char* savedComspec = std::getenv("COMSPEC");
    std::string saved = savedComspec != nullptr ? savedComspec : "";
    unsetenv("COMSPEC");
    setenv("SHELL", "/bin/testshell", 1);
    EXPECT_EQ(dosGetEnv("COMSPEC"), "/bin/testshell");
    unsetenv("SHELL");
    EXPECT_EQ(dosGetEnv("COMSPEC"), "/bin/sh");
    setenv("COMSPEC", "C:\\COMMAND.COM", 1);
    EXPECT_EQ(dosGetEnv("COMSPEC"), "C:\\COMMAND.COM");
    setenv("MixedCase", "v", 1);
    EXPECT_EQ(dosGetEnv("MIXEDCASE"), "v");
    EXPECT_EQ(dosGetEnv("NO_SUCH_VARIABLE_HERE"), "");
    if (savedComspec != nullptr)
        setenv("COMSPEC", saved.c_str(), 1);
    else
        unsetenv("COMSPEC");
    unsetenv("MixedCase");
}

TEST(DosTime, TheVirtualClockAndMidnight) {
    struct Step {
        std::uint32_t delay;
        std::uint16_t hour, minute, second, hundredths;
    };
    const std::vector<Step> steps = {
        {0, 23, 59, 58, 0}, {1500, 23, 59, 59, 50}, {499, 23, 59, 59, 99},
        {1, 0, 0, 0, 0},    {61010, 0, 1, 1, 1},
    };
    startTestMachine({}, "23:59:58");
    for (const Step& s : steps) {
        crtDelay(s.delay);
        std::uint16_t h, m, sec, hs;
        dosGetTime(h, m, sec, hs);
        EXPECT_EQ(h, s.hour);
        EXPECT_EQ(m, s.minute);
        EXPECT_EQ(sec, s.second);
        EXPECT_EQ(hs, s.hundredths);
    }
}

TEST(DosTime, TheDateIsTheHostsAlsoWithTheVirtualClock) {
    startTestMachine({}, "23:59:58");
    // The host's date read on both sides, so that a midnight between them is seen and read again.
    for (;;) {
        time_t before = time(nullptr);
        std::uint16_t year, month, day, weekday;
        dosGetDate(year, month, day, weekday);
        time_t after = time(nullptr);
        tm first{}, second{};
        localtime_r(&before, &first);
        localtime_r(&after, &second);
        if (first.tm_mday != second.tm_mday) continue;
        EXPECT_EQ(year, first.tm_year + 1900);
        EXPECT_EQ(month, first.tm_mon + 1);
        EXPECT_EQ(day, first.tm_mday);
        EXPECT_EQ(weekday, first.tm_wday);
        break;
    }
}

TEST(DosExec, RunsTheProgramWithTheCommandLineAndWaits) {
    TestMachine& m = startTestMachine();
    PtyConsole console(m); // a program runs only with a sysop's terminal to hand it
    ASSERT_TRUE(console.ok);
    writeFile("count.sh", "#!/bin/sh\necho \"$@\" > said.txt\nexit $#\n");
    chmod((m.folder + "/count.sh").c_str(), 0755);
    EXPECT_EQ(dosExec(m.folder + "/count.sh", "a b\t c"), 3);
    TextFile said;
    ASSERT_EQ(textOpen(said, "said.txt"), 0);
    PString<255> line;
    textReadLine(said, line);
    textClose(said);
    EXPECT_EQ(line.str(), "a b c");
    EXPECT_EQ(dosExec("C:\\COUNT.SH", ""), 0) << "a DOS name is found as a file is";
    EXPECT_EQ(dosExec(m.folder + "/missing-program", ""), -1);
    EXPECT_EQ(dosExec("", ""), -1);
}

// Armed, the parent's side of the next fork waits until a child of this process has ended
// (left to be reaped), so that the child's end comes before anything the parent does next.
bool childEndsFirst = false;
void waitForAChildsEnd() {
    if (!childEndsFirst) return;
    childEndsFirst = false;
    for (int tries = 0; tries < 5000; ++tries) {
        siginfo_t info{};
        if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0) return;
        usleep(1000);
    }
}

// A program that cannot start is not run, whether its child's end or its report of why is
// seen first: never the child's exit code 127 as the program's.
TEST(DosExec, AProgramThatCannotStartIsNotRunEvenWhenItsChildEndsFirst) {
    static bool registered = pthread_atfork(nullptr, waitForAChildsEnd, nullptr) == 0;
    ASSERT_TRUE(registered);
    TestMachine& m = startTestMachine();
    PtyConsole console(m);
    ASSERT_TRUE(console.ok);
    int line[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line), 0);
    struct Row {
        const char* name;
        std::function<int()> run;
    } rows[] = {
        {"the sysop's program", [&] { return dosExec(m.folder + "/missing-program", ""); }},
        {"the caller's program",
         [&] { return dosExecOn(line[0], line[0], m.folder + "/missing-program", {}, {}, {}); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        childEndsFirst = true;
        EXPECT_EQ(row.run(), -1);
        EXPECT_FALSE(childEndsFirst) << "the wait was armed and used";
    }
    close(line[0]);
    close(line[1]);
}

// --- the exit chain -----------------------------------------------------------------------------

std::vector<std::string> ran;
ExitProc savedA, savedB, savedC, savedD;
void exitA() {
    ran.push_back("A");
    exitProc = savedA;
}
void exitB() {
    ran.push_back("B");
    exitCode = 9; // an exit routine may change the code
    exitProc = savedB;
}
void exitC() {
    ran.push_back("C");
    exitProc = savedC;
}
void exitHaltsAgain() {
    ran.push_back("halt");
    exitProc = savedD;
    halt(4);
}
void exitForgets() {
    ran.push_back("forgets"); // does not hand on: the chain stops here
}

void link(ExitProc& saved, ExitProc routine) {
    saved = exitProc;
    exitProc = routine;
}

struct ChainCase {
    const char* name;
    std::vector<ExitProc> linked; // in order of linking; each saves what was there
    bool runtimeError;
    int code;
    std::vector<std::string> order;
    int exitCodeSeen;
    bool report;
};

TEST(ExitChain, HaltRunsEachRoutineOnceLastLinkedFirst) {
    const std::vector<ChainCase> cases = {
        {"no routine", {}, false, 3, {}, 3, false},
        {"two routines", {exitA, exitC}, false, 0, {"C", "A"}, 0, false},
        {"a routine changes the code", {exitA, exitB, exitC}, false, 1, {"C", "B", "A"}, 9, false},
        {"a routine that does not hand on", {exitA, exitForgets}, false, 5, {"forgets"}, 5, false},
        {"halt inside a routine runs the rest",
         {exitA, exitC, exitHaltsAgain},
         false,
         6,
         {"halt", "C", "A"},
         4,
         false},
        {"run-time error", {exitA, exitC}, true, 2, {"C", "A"}, 2, true},
        {"halt inside a routine drops the report",
         {exitA, exitHaltsAgain},
         true,
         2,
         {"halt", "A"},
         4,
         false},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        startTestMachine();
        ran.clear();
        // Each routine saves into its own slot.
        for (ExitProc routine : c.linked) {
            ExitProc& slot = routine == exitA   ? savedA
                             : routine == exitB ? savedB
                             : routine == exitC ? savedC
                                                : savedD;
            link(slot, routine);
        }
        int code = runAsProgram([&] {
            if (c.runtimeError)
                runError(c.code);
            else
                halt(c.code);
        });
        EXPECT_EQ(code, c.exitCodeSeen);
        EXPECT_EQ(ran, c.order);
        EXPECT_EQ(exitProc, nullptr);
        std::string report = "Runtime error " + std::to_string(c.code) + " at 0000:0000.";
        EXPECT_EQ(screenText().find(report) != std::string::npos, c.report);
        EXPECT_EQ(machineFinalMessage(), c.report ? report : "");
    }
}

void exitClearsTheScreen() {
    crtTextMode(crtCO80);
    crtWriteLine("routine");
    exitProc = savedA;
}

TEST(ExitChain, RunTimeErrorReportComesAfterTheChain) {
    startTestMachine();
    link(savedA, exitClearsTheScreen);
    int code = runAsProgram([] {
        TextFile f;
        textOpenOrFail(f, "Door.sys");
    });
    EXPECT_EQ(code, dosFileNotFound);
    EXPECT_EQ(screenRow(1).substr(0, 7), "routine");
    EXPECT_EQ(screenRow(2).substr(0, 29), "Runtime error 2 at 0000:0000.");
    EXPECT_EQ(machineFinalMessage(), "Runtime error 2 at 0000:0000.");
}

TEST(ExitChain, AProgramThatReturnsHasNotEnded) {
    startTestMachine();
    EXPECT_EQ(runAsProgram([] {}), -1);
}

} // namespace
