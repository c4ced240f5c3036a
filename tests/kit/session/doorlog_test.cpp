// The door's own lines in the sysop's log and in the door's own log file: the kit's time and
// node, control characters as '?', code page 437 as UTF-8, one line each; the door's file
// refused where it is a link or no regular file, and whole lines from nodes logging at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "kit/session/doorlog.h"
#include "tests/serial_fixtures.h"
#include "tests/session_fixtures.h"

namespace {

TEST(DoorLog, OneLineWithTheKitsTimeAndNode) {
    TestMachine& m = startLocalSession();
    const std::string log = m.folder + "/door.log";
    MachineSettings settings = m.settings;
    settings.log = log;
    machineStart(settings, {});
    int code = runSession([] {
        doorLog("JOHN DOE added a line");
        doorLog("a\x1b[2Jb\r\nc\x7f"
                "d");
        doorLog("J\x94rg \xc4\xc4 caf\x82");
    });
    EXPECT_EQ(code, 0);
    std::vector<std::string> doorLines;
    std::string all = readFile(log);
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node 1 \[\d+\]: (.*))");
    std::size_t start = 0, end;
    while ((end = all.find('\n', start)) != std::string::npos) {
        std::smatch match;
        std::string text = all.substr(start, end - start);
        start = end + 1;
        if (!std::regex_match(text, match, line)) continue; // the machine's own, before the start
        std::string said = match[1];
        if (said.rfind("start:", 0) == 0 || said.rfind("end", 0) == 0) continue;
        doorLines.push_back(said);
    }
    EXPECT_EQ(doorLines,
              (std::vector<std::string>{"JOHN DOE added a line", "a?[2Jb??c?d", "Jörg ── café"}))
        << all;
}

const std::regex loggedLine(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node (\d+) \[(\d+)\]: (.*))");

// The texts of a log's lines, each checked to carry the time and the node.
std::vector<std::string> loggedTexts(const std::string& all, const std::string& node = "1") {
    std::vector<std::string> texts;
    std::size_t start = 0, end;
    while ((end = all.find('\n', start)) != std::string::npos) {
        std::string text = all.substr(start, end - start);
        start = end + 1;
        std::smatch match;
        if (!std::regex_match(text, match, loggedLine) || match[1] != node) {
            ADD_FAILURE() << "not a line of node " << node << ": " << text;
            continue;
        }
        texts.push_back(match[3]);
    }
    EXPECT_EQ(start, all.size()) << "a last line without its end";
    return texts;
}

// A caller on the line: the door's own log in its folder has the door's lines and only those,
// each with the time and the node, beside the sysop's log, which has them among the kit's; the
// caller is sent none of it. Without --log the door's own file still has them.
TEST(DoorLogFile, TheDoorsLinesBesideTheSysopsLog) {
    for (bool sysopLog : {true, false}) {
        SCOPED_TRACE(sysopLog ? "with --log" : "without --log");
        SocketCaller caller;
        TestMachine& m = startCallerSession(caller, "STATUS OFF\r\n");
        MachineSettings settings = m.settings;
        if (sysopLog) settings.log = m.folder + "/sysop.log";
        machineStart(settings, {});
        writeFile("Door.Log", "2027-01-01 00:00:00 node 2 [1]: an older line\n");
        bool opened = false;
        int code = runSession([&] {
            doorLog("before the door's own log");
            opened = doorLogOpen("DOOR.LOG"); // the file there, whatever its letter case
            doorLog("JOHN DOE played");
            doorLog("a\x1b[2Jb\r\nc");
            doorWriteLine("the caller's screen");
        });
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(opened);
        std::string own = readFile(m.folder + "/Door.Log");
        ASSERT_EQ(own.rfind("2027-01-01 00:00:00 node 2 [1]: an older line\n", 0), 0u) << own;
        own.erase(0, own.find('\n') + 1);
        EXPECT_EQ(loggedTexts(own), (std::vector<std::string>{"JOHN DOE played", "a?[2Jb??c"}))
            << own;
        if (sysopLog) {
            std::string all = readFile(settings.log);
            for (const char* text : {"before the door's own log", "JOHN DOE played", "door log: "})
                EXPECT_NE(all.find(text), std::string::npos) << text << "\n" << all;
        }
        std::string sent = readAvailable(caller.peer, 20);
        EXPECT_NE(sent.find("the caller's screen"), std::string::npos);
        EXPECT_EQ(sent.find("played"), std::string::npos) << "nothing of the log for the caller";
    }
}

