// The statsdoor program as a host starts it: help, refused settings, and a whole local run.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <stdlib.h>
#include <string>
#include <sys/wait.h>

#include "tests/harness.h"

namespace {

struct DoorRun {
    int code;
    std::string output;
};

// Runs the door with no terminal (a host's pipe), in `dir`, capturing stdout and stderr.
DoorRun runDoor(const std::string& args,
                const std::string& dir = STATSDOOR_SOURCE_DIR "/samples/local") {
    std::string command = "cd '" + dir + "' && '" STATSDOOR_BINARY "' " + args + " </dev/null 2>&1";
    DoorRun run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.output.append(buffer.data(), n);
    int status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(DoorProgram, HelpListsEverySettingAndTheDoorParameters) {
    DoorRun run = runDoor("--help");
    EXPECT_EQ(run.code, 0);
    for (const char* word : {"--console=", "--video=", "--clock=", "--drive-c=", "--speaker=",
                             "--com1=", "/L", "/M", "/S", "/N", "/P", "QBXINF.CTL"})
        EXPECT_NE(run.output.find(word), std::string::npos) << word;
}

TEST(DoorProgram, ABadSettingIsRefusedWithOneLine) {
    for (const char* bad :
         {"--video=hercules", "--clock=25:00:00", "--console", "--frobnicate=1"}) {
        DoorRun run = runDoor(bad);
        EXPECT_EQ(run.code, 2) << bad;
        ASSERT_FALSE(run.output.empty()) << bad;
        EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << bad << ": " << run.output;
    }
}

// A local caller (the sample's DOOR.SYS names no port) with no terminal, no monitor and no
// line: the door's key wait ends at once, saying what to give, where it would hold the node for
// the caller's 30 minutes. With a monitor a sysop may still attach and type: the wait goes on,
// here to the time limit, which the virtual clock brings at once.
TEST(DoorProgram, ALocalRunWithoutATerminalEndsAtOnceUnlessASysopMayAttach) {
    DoorRun run = runDoor("--console=none --clock=23:45:00");
    EXPECT_EQ(run.code, 1) << run.output;
    EXPECT_NE(run.output.find("statsdoor: the door waits for a key of a local caller"),
              std::string::npos)
        << run.output;
    std::string folder = scratchFolder() + "/cli-XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    run = runDoor("--console=none --clock=23:45:00 --monitor=" + folder + "/mon/node.sock");
    EXPECT_EQ(run.code, 0) << run.output;
    std::filesystem::remove_all(folder);
}

} // namespace
