// Files a door stores its records in: lines appended whole by nodes at once, and a lock that
// another program holds waited for with the carrier and the time limit watched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kit/session/doorfiles.h"
#include "tests/session_fixtures.h"

namespace {

// Another program (another node) that holds a lock of the whole file until it is let go.
struct LockHolder {
    pid_t pid = -1;
    explicit LockHolder(const std::string& path) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid = fork();
        if (pid == 0) {
            // Nothing of the test's but the pipe: a caller's socket kept open here would never
            // hang up.
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != ready[1]) close(fd);
            int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
            struct flock region {};
            region.l_type = F_WRLCK;
            region.l_whence = SEEK_SET;
            int locked = fcntl(fd, F_OFD_SETLK, &region);
            ssize_t told = write(ready[1], locked == 0 ? "y" : "n", 1);
            (void)told;
            for (;;)
                pause();
        }
        close(ready[1]);
        char answer = 'n';
        if (read(ready[0], &answer, 1) != 1 || answer != 'y') ADD_FAILURE() << "no lock held";
        close(ready[0]);
    }
    void letGo() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~LockHolder() { letGo(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
};

std::vector<std::string> linesOf(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0, end;
    while ((end = bytes.find("\r\n", start)) != std::string::npos) {
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    if (start < bytes.size()) lines.push_back(bytes.substr(start)); // a torn last line
    return lines;
}

// What one line holds: the file as it was, the text stored, the file after.
TEST(DoorAppendLine, EachLineLandsWholeOnItsOwnLine) {
    struct Row {
        const char* what;
        std::string before;
        std::string text;
        std::string after;
    } rows[] = {
        {"a new file", "", "first", "first\r\n"},
        {"after the lines there", "one\r\ntwo\r\n", "three", "one\r\ntwo\r\nthree\r\n"},
        {"a host's LF lines", "one\n", "two", "one\ntwo\r\n"},
        {"a last line left without its end is ended first", "one\r\ntw", "three",
         "one\r\ntw\r\nthree\r\n"},
        {"line ends and Ctrl-Z in the text become blanks", "",
         "a\rb\nc\x1a"
         "d",
         "a b c d\r\n"},
        {"an empty line", "x\r\n", "", "x\r\n\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TestMachine& m = startTestMachine();
        if (!row.before.empty()) writeFile("WALL.DAT", row.before);
        EXPECT_EQ(doorAppendLine(row.before.empty() ? "WALL.DAT" : "wall.dat", row.text), 0);
        EXPECT_EQ(readFile(m.folder + "/WALL.DAT"), row.after);
    }
    startTestMachine();
    EXPECT_EQ(doorAppendLine("NOFOLDER\\WALL.DAT", "x"), dosPathNotFound);
}

// Two nodes, separate programs, each storing 1,000 lines into one file at the same time: every
// line is there once, whole, and each node's lines in its order.
TEST(DoorAppendLine, TwoNodesAtOnceLoseAndTearNoLine) {
    TestMachine& m = startTestMachine();
    constexpr int count = 1000;
    auto node = [&](int n) {
        return std::string(STATSDOOR_APPEND_NODE) + " --console=none --cd=" + m.folder +
               " -- shared.dat " + std::to_string(n) + " " + std::to_string(count);
    };
    std::string out = commandOutput(node(1) + " & " + node(2) + " & wait; echo done");
    ASSERT_EQ(out, "done\n");
    std::vector<std::string> lines = linesOf(readFile(m.folder + "/shared.dat"));
    EXPECT_EQ(lines.size(), 2u * count);
    std::map<int, int> lastOf; // node: the record it stored last
    int interleavings = 0, previousNode = 0;
    for (const std::string& line : lines) {
        std::istringstream words(line);
        std::string nodeWord, recordWord, tail, end;
        int n = 0, i = 0;
        words >> nodeWord >> n >> recordWord >> i;
        std::string expected =
            "node " + std::to_string(n) + " record " + std::to_string(i) + " " +
            std::string(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26)) + " end";
        ASSERT_EQ(line, expected) << "a torn line";
        ASSERT_EQ(i, lastOf[n] + 1) << "node " << n << " lost a line or stored one twice";
        lastOf[n] = i;
        if (previousNode != 0 && previousNode != n) ++interleavings;
        previousNode = n;
    }
    EXPECT_EQ(lastOf[1], count);
    EXPECT_EQ(lastOf[2], count);
    // Not a check of the result, a note of how much the nodes met.
    std::cout << "the nodes took turns " << interleavings << " times\n";
}

// The line is stored as soon as the other program lets go of its lock.
TEST(DoorLockWait, TakesTheLockWhenTheOtherNodeLetsGo) {
    SocketCaller caller;
    TestMachine& m = startCallerSession(caller, "STATUS OFF\r\n");
    writeFile("WALL.DAT", "old\r\n");
    LockHolder other(m.folder + "/WALL.DAT");
    bool waiting = false;
    int delays = 0;
    machineSetIdleHook([&] {
        if (waiting && ++delays == 50) other.letGo();
    });
    int code = runSession([&] {
        waiting = true;
        EXPECT_EQ(doorAppendLine("WALL.DAT", "new"), 0);
        waiting = false;
    });
    machineSetIdleHook(nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_GE(delays, 50) << "it waited";
    EXPECT_EQ(readFile(m.folder + "/WALL.DAT"), "old\r\nnew\r\n");
}

// While another program holds the lock, a caller who hangs up, or whose time runs out, ends the
// session inside the wait, as in the key wait; nothing is stored. (The time is checked as the
// status line is drawn, in this wait as in the key wait. The caller whose time runs out sits at
// the local keyboard: with no line to wait on, a minute of turns costs no real time.)
TEST(DoorLockWait, TheCarrierAndTheTimeStayWatched) {
    struct Row {
        const char* what;
        bool hangUp;
        const char* message;
    } rows[] = {
        {"the caller hangs up", true, "Carrier Dropped, returning to BBS."},
        {"the time runs out", false, "(*** Time limit exceeded ***)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SocketCaller caller;
        TestMachine& m =
            row.hangUp ? startCallerSession(caller, "STATUS OFF\r\n") : startTestMachine();
        if (!row.hangUp) {
            writeFile("QBXINF.CTL", "BBSTYPE DOORSYS\r\n");
            writeFile("DOOR.SYS", doorSysFor(0, 1)); // a local caller with one minute
        }
        writeFile("WALL.DAT", "old\r\n");
        LockHolder other(m.folder + "/WALL.DAT");
        bool waiting = false;
        machineSetIdleHook([&] {
            if (waiting && row.hangUp) caller.closePeer();
        });
        int code = runSession([&] {
            waiting = true;
            int error = doorAppendLine("WALL.DAT", "new");
            ADD_FAILURE() << "the wait returned " << error;
        });
        machineSetIdleHook(nullptr);
        EXPECT_EQ(code, 0);
        EXPECT_NE(sessionEndScreen.find(row.message), std::string::npos) << sessionEndScreen;
        other.letGo();
        EXPECT_EQ(readFile(m.folder + "/WALL.DAT"), "old\r\n");
    }
}

// With a time-out the wait gives up after that long on the machine's clock, with the lock
// violation code, and the door decides; a lock that is free is taken at once, time-out or not.
// The caller's hang-up inside such a wait still ends the door there.
TEST(DoorLockWait, GivesUpAfterItsTimeOut) {
    SocketCaller caller;
    TestMachine& m = startCallerSession(caller, "STATUS OFF\r\n");
    writeFile("SCORES.DAT", "0000");
    LockHolder other(m.folder + "/SCORES.DAT");
    int waited = -1, taken = -1;
    std::uint32_t took = 0, tookFree = 0;
    int code = runSession([&] {
        DosFile f;
        dosFailOn(dosFileOpen(f, "SCORES.DAT", DosAccess::ReadWrite));
        std::uint32_t start = machineMillisOfDay();
        waited = doorLockWait(f, 0, 4, 300);
        took = machineMillisOfDay() - start;
        other.letGo();
        start = machineMillisOfDay();
        taken = doorLockWait(f, 0, 4, 2500);
        tookFree = machineMillisOfDay() - start;
        dosFailOn(dosFileClose(f));
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(waited, dosLockViolation);
    EXPECT_GE(took, 300u);
    EXPECT_LT(took, 400u);
    EXPECT_EQ(taken, 0);
    EXPECT_LT(tookFree, 10u);

    SocketCaller leaving;
    TestMachine& again = startCallerSession(leaving, "STATUS OFF\r\n");
    writeFile("SCORES.DAT", "0000");
    LockHolder holder(again.folder + "/SCORES.DAT");
    bool waiting = false;
    machineSetIdleHook([&] {
        if (waiting) leaving.closePeer();
    });
    code = runSession([&] {
        DosFile f;
        dosFailOn(dosFileOpen(f, "SCORES.DAT", DosAccess::ReadWrite));
        waiting = true;
        int error = doorLockWait(f, 0, 4, 60000);
        ADD_FAILURE() << "the wait returned " << error;
    });
    machineSetIdleHook(nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_NE(sessionEndScreen.find("Carrier Dropped, returning to BBS."), std::string::npos);
}

} // namespace

namespace {

// A machine with the kit's modules started for a local caller, whose watch has nothing to end.
TestMachine& startLocalDoor() {
    TestMachine& m = startTestMachine();
    kitModulesInit();
    session.localMode = 1;
    return m;
}

// The last lines of a file, as a text file reads them, whatever the size of the block they
// fall in.
TEST(DoorReadLastLines, TheLastLinesAsATextFileReadsThem) {
    const std::string longLine(300, 'x');
    const std::string manyLines = [] {
        std::string text;
        for (int i = 1; i <= 2000; ++i)
            text += "call " + std::to_string(i) + "\r\n";
        return text;
    }();
    struct Row {
        const char* what;
        std::string file;
        std::size_t count;
        std::vector<std::string> expected;
    } rows[] = {
        {"fewer lines than asked", "a\r\nb\r\n", 15, {"a", "b"}},
        {"the last of many", "a\r\nb\r\nc\r\nd\r\n", 2, {"c", "d"}},
        {"every kind of line end", "a\rb\nc\r\nd", 3, {"b", "c", "d"}},
        {"a last line without its end", "a\r\nb", 1, {"b"}},
        {"an empty line is a line", "a\r\n\r\nb\r\n", 2, {"", "b"}},
        {"a CR LF pair across a block's start", std::string(4095, 'y') + "\r\nz\r\n", 1, {"z"}},
        {"a long line keeps 255 characters",
         longLine + "\r\nshort\r\n",
         2,
         {longLine.substr(0, 255), "short"}},
        {"a Ctrl-Z ends the lines",
         "a\r\nb\r\n\x1a"
         "c\r\n",
         1,
         {"b"}},
        {"past the first block", manyLines, 3, {"call 1998", "call 1999", "call 2000"}},
        {"the whole of a file of many blocks", manyLines, 2000, {}},
        {"none asked", "a\r\n", 0, {}},
        {"an empty file", "", 5, {}},
    };
    for (int i = 1; i <= 2000; ++i)
        rows[9].expected.push_back("call " + std::to_string(i));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        startLocalDoor();
        writeFile("CALLS.DAT", row.file);
        std::vector<std::string> lines{"left from before"};
        EXPECT_EQ(doorReadLastLines("calls.dat", row.count, lines), 0);
        EXPECT_EQ(lines, row.expected);
    }
    startLocalDoor();
    std::vector<std::string> lines{"left from before"};
    EXPECT_EQ(doorReadLastLines("MISSING.DAT", 5, lines), dosFileNotFound);
    EXPECT_TRUE(lines.empty());
}

// A file that has grown with every call for years is read only at its end: a file of 64 GB (a
// hole the file system keeps for nothing) gives its last lines at once, where a read of the
// whole would take minutes.
TEST(DoorReadLastLines, ReadsOnlyTheEndOfAHugeFile) {
    TestMachine& m = startLocalDoor();
    std::string path = m.folder + "/LASTCALL.DAT";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string end = "\r\nnext to last\r\nlast\r\n";
    bool made =
        ftruncate(fd, off_t{64} << 30) == 0 &&
        pwrite(fd, end.data(), end.size(), off_t{64} << 30) == static_cast<ssize_t>(end.size());
    close(fd);
    if (!made) GTEST_SKIP() << "the file system keeps no file of 64 GB";
    std::vector<std::string> lines;
    EXPECT_EQ(doorReadLastLines("LASTCALL.DAT", 2, lines), 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"next to last", "last"}));
}

// A hang-up while it reads a long way back ends the door there: a line of many megabytes has no
// line end to stop at, and every block read is a turn of the watch.
TEST(DoorReadLastLines, TheCarrierStaysWatched) {
    SocketCaller caller;
    TestMachine& m = startCallerSession(caller, "STATUS OFF\r\n");
    int fd = ::open((m.folder + "/LASTCALL.DAT").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t{16} << 30), 0) << "one line of 16 GB of zeros";
    close(fd);
    bool reading = false;
    machineSetIdleHook([&] {
        if (reading) caller.closePeer();
    });
    int code = runSession([&] {
        reading = true;
        std::vector<std::string> lines;
        int error = doorReadLastLines("LASTCALL.DAT", 15, lines);
        ADD_FAILURE() << "the read returned " << error;
    });
    machineSetIdleHook(nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_NE(sessionEndScreen.find("Carrier Dropped, returning to BBS."), std::string::npos);
}

} // namespace
