// The door's own lines in the sysop's log: the kit's time and node, control characters as '?',
// code page 437 as UTF-8, one line each.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "kit/session/doorlog.h"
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

} // namespace