// As --log refuses them: a symbolic link (its target untouched), a folder, a FIFO (without
// waiting for a reader), the null device; false, and the sysop's log says why. The door's lines
// still reach the sysop's log.
TEST(DoorLogFile, ALinkOrAnythingButARegularFileIsRefused) {
    struct Row {
        const char* what;
        const char* name;
        void (*make)(const std::string& path, const std::string& elsewhere);
        const char* why;
    } rows[] = {
        {"a link to a file", "DOOR.LOG",
         [](const std::string& path, const std::string& elsewhere) {
             ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
         },
         "a symbolic link"},
        {"a dangling link", "DOOR.LOG",
         [](const std::string& path, const std::string& elsewhere) {
             ASSERT_EQ(symlink((elsewhere + ".missing").c_str(), path.c_str()), 0);
         },
         "a symbolic link"},
        {"a folder", "DOOR.LOG",
         [](const std::string& path, const std::string&) {
             std::filesystem::create_directory(path);
         },
         ""},
        {"a FIFO", "DOOR.LOG",
         [](const std::string& path, const std::string&) {
             ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
         },
         "not a regular file"},
        {"the null device", "NUL", [](const std::string&, const std::string&) {}, "no file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TestMachine& m = startLocalSession();
        MachineSettings settings = m.settings;
        settings.log = m.folder + "/sysop.log";
        machineStart(settings, {});
        std::string elsewhere = std::filesystem::path(m.folder).parent_path().string() +
                                "/elsewhere-" + std::to_string(getpid()) + ".txt";
        std::filesystem::remove(elsewhere);
        std::ofstream(elsewhere) << "";
        row.make(m.folder + "/" + row.name, elsewhere);
        bool opened = true;
        int code = runSession([&] {
            opened = doorLogOpen(row.name);
            doorLog("a line of the door's");
        });
        EXPECT_EQ(code, 0);
        EXPECT_FALSE(opened);
        EXPECT_EQ(readFile(elsewhere), "") << "nothing written through the link";
        std::filesystem::remove(elsewhere);
        std::string all = readFile(settings.log);
        EXPECT_NE(all.find(std::string("door log not opened: ")), std::string::npos) << all;
        EXPECT_NE(all.find(row.why), std::string::npos) << all;
        EXPECT_NE(all.find("a line of the door's"), std::string::npos) << all;
    }
}

// Four nodes, programs of their own, each logging 500 lines into one door log at once: every
// line is there once, whole, stamped with its node, and each node's in its order.
TEST(DoorLogFile, NodesLoggingAtOnceLoseAndTearNoLine) {
    TestMachine& m = startTestMachine();
    writeFile("QBXINF.CTL", "BBSTYPE SYSOP\r\nSTATUS OFF\r\n");
    constexpr int count = 500, nodes = 4;
    std::string command;
    for (int n = 1; n <= nodes; ++n)
        command += std::string(STATSDOOR_KIT_DOOR) +
                   " --console=none --clock=12:00:00 --cd=" + m.folder + " -- log SHARED.LOG " +
                   std::to_string(count) + " /N" + std::to_string(n) + " & ";
    ASSERT_EQ(commandOutput(command + "wait; echo done"), "done\n");
    std::string all = readFile(m.folder + "/SHARED.LOG");
    std::map<std::string, int> lastOf; // node: the line it logged last
    std::size_t start = 0, end;
    int lines = 0;
    while ((end = all.find('\n', start)) != std::string::npos) {
        std::string text = all.substr(start, end - start);
        start = end + 1;
        ++lines;
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, loggedLine)) << "a torn line: " << text;
        std::string said = match[3];
        int i = std::stoi(said.substr(5));
        std::string expected =
            "line " + std::to_string(i) + " " +
            std::string(static_cast<std::size_t>(i % 61), static_cast<char>('a' + i % 26)) + " end";
        ASSERT_EQ(said, expected) << "a torn line";
        ASSERT_EQ(i, lastOf[match[1]] + 1) << "a node lost a line or logged one twice";
        lastOf[match[1]] = i;
    }
    EXPECT_EQ(start, all.size());
    EXPECT_EQ(lines, nodes * count);
    EXPECT_EQ(lastOf.size(), static_cast<std::size_t>(nodes));
    for (const auto& [node, last] : lastOf)
        EXPECT_EQ(last, count) << "node " << node;
}

} // namespace
